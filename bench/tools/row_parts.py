#!/usr/bin/env python3
# Where a row's formatting spends its instructions: a callgrind profile of
# `kestrow_bench format <rows>` split into the parts of the row, per row. Not
# a test; it measures and prints.
#
# Inlined code keeps its own source line, so each annotated line is put in
# a part by where it lies: in exit_module/row_format.cpp by its function,
# and inside put_column by the kind of column its branch writes; the files
# that row_format.cpp inlines from by the file: shared/text.cpp and
# shared/text.h are the texts (measured and copied in one pass, control
# characters turned into spaces; the held fields a word at a time), the SSE2
# intrinsics of emmintrin.h are all the texts', shared/digits.h is the
# numbers. The library calls are counted by name.
#
#   valgrind --tool=callgrind --callgrind-out-file=format.cg kestrow_bench format 200000
#   python3 bench/tools/row_parts.py format.cg exit_module/row_format.cpp 200000
import re
import subprocess
import sys

TEXTS = 'texts: measuring, copying, turning control characters into spaces'
NUMBERS = 'numbers (the identifier, the numbers and times)'
ROW_ITSELF = 'the row itself (its set-up, the columns in turn)'

# The part of a line of row_format.cpp, by the start that owns it: a
# function's first line, or put_column's branch for a kind of column.
PARTS = [
    (TEXTS, r'\bput_texts\(|^kind (text|held)$'),
    (NUMBERS, r'^kind (identifier|time|number|number_again)$'),
    ('single characters', r'^kind character$'),
    ('line end', r'\bput_line_end\('),
    ('buffer growth', r'\b(grow|reserve_more|append_bytes|clear)\('),
    ('tail mend', r'\bappend_tail_mend\('),
]

# The part of a line inlined from another file, by the file's name.
FILES = [
    (TEXTS, ('shared/text.cpp', 'shared/text.h', 'emmintrin.h')),
    (NUMBERS, ('shared/digits.h',)),
]

FUNCTION_START = re.compile(r'^(inline|template|constexpr|bool|size_t|void|char|const char|uint\w*|__attribute__|struct)\b')
# put_column's branches: `if constexpr (column.kind == ColumnKind::text)`,
# the ones after it, and the last, `} else {`, for the numbers.
BRANCH = re.compile(r'^    (?:\} else )?if constexpr \(column\.kind == ColumnKind::(\w+)\)')
LAST_BRANCH = re.compile(r'^    \} else \{')


def annotate(*arguments):
    return subprocess.run(['callgrind_annotate', '--show-percs=no', *arguments], capture_output=True, text=True,
                          check=True).stdout


def starts_of(source):
    """The lines of row_format.cpp that begin a function or a branch of put_column, with their owner's name."""
    starts = []
    for number, line in enumerate(open(source).read().split('\n'), 1):
        branch = BRANCH.match(line)
        if branch:
            starts.append((number, 'kind ' + branch.group(1)))
        elif LAST_BRANCH.match(line):
            starts.append((number, 'kind number'))
        elif FUNCTION_START.match(line) and ('(' in line or line.startswith('struct')):
            starts.append((number, line))
    return starts


def part_of_line(starts, number):
    owner = ''
    for start, name in starts:
        if start <= number:
            owner = name
    for part, pattern in PARTS:
        if re.search(pattern, owner):
            return part
    return ROW_ITSELF


def part_of_file(section):
    for part, names in FILES:
        if any(section.endswith(name) for name in names):
            return part
    return None


def main():
    profile, source, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
    starts = starts_of(source)
    totals = {}
    section = None
    number = None
    for line in annotate('--auto=yes', '--context=0', profile).split('\n'):
        m = re.match(r'-- (?:Auto|User)-annotated source: (.*)', line)
        if m:
            section, number = m.group(1).strip(), None
            continue
        m = re.match(r'-- line (\d+) -', line)
        if m:
            number = int(m.group(1))
            continue
        m = re.match(r'\s*([\d,]+)\s', line)
        if not m or section is None or number is None or '=>' in line or 'events annotated' in line:
            continue
        if section.endswith('exit_module/row_format.cpp'):
            key = part_of_line(starts, number)
        else:
            key = part_of_file(section)
        number += 1
        if key is not None:
            totals[key] = totals.get(key, 0) + int(m.group(1).replace(',', ''))
    # The library calls: strlen measures a text where the SSE2 path is not
    # taken, memcpy copies line ends of more than two bytes and a buffer that
    # grows.
    for line in annotate('--inclusive=no', '--auto=no', profile).split('\n'):
        m = re.match(r'\s*([\d,]+)\s+\S*(strlen|memcpy|memmove)\S*:', line)
        if m:
            key = 'texts (strlen)' if m.group(2) == 'strlen' else 'line ends and buffer growth (memcpy)'
            totals[key] = totals.get(key, 0) + int(m.group(1).replace(',', ''))
    for key in sorted(totals, key=lambda k: -totals[k]):
        print(f'{totals[key] / rows:8.0f}  {key}')
    print(f'{sum(totals.values()) / rows:8.0f}  instructions per row in all')


main()
