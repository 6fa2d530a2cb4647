#!/bin/bash
# Whether the C and C++ sources follow .clang-format, as clang-format 14
# (Debian 12's) formats them: lists what it would change in each file that
# does not, and fails. To format: clang-format -i <files>.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
format=$(command -v clang-format-14 || command -v clang-format) ||
  { echo "clang-format is needed (Debian: apt-get install clang-format)"; exit 1; }
version=$("$format" --version)
case $version in
  *" version 14."*) ;;
  *) echo "clang-format 14 is needed (other versions format otherwise); this is: $version"; exit 1 ;;
esac
mapfile -t files < <(find shared platform submitter exit_module standins tests fuzz bench packaging \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -type f | sort)
[ ${#files[@]} -gt 0 ] || { echo "no sources found"; exit 1; }
"$format" --dry-run --Werror "${files[@]}" 2>&1 | head -200
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] && echo "${#files[@]} files follow .clang-format"
exit "$status"
