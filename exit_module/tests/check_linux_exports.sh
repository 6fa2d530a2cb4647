#!/bin/sh
# Checks that kestrow.so defines exactly the eight exit entry points, the
# names of kestrow.def, as its dynamic symbols.
# Usage: check_linux_exports.sh path/to/kestrow.so
set -eu
names=$(dirname "$0")/../kestrow.def
expected=$(sed -n '/^EXPORTS/,$p' "$names" | sed '1d; s/;.*//' | awk 'NF {print $1}' | LC_ALL=C sort)
actual=$(nm -D --defined-only "$1" | awk '{print $NF}' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    printf 'dynamic symbols of %s:\n%s\nexpected (kestrow.def):\n%s\n' "$1" "$actual" "$expected" >&2
    exit 1
fi
echo "$1: the eight exit entry points only"
