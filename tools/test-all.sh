#!/bin/bash
# Builds everything (Linux, Windows x86_64, Windows i686) and runs every
# test suite: Linux natively, Windows x86_64 under wine64, i686 inspected;
# then the load run, the suites under the sanitizers, and the fuzzers for a
# bounded time (FUZZ_SECONDS per target, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh all

export WINEDEBUG=-all
# No Mono or Gecko installer prompts while Wine makes its prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
jobs=$(nproc)

for preset in linux win64 win32; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j"$jobs"
done

echo "== Linux tests"
ctest --preset linux -j1 -LE load
echo "== Windows x86_64 tests under wine64"
wineboot --init >/dev/null 2>&1 || true
ctest --preset win64 -j1
echo "== Windows i686 inspection"
submitter/check_i686.sh build/win32/bin/Brisko.exe
exit_module/check_i686_exports.sh build/win32/bin/kestrow.dll
echo "== Load: a million messages along the whole road"
ctest --preset linux -L load
echo "== Sanitizers"
bash tools/sanitize.sh
echo "== Fuzzing"
bash tools/fuzz.sh
echo "all test suites passed"
