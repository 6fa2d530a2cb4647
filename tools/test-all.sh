#!/bin/bash
# The test command. Installs what is missing, builds everything (Linux,
# Windows x86_64, Windows i686) and runs every part of the tests: the Linux
# suites natively, the Windows x86_64 suites under wine64, the i686
# inspection, the i686 programs and test suites on an emulated 32-bit
# machine (tests/i686, made once per host and kept in /var/cache/brisko-i686),
# the installers, the load run, the log pipeline, the suites under both
# sanitizers and the fuzzers for a bounded time (FUZZ_SECONDS per target,
# default 60).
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
# Every part runs even when an earlier one has failed. A part that leaves a
# process running fails: the test command lists the process with its
# command line and ends it (tools/leftover-processes.sh). At the end comes
# one line per part, passed or failed and its time, then "N passed, N
# failed", and the command fails if any part did.
#
# A part is a function below and one line in the list at the bottom. Its
# first line says what it needs: `needs build_linux wine_prefix` makes each
# of those once, as a part of its own, the first time a part asks for it
# (in a full run the list has already made them), and a part whose need
# could not be made fails at once instead of running against an old build.
# In a run of every part, those listed with `beside` run in a second lane,
# one after the other, beside the parts after them; their output is shown
# at the end. With a selection every part runs in turn, in the list's order.
set -uo pipefail  # no -e: a failed part must not keep the others from running
cd "$(dirname "$0")/.." || exit 1
source tools/leftover-processes.sh
# run_limited: a command within a time limit, which prints where it waits
# when the limit runs out.
source tests/support/waits.sh
jobs=$(nproc)
not_made=125  # a part's status when what it needs could not be made

# ---------------------------------------------------------------- the Wine prefix

# The Windows programs run in a Wine prefix of this run's own, never in the
# user's: made from scratch here and removed at the end.
wine_root=$(mktemp -d "${TMPDIR:-/tmp}/brisko-wine-XXXXXX")
export WINEDEBUG=-all
# No Mono or Gecko installer prompts while Wine makes its prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
in_wine() {
  WINEPREFIX="$wine_root/prefix" "$@"
}
remove_wine_prefix() {
  in_wine timeout 120 wineserver -k >/dev/null 2>&1
  rm -rf "$wine_root"
}
trap remove_wine_prefix EXIT
# What a part notes for the summary beside its outcome: a failure of the
# emulated machine's own kernel, and whether the job ran again for it.
export BRISKO_TEST_NOTES=$wine_root/notes

# ---------------------------------------------------------------- the parts

install_missing() {
  tools/install-deps.sh all
}

build_preset() {
  cmake --preset "$1" && cmake --build --preset "$1" -j"$jobs"
}
build_linux() { build_preset linux; }
build_win64() { build_preset win64; }
build_win32() { build_preset win32; }
build_win32_tests() { build_preset win32-tests; }

wine_prefix() {
  # wineserver -w waits until the prefix is complete, so that no test
  # starts while Wine is still setting it up.
  in_wine run_limited 600 wineboot --init >/dev/null && in_wine run_limited 600 wineserver -w
}

linux_tests() {
  needs build_linux || return
  ctest --preset linux -j"$jobs" -LE load
}

