#!/bin/bash
# The test command. Installs what is missing, builds everything (Linux,
# Windows x86_64, Windows i686) and runs every part of the tests: the Linux
# suites natively, the Windows x86_64 suites under wine64, the i686
# inspection, the i686 programs and test suites on an emulated 32-bit
# machine (tests/i686, made once per host and kept in /var/cache/brisko-i686),
# the load run, the suites under both sanitizers and the fuzzers for a
# bounded time (FUZZ_SECONDS per target, default 60).
#
# A part that leaves a process running fails: the test command lists the
# process with its command line and ends it (tools/leftover-processes.sh).
#
# Every part runs even when an earlier one has failed; a part whose build
# (or Wine prefix) could not be made fails at once instead of running
# against an old one. At the end comes one line per part, passed or failed
# and its time, then "N passed, N failed", and the command fails if any
# part did.
#
#   tools/test-all.sh                 every part (what CI runs)
#   tools/test-all.sh WORD...         only the parts whose names hold one of
#                                     the words (any letter case), with the
#                                     builds and the Wine prefix they need
#   tools/test-all.sh --list          the parts' names
#
# e.g. `tools/test-all.sh "linux tests" fuzz`; FUZZ_SECONDS=0 makes the
# fuzzers' part replay the kept inputs only.
#
# Adding a part is one line at the bottom: part "<name>" <command...>. The
# command may begin with `needs <what>[,<what>...]` (a preset whose build it
# uses, or wine-prefix) and with `in_wine` when it runs Windows programs.
set -uo pipefail  # no -e: a failed part must not keep the others from running
cd "$(dirname "$0")/.." || exit 1
source tools/leftover-processes.sh
# run_limited: a command within a time limit, which prints where it waits
# when the limit runs out.
source tests/support/waits.sh
jobs=$(nproc)

selection=("$@")     # words naming the parts to run; none: every part
listing=no
if [ "${selection[*]:-}" = --list ]; then listing=yes; selection=(); fi

summary=()
passed=0
failed=0
parts_run=0          # numbers the parts' marks (tools/leftover-processes.sh)
declare -A ready=()  # what later parts may need: a preset's build, the Wine prefix
declare -A maker=()  # how to make it, when a selection skipped its part
not_made=125         # the status of a part that could not run for want of it

