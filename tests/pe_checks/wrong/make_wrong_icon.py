#!/usr/bin/env python3
"""Writes an icon that is wrong for Brisko.exe: a 32x32 image of 256
colours and a 48x48 image of 16 colours.  Usage: make_wrong_icon.py OUT"""
import struct
import sys


def image(size, bits):
    row = ((size * bits + 31) // 32) * 4
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, bits, 0, (row + mask_row) * size, 0, 0, 0, 0)
    return header + bytes(4 << bits) + bytes(row * size) + bytes(mask_row * size)


images = [(32, 8), (48, 4)]
data = [image(size, bits) for size, bits in images]
offset = 6 + 16 * len(images)
out = struct.pack('<HHH', 0, 1, len(images))
for (size, bits), bitmap in zip(images, data):
    out += struct.pack('<BBBBHHII', size, size, 0 if bits == 8 else 1 << bits, 0, 1, bits, len(bitmap), offset)
    offset += len(bitmap)
with open(sys.argv[1], 'wb') as f:
    f.write(out + b''.join(data))