# The wine64 suites. Those that share the prefix's Wine server run while
# one is kept up: a program then starts in 0.2 s instead of 3.5 s, most of
# which is Wine starting its services. Its services are started first, by
# a program that holds none of ctest's output open (they keep what they
# inherit). Those that start the server themselves, on an accelerated
# clock, run after it has gone. The kept server writes into a file of the
# build, not onto this run's console: when it ends it lists the objects
# that it still holds (sockets of programs that a test killed), which says
# nothing of the tests.
wine64_tests() {
  needs build_win64 wine_prefix || return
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

i686_inspection() {
  needs build_win32 || return
  local status=0
  submitter/check_i686.sh build/win32/bin/Brisko.exe || status=1
  exit_module/check_i686_exports.sh build/win32/bin/kestrow.dll || status=1
  python3 tests/pe_checks/pe_check_i686.py logfolder build/win32/bin/logfolder.dll || status=1
  return "$status"
}

i686_inspection_fails_on_wrong_binaries() {
  needs build_win32 || return
  bash tests/pe_checks/negative_cases.sh "$PWD/build/win32"
}

i686_emulated() {
  needs build_win32 build_win32_tests || return
  bash tests/i686/run.sh
}

installers() {
  needs build_linux build_win64 build_win32 || return
  bash tests/packaging/run.sh
}

load() {
  needs build_linux || return
  ctest --preset linux -L load
}

log_pipeline() {
  needs build_linux build_win64 || return
  bash tests/pipeline/run.sh build/linux build/win64
}

# The sanitizers' and the fuzzers' builds are their scripts' own.
sanitizers() { bash tools/sanitize.sh asan; }
thread_sanitizer() { bash tools/sanitize.sh tsan; }
fuzzers() { bash tools/fuzz.sh; }

# ---------------------------------------------------------------- running them

selection=("$@")  # words naming the parts to run; none: every part
listing=no
if [ "${selection[*]:-}" = --list ]; then listing=yes; selection=(); fi
declare -A name_of=()  # each part's function -> its name in the summary
declare -A place_of=() # each part's function -> its place in the list, for the summary's order
declare -A outcome=()  # each part's function -> passed or failed, once it has run (in this lane)
outcomes=$wine_root/outcomes  # a line per part run, in either lane: place, outcome, summary line
parts_run=0  # numbers the parts' marks (tools/leftover-processes.sh)
second_lane_parts=()  # in a run of every part: the second lane's parts, in order
made_within=0  # seconds of the parts that needs ran inside the running ones

# Whether the part named $1 is to run.
selected() {
  local word
  [ ${#selection[@]} -eq 0 ] && return 0
  for word in "${selection[@]}"; do
    [[ "${1,,}" == *"${word,,}"* ]] && return 0
  done
  return 1
}

# part <name> <function>: a line of the list; runs the part if selected.
part() {
  name_of[$2]=$1
  place_of[$2]=${#place_of[@]}
  if [ "$listing" = yes ]; then echo "$1"; return 0; fi
  selected "$1" && [ -z "${outcome[$2]:-}" ] && run_part "$2"
  return 0
}

# beside <name> <function>: a part that mostly waits (on accelerated clocks,
# daemons, programs' pauses). In a run of every part it goes to the second
# lane, which runs beside the parts below it once start_second_lane is
# reached; with a selection it runs here, as a part.
beside() {
  if [ "$listing" = yes ] || [ ${#selection[@]} -gt 0 ]; then part "$@"; return 0; fi
  name_of[$2]=$1
  place_of[$2]=${#place_of[@]}
  second_lane_parts+=("$2")
}

# The second lane: its parts one after the other, in a process of its own,
# their output into a file that is shown when the lane has ended, so that
# the two lanes' lines do not mix on the console.
second_lane_log=$wine_root/second-lane.log
second_lane=""
start_second_lane() {
  [ ${#second_lane_parts[@]} -eq 0 ] && return 0
  local what
  for what in "${second_lane_parts[@]}"; do
    echo "== in the second lane, beside the parts below (its output at the end): ${name_of[$what]}"
  done
  # Each of its parts' ends is said on the console (descriptor 3) as well.
  exec 3>&1
  (
    for what in "${second_lane_parts[@]}"; do
      run_part "$what"
      echo "== the second lane: ${name_of[$what]} ${outcome[$what]}" >&3
    done
  ) >"$second_lane_log" 2>&1 &
  second_lane=$!
}
end_second_lane() {
  [ -z "$second_lane" ] && return 0
  wait "$second_lane"
  echo "== the second lane's output"
  cat "$second_lane_log"
}

# needs <function>...: each of those parts, run now if it has not run yet;
# false (the status of a part that could not run) if one of them failed.
needs() {
  local what
  for what in "$@"; do
    [ -z "${outcome[$what]:-}" ] && run_part "$what"
    if [ "${outcome[$what]}" != passed ]; then
      echo "not run: ${name_of[$what]} failed"
      return "$not_made"
    fi
  done
}

# The processors' busy and idle time since the boot, in hundredths of a
# second: how much of a part's time the machine was working.
processor_times() {
  awk '$1 == "cpu" { printf "%d %d", $2 + $3 + $4 + $7 + $8, $5 + $6 }' /proc/stat
}

# run_part <function>: runs it, notes its outcome and time for the summary;
# the time of what it needed and had made is that part's own.
run_part() {
  local what=$1 name=${name_of[$1]} started=$SECONDS made_before=$made_within status=0 mark left=""
  local busy_before idle_before busy_after idle_after
  read -r busy_before idle_before <<<"$(processor_times)"
  echo "== $name"
  parts_run=$((parts_run + 1))
  mark=$(leftover_mark "$parts_run")
  BRISKO_TEST_PART=$mark "$what" || status=$?
  if ! end_leftovers "$mark" "$wine_root/prefix" "$name"; then
    left=" (left processes running)"
    [ "$status" -eq 0 ] && status=1
  fi
  local took=$((SECONDS - started - (made_within - made_before)))
  made_within=$((made_before + SECONDS - started))
  read -r busy_after idle_after <<<"$(processor_times)"
  local busy=$((busy_after - busy_before)) idle=$((idle_after - idle_before))
  echo "== $name: $took s, the processors busy $((busy * 100 / (busy + idle + 1))) % of it"
  local line
  if [ "$status" -eq 0 ]; then
    outcome[$what]=passed
    line=$(printf 'passed  %5d s  %s' "$took" "$name")
  else
    outcome[$what]=failed
    if [ "$status" -eq "$not_made" ]; then
      line=$(printf 'FAILED  %5d s  %s (not run: what it needs was not made)' "$took" "$name")
    else
      line=$(printf 'FAILED  %5d s  %s (exit %d)%s' "$took" "$name" "$status" "$left")
    fi
  fi
  printf '%s\t%s\t%s\n' "${place_of[$what]}" "${outcome[$what]}" "$line" >>"$outcomes"
}

part "install what is missing" install_missing
part "build linux" build_linux
part "build win64" build_win64
part "build win32" build_win32
part "build win32-tests" build_win32_tests
part "Wine prefix" wine_prefix
part "Windows x86_64 tests under wine64" wine64_tests
part "Windows i686 on an emulated 32-bit machine" i686_emulated
# The Linux suites of the real programs wait mostly on their clocks and
# pauses, the pipeline on its daemons: they run beside the parts that keep
# both processors busy (the sanitizers, the fuzzers). The wine64 suites and
# the emulated machine run alone before them: the restarts under wine64
# count on their accelerated clocks, and the emulated machine's kernel
# fails now and then when the host is busy.
beside "Linux tests" linux_tests
beside "installers: Debian packages and Windows installers" installers
beside "load: a million messages along the whole road" load
beside "log pipeline: three nodes through rsyslog into PostgreSQL" log_pipeline
start_second_lane
part "Windows i686 inspection" i686_inspection
part "Windows i686 inspection: each check fails on a wrong binary" i686_inspection_fails_on_wrong_binaries
part "AddressSanitizer and UndefinedBehaviorSanitizer suites" sanitizers
part "ThreadSanitizer suites" thread_sanitizer
part "fuzzers" fuzzers

[ "$listing" = yes ] && exit 0
end_second_lane
echo "== summary"
touch "$outcomes"
sort -n -k1,1 "$outcomes" | cut -f3
passed=$(grep -c "	passed	" "$outcomes")
failed=$(grep -c "	failed	" "$outcomes")
if [ -s "$BRISKO_TEST_NOTES" ]; then
  sed 's/^/note: /' "$BRISKO_TEST_NOTES"
elif [ -n "${outcome[i686_emulated]:-}" ]; then
  echo "note: the emulated machine's kernel did not fail; no job ran twice"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ $((passed + failed)) -gt 0 ]