# Whether the part named $1 is to run.
selected() {
  local word
  [ ${#selection[@]} -eq 0 ] && return 0
  for word in "${selection[@]}"; do
    [[ "${1,,}" == *"${word,,}"* ]] && return 0
  done
  return 1
}

# part <name> <command...>: runs the command, notes its outcome and time.
part() {
  local name=$1
  shift
  if [ "$listing" = yes ]; then echo "$name"; return 0; fi
  selected "$name" || return 0
  run_part "$name" "$@"
}

run_part() {
  local name=$1
  shift
  # What a selection skipped but this part needs is made first, as a part
  # of its own with its own time.
  [ "${1:-}" = needs ] && make_missing "$2"
  local started=$SECONDS status=0 mark
  echo "== $name"
  parts_run=$((parts_run + 1))
  mark=$(leftover_mark "$parts_run")
  export BRISKO_TEST_PART=$mark
  "$@" || status=$?
  unset BRISKO_TEST_PART
  local left=""
  if ! end_leftovers "$mark" "$wine_root/prefix" "$name"; then
    left=" (left processes running)"
    [ "$status" -eq 0 ] && status=1
  fi
  local took=$((SECONDS - started))
  if [ "$status" -eq 0 ]; then
    summary+=("$(printf 'passed  %5d s  %s' "$took" "$name")")
    passed=$((passed + 1))
  elif [ "$status" -eq "$not_made" ]; then
    summary+=("$(printf 'FAILED  %5d s  %s (not run: what it needs was not made)' "$took" "$name")")
    failed=$((failed + 1))
  else
    summary+=("$(printf 'FAILED  %5d s  %s (exit %d)%s' "$took" "$name" "$status" "$left")")
    failed=$((failed + 1))
  fi
  return "$status"
}

# needs <what>[,<what>...] <command...>: the command, if all it needs was made.
needs() {
  local what wanted
  IFS=, read -ra wanted <<<"$1"
  shift
  for what in "${wanted[@]}"; do
    [ "${ready[$what]:-no}" = yes ] || { echo "not run: $what could not be made"; return "$not_made"; }
  done
  "$@"
}

# make_missing <what>[,<what>...]: makes what a selection skipped.
make_missing() {
  local what wanted
  IFS=, read -ra wanted <<<"$1"
  for what in "${wanted[@]}"; do
    if [ -z "${ready[$what]:-}" ] && [ -n "${maker[$what]:-}" ]; then
      eval "make_now $what ${maker[$what]}"
    fi
  done
}

build_preset() {
  cmake --preset "$1" && cmake --build --preset "$1" -j"$jobs"
}

# The Windows programs run in a Wine prefix of this run's own, never in the
# user's: made from scratch here and removed at the end.
wine_root=$(mktemp -d "${TMPDIR:-/tmp}/brisko-wine-XXXXXX")
export WINEDEBUG=-all
# No Mono or Gecko installer prompts while Wine makes its prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
in_wine() {
  WINEPREFIX="$wine_root/prefix" "$@"
}
make_wine_prefix() {
  # wineserver -w waits until the prefix is complete, so that no test
  # starts while Wine is still setting it up.
  in_wine run_limited 600 wineboot --init >/dev/null && in_wine run_limited 600 wineserver -w
}
remove_wine_prefix() {
  in_wine timeout 120 wineserver -k >/dev/null 2>&1
  rm -rf "$wine_root"
}
trap remove_wine_prefix EXIT
# What a part notes for the summary beside its outcome: a failure of the
# emulated machine's own kernel, and whether the job ran again for it.
export BRISKO_TEST_NOTES=$wine_root/notes

# The wine64 suites. Those that share the prefix's Wine server run while
# one is kept up: a program then starts in 0.2 s instead of 3.5 s, most of
# which is Wine starting its services. Its services are started first, by
# a program that holds none of ctest's output open (they keep what they
# inherit). Those that start the server themselves, on an accelerated
# clock, run after it has gone. The kept server writes into a file of the
# build, not onto this run's console: when it ends it lists the objects
# that it still holds (sockets of programs that a test killed), which says
# nothing of the tests.
wine64_suites() {
  local status=0 server_log=$PWD/build/win64/wine-server.log
  in_wine run_limited 120 bash -c 'exec wineserver -p 2>"$0"' "$server_log"
  in_wine run_limited 300 wine cmd.exe /c exit </dev/null >/dev/null
  in_wine ctest --preset win64 -j"$jobs" -LE own_wine_server || status=1
  in_wine run_limited 120 wineserver -k
  in_wine run_limited 300 wineserver -w
  in_wine ctest --preset win64 -j1 -L own_wine_server || status=1
  [ "$status" -eq 0 ] || echo "the kept Wine server's own output: $server_log"
  return "$status"
}

check_i686_binaries() {
  local status=0
  submitter/check_i686.sh build/win32/bin/Brisko.exe || status=1
  exit_module/check_i686_exports.sh build/win32/bin/kestrow.dll || status=1
  python3 tests/pe_checks/pe_check_i686.py logfolder build/win32/bin/logfolder.dll || status=1
  return "$status"
}

# made <what> <name> <command...>: a part whose success later parts may
# need. Left out by a selection, it runs when a selected part needs it.
made() {
  local what=$1
  if [ "$listing" = yes ] || ! selected "$2"; then
    [ "$listing" = yes ] && echo "$2"
    maker[$what]=$(printf '%q ' "${@:2}")
    return 0
  fi
  make_now "$@"
}
make_now() {
  local what=$1
  shift
  if run_part "$@"; then ready[$what]=yes; else ready[$what]=no; fi
}

part "install what is missing" tools/install-deps.sh all
for preset in linux win64 win32 win32-tests; do
  made "$preset" "build $preset" build_preset "$preset"
done
made wine-prefix "Wine prefix" make_wine_prefix

part "Linux tests" needs linux ctest --preset linux -j"$jobs" -LE load
part "Windows x86_64 tests under wine64" needs win64,wine-prefix wine64_suites
part "Windows i686 inspection" needs win32 check_i686_binaries
part "Windows i686 inspection: each check fails on a wrong binary" needs win32 bash tests/pe_checks/negative_cases.sh "$PWD/build/win32"
part "Windows i686 on an emulated 32-bit machine" needs win32,win32-tests bash tests/i686/run.sh
part "installers: Debian packages and Windows installers" needs linux,win64,win32 bash tests/packaging/run.sh
part "load: a million messages along the whole road" needs linux ctest --preset linux -L load
part "log pipeline: three nodes through rsyslog into PostgreSQL" needs linux,win64 bash tests/pipeline/run.sh build/linux build/win64
part "AddressSanitizer and UndefinedBehaviorSanitizer suites" bash tools/sanitize.sh asan
part "ThreadSanitizer suites" bash tools/sanitize.sh tsan
part "fuzzers" bash tools/fuzz.sh

[ "$listing" = yes ] && exit 0
echo "== summary"
[ ${#summary[@]} -gt 0 ] && printf '%s\n' "${summary[@]}"
if [ -s "$BRISKO_TEST_NOTES" ]; then
  sed 's/^/note: /' "$BRISKO_TEST_NOTES"
elif selected "Windows i686 on an emulated 32-bit machine"; then
  echo "note: the emulated machine's kernel did not fail; no job ran twice"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ $((passed + failed)) -gt 0 ]
