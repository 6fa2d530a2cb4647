#!/usr/bin/env python3
# Where a row's formatting spends its instructions: a callgrind profile of
# `kestrow_bench format <rows>` split into the parts of the row by the
# function of row_format.cpp that each annotated line lies in (inlined code
# keeps its own source line), per row. Not a test; it measures and prints.
#
#   valgrind --tool=callgrind --callgrind-out-file=format.cg kestrow_bench format 200000
#   python3 bench/tools/row_parts.py format.cg exit_module/row_format.cpp 200000
import re
import subprocess
import sys

# The part of a function, by its first line; the rest is the row itself.
PARTS = [
    ('texts', r'text_length|sanitised|control_byte|load_word|store_sanitised|put_text|put_few|load_four|'
              r'store_four|TextCopy|held_length|put_tab_text|put_tab_held|grow_for_text|below_fourteen|'
              r'spaces_for_controls|put_held'),
    ('numbers', r'digit|put_small|put_identifier|put_tab_integer|store_word'),
    ('single characters', r'put_tab_character'),
    ('line end', r'put_line_end'),
    ('buffer growth', r'reserve_more|^bool grow|^__attribute__\(\(noinline\)\) bool grow|append_bytes|clear'),
    ('tail mend', r'append_tail_mend'),
]
ROW_ITSELF = 'the row itself (tabs, columns in turn, the line end; before: the texts measured)'


def annotate(*arguments):
    return subprocess.run(['callgrind_annotate', '--show-percs=no', *arguments], capture_output=True, text=True,
                          check=True).stdout


def main():
    profile, source, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
    starts = []
    for number, line in enumerate(open(source).read().split('\n'), 1):
        if re.match(r'^(inline|ROW_\w+|template|bool|size_t|void|char|uint|__attribute__|struct)\b', line) and (
                '(' in line or line.startswith('struct')):
            starts.append((number, line))

    def part_of(number):
        owner = ''
        for start, line in starts:
            if start <= number:
                owner = line
        for name, pattern in PARTS:
            if re.search(pattern, owner):
                return name
        return ROW_ITSELF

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
        if section.endswith('row_format.cpp'):
            key = part_of(number)
        elif 'emmintrin' in section:  # the SSE2 intrinsics, all of them the texts' copy and length
            key = 'texts'
        else:
            continue
        totals[key] = totals.get(key, 0) + int(m.group(1).replace(',', ''))
        number += 1
    # The library calls the formatter makes: strlen for the texts, memcpy
    # for line ends of more than one byte.
    for line in annotate('--inclusive=no', '--auto=no', profile).split('\n'):
        m = re.match(r'\s*([\d,]+)\s+\S*(strlen|memcpy|memmove)\S*:', line)
        if m:
            key = 'texts (strlen)' if m.group(2) == 'strlen' else 'line end (memcpy)'
            totals[key] = totals.get(key, 0) + int(m.group(1).replace(',', ''))
    for key in sorted(totals, key=lambda k: -totals[k]):
        print(f'{totals[key] / rows:8.0f}  {key}')
    print(f'{sum(totals.values()) / rows:8.0f}  instructions per row in all')


main()
