#!/usr/bin/env python3
"""Makes a man page's Markdown for go-md2man from its template and the guide.

Usage: assemble.py TEMPLATE GUIDE OUTPUT

A template line "{{guide: Title}}" is replaced by the body of the guide's
section of that title (up to the next heading of the same or a higher level);
its subsections become subsections of the man page (.SS). Tables become
lists, since man pages render wide tables badly.
"""
import re
import sys

HEADING = re.compile(r"^(#+)\s+(.*)$")
INCLUDE = re.compile(r"^\{\{guide:\s*(.*?)\s*\}\}\s*$")


def section(guide_lines, title):
    for start, line in enumerate(guide_lines):
        match = HEADING.match(line)
        if match and match.group(2) == title:
            level = len(match.group(1))
            body = []
            for line in guide_lines[start + 1:]:
                inner = HEADING.match(line)
                if inner and len(inner.group(1)) <= level:
                    break
                if inner:
                    line = "### " + inner.group(2)
                body.append(line)
            return body
    raise SystemExit("assemble.py: the guide has no section '%s'" % title)


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def tables_as_lists(lines):
    """A row | a | b | under | A | B | becomes the item "- **a**" with the line "B: b"."""
    out = []
    index = 0
    while index < len(lines):
        line = lines[index]
        is_table = (line.startswith("|") and index + 1 < len(lines)
                    and re.match(r"^\|[-| :]+\|\s*$", lines[index + 1]))
        if not is_table:
            out.append(line)
            index += 1
            continue
        names = cells(line)
        index += 2
        while index < len(lines) and lines[index].startswith("|"):
            row = cells(lines[index])
            out.append("- **%s**  " % row[0])
            out.extend("  %s: %s  " % (name, value) for name, value in zip(names[1:], row[1:]) if value)
            out.append("")
            index += 1
    return out


def main():
    template_path, guide_path, output_path = sys.argv[1:4]
    with open(guide_path, encoding="utf-8") as guide:
        guide_lines = guide.read().splitlines()
    with open(template_path, encoding="utf-8") as template:
        template_lines = template.read().splitlines()
    page = []
    for line in template_lines:
        match = INCLUDE.match(line)
        page.extend(section(guide_lines, match.group(1)) if match else [line])
    with open(output_path, "w", encoding="utf-8") as output:
        output.write("\n".join(tables_as_lists(page)) + "\n")


if __name__ == "__main__":
    main()
