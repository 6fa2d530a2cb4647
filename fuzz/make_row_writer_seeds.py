#!/usr/bin/env python3
"""Writes the row writer's seed inputs into fuzz/corpus/row_writer/.

The fuzz target reads its records from the input with libFuzzer's
FuzzedDataProvider: numbers and choices from the end of the input, texts from
its front. This script encodes readable records the same way, so that every
seed is a real row: a typical one, one with CR LF line ends and the extreme
numbers, texts with the bytes that become spaces, single characters that
change the row's shape, held texts that fill their fields, long texts; and
rows appended after a row cut short, a bare digit run, a lone CR, foreign
bytes, with the header owed."""
import os

INT32_MIN = -2**31


class Encoder:
    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()   # in the order the target takes the bytes

    def boolean(self, value):
        self.back.append(1 if value else 0)

    def uint32(self, value):
        self.back += (value & 0xFFFFFFFF).to_bytes(4, 'big')

    def int32(self, value):
        self.uint32(value - INT32_MIN)

    def small(self, value):        # a number in 0..n with n below 256
        self.back.append(value)

    def held(self, text):          # a text held in a record field
        self.small(len(text))
        self.front += text

    def character(self, byte):
        self.boolean(False)
        self.back.append(byte)

    def text(self, text):          # None: absent
        self.boolean(text is None)
        if text is None:
            return
        self.front += text.replace(b'\\', b'\\\\') + b'\\e'

    def data(self):
        return bytes(self.front) + bytes(reversed(self.back))


MESSAGE_TEXTS = 12
ACTION_TEXTS = 11


def encode(crlf=False, identifier=1, call_time=1700000000, time=0,
           numbers=(42, 3, 0, 7, 16, 1, 7, 1, 1700000000, 1700000001, 0, 2, 0, 16),
           severity=b'WRN', keyword=b'LOGONLY', action_severity=b'W', short_text=b'ab',
           characters=b'NNNA=', texts=None, with_header=False, before=b''):
    texts = texts or [b'Hello world from Brisko.exe!', b'web01', b'operator'] + [None] * 9 + \
        [b'evtmgr', b'admin', None, None, b'localhost', b'', b'action text', None, None, None, None]
    assert len(texts) == MESSAGE_TEXTS + ACTION_TEXTS and len(numbers) == 14 and len(characters) == 5
    e = Encoder()
    e.boolean(crlf)
    e.uint32(identifier)
    e.int32(call_time)
    e.boolean(time == 0)
    if time != 0:
        e.int32(time)
    for n in numbers:
        e.int32(n)
    for field in (severity, keyword, action_severity, short_text):
        e.held(field)
    for c in characters:
        e.character(c)
    for t in texts:
        e.text(t)
    e.boolean(with_header)
    e.front += before              # what the file held before the row
    return e.data()


SEEDS = {
    'typical': encode(),
    'crlf_and_extreme_numbers': encode(
        crlf=True, identifier=4294967295, call_time=-1, time=INT32_MIN,
        numbers=(2**31 - 1, INT32_MIN, -1, 0, 1, -10, 2**31 - 1, INT32_MIN, -1, 0, 1, -10, 100000000, 99999999)),
    'nine_digit_identifier': encode(identifier=100000000, time=-1),
    'texts_that_become_spaces': encode(texts=[b'tab\there', b'cr\rlf\n', b'crlf\r\nend', b'bs\bff\f',
                                              b'\x1a\x7f\x01\x07\x1b', b'\x80\xfe\xff caf\xe9'] + [b'\t'] * 17),
    'zero_inside_texts': encode(texts=[b'before\x00after'] * 23, severity=b'A\x00B'),
    'single_characters_tab_lf_cr_zero': encode(characters=b'\t\n\r\x00\xff'),
    'single_character_lf_with_crlf': encode(crlf=True, characters=b'\nNN\nY'),
    'all_absent_held_full': encode(texts=[None] * 23, keyword=b'K' * 16, action_severity=b'SEVR',
                                   short_text=b'xyz', severity=b'ABC'),
    'all_empty': encode(texts=[b''] * 23, severity=b'', keyword=b'', action_severity=b'', short_text=b''),
    'after_a_row_cut_short': encode(identifier=8, before=b'00000007\t1700000000\t42\t3\tHello wor'),
    'after_a_bare_digit_run': encode(identifier=9, before=b'00000007\tx\n0000000'),
    'after_a_lone_cr_crlf': encode(crlf=True, identifier=3, before=b'00000002\tx\r'),
    'header_owed_after_foreign_bytes': encode(identifier=1, with_header=True, before=b'\x1a\xff\r\n12\r34'),
    'long_texts': encode(texts=[b'L' * 500, b'm' * 300] + [b'n' * 40] * 21),
}

if __name__ == '__main__':
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'row_writer')
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
