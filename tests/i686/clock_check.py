#!/usr/bin/env python3
"""Run under `faketime -f '+0 x100'` in the 32-bit machine: the 64-bit-time
functions that the i386 Wine calls must move at the accelerated rate, the
wall clock and every monotonic clock alike (the machine's faketime preloads
the shim that makes them). Half a second of real time, read from
/proc/uptime, which nothing fakes, must be far more on each clock."""
import ctypes
import struct
import sys

libc = ctypes.CDLL(None)
CLOCKS = {"CLOCK_REALTIME": 0, "CLOCK_MONOTONIC": 1, "CLOCK_MONOTONIC_RAW": 4, "CLOCK_MONOTONIC_COARSE": 6,
          "CLOCK_BOOTTIME": 7}


def clock64(clock):
    buffer = ctypes.create_string_buffer(16)  # struct __timespec64: 64-bit seconds, 32-bit nanoseconds, padding
    if libc.__clock_gettime64(clock, buffer) != 0:
        sys.exit("__clock_gettime64(%d) failed" % clock)
    seconds, nanoseconds = struct.unpack("<qi", buffer.raw[:12])
    return seconds + nanoseconds / 1e9


def time64():
    libc.__time64.restype = ctypes.c_longlong
    return float(libc.__time64(None))


def uptime():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


def readings():
    values = {name: clock64(clock) for name, clock in CLOCKS.items()}
    values["__time64"] = time64()
    return values


before, real_start = readings(), uptime()
while uptime() - real_start < 0.5:
    pass
after, real = readings(), uptime() - real_start
failed = False
for name in before:
    moved = after[name] - before[name]
    ok = moved > 20 * real
    failed |= not ok
    print("%-24s moved %7.1f s in %.2f s of real time%s" % (name, moved, real, "" if ok else "  FAIL: not accelerated"))
sys.exit(1 if failed else 0)
