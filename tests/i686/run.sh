#!/bin/bash
# The test command's part "Windows i686 on an emulated 32-bit machine": one
# boot of the 32-bit machine (machine.sh; made first if it is missing), with
# three lanes side by side, each in a Wine prefix of its own (job.sh):
#  - the steps (steps-lane.sh), the i686 build's programs exactly as the
#    installer ships them, in two lanes: programs (the whole road, Brisko's
#    diagnostics, the x86 installer) and clock (the restarts under an
#    accelerated clock, which mostly wait for it);
#  - suites (suites-lane.sh): whatever ctest lists for the i686 test build,
#    two at a time.
#    The test programs are the win32-tests build's, which uses the posix
#    thread model that GoogleTest and the tests' threads need; the programs
#    and modules they test are the product build's (win32 thread model, as
#    the installer ships them; the stand-ins of the same build beside
#    them), put over the test build's own copies inside the machine only.
#    Tests with a label in $BRISKO_I686_EXCLUDE_LABELS (a ctest regular
#    expression, default: stress|load|own_wine_server|host_only) are left
#    out: those that run no Windows program; the restart runs, which the
#    steps run themselves (shorter, and with the clock shim that this
#    machine's Wine needs); the million-message load, which would take
#    hours on an emulated processor.
# Usage: tests/i686/run.sh [--only steps|suites] [BUILD [TEST_BUILD]]
#        (default build/win32 and build/win32-tests)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/../.." && pwd)
lanes=(programs clock suites)
if [ "${1:-}" = --only ]; then
  case ${2:-} in
    steps) lanes=(programs clock) ;;
    suites) lanes=(suites) ;;
    *) echo "--only steps or --only suites" >&2; exit 2 ;;
  esac
  shift 2
fi
build=$(cd "${1:-$checkout/build/win32}" && pwd) || exit 125
tests_build=${2:-$checkout/build/win32-tests}
exclude=${BRISKO_I686_EXCLUDE_LABELS:-stress|load|own_wine_server|host_only}
started=$SECONDS

add_programs_lane() {
  mkdir "$job/bin" "$job/tests" "$job/pkg" &&
    cp "$build"/bin/{Brisko.exe,MORWICK.dll,morwick_hang_on_load.dll,evtmgr.exe,kestrow.dll} "$job/bin/" &&
    cp "$build/packages/brisko-1.0.0-x86.msi" "$job/pkg/" &&
    # The restart runs' keeper of the Wine server and their launcher that
    # reports Brisko.exe's exit code, test programs that the product's
    # build does not make.
    i686-w64-mingw32-g++ -O2 -static -o "$job/bin/wait_for_input_end.exe" \
      "$checkout/tests/support/wait_for_input_end.cpp" &&
    i686-w64-mingw32-g++ -O2 -static -o "$job/bin/exit_code.exe" "$checkout/tests/support/exit_code.cpp" &&
    cp "$here/road.py" "$here/installer-job.sh" "$here/clock_check.py" "$checkout/tests/blackbox/restart_stress.py" \
      "$checkout/tests/blackbox/restart_under_wine.sh" "$checkout/tests/blackbox/forced_stops.py" \
      "$checkout/tests/support/waits.py" "$checkout/tests/support/waits.sh" "$job/tests/" &&
    cp "$here/steps-lane.sh" "$job/"
}
add_clock_lane() { :; }  # the programs lane's files serve it

add_suites_lane() {
  tests_build=$(cd "$tests_build" && pwd) &&
    (cd "$tests_build" && ctest --show-only=json-v1 -LE "$exclude") > "$job/tests.json" &&
    cp "$here/ctest_runner.py" "$here/suites-lane.sh" "$job/" &&
    mkdir "$job/product" &&
    cp "$build"/bin/{Brisko.exe,MORWICK.dll,evtmgr.exe,kestrow.dll,logfolder.dll} "$job/product/" &&
    printf 'checkout=%q\nbin=%q\n' "$checkout" "$tests_build/bin" > "$job/suites.env"
}

bash "$here/machine.sh" setup || { echo "the 32-bit machine could not be made"; exit 125; }
echo "machine ready after $((SECONDS - started)) s"

job=$(mktemp -d "${TMPDIR:-/tmp}/brisko-i686-XXXXXX")
echo "${lanes[*]}" > "$job/lanes"
cp "$here/job.sh" "$job/job.sh"
# Where a program that does not end waits, for every lane's limits.
cp "$checkout/tests/support/waits.py" "$checkout/tests/support/waits.sh" "$job/"
for lane in "${lanes[@]}"; do
  "add_${lane}_lane" || { echo "the $lane lane's job could not be put together in $job"; exit 125; }
done

BRISKO_I686_SHARE=$checkout bash "$here/machine.sh" run "$job"
status=$?
# 125 tells the test command that what the part needs was not made; a job
# that ran and gave no status is a failure of the part itself.
[ "$status" -eq 125 ] && status=1
for lane in "${lanes[@]}"; do
  echo "== $lane in the 32-bit machine"
  cat "$job/out/$lane.console" 2>/dev/null
done
if [ -e "$job/out/steps" ]; then
  echo "== the steps"
  cat "$job/out/steps"
fi
cat "$job/out/processors" 2>/dev/null
echo "32-bit machine: $((SECONDS - started)) s in all"
if [ "$status" -eq 0 ] && [ -e "$job/kernel-failed" ]; then
  echo "the job and the console of the boot whose kernel failed are kept in $job"
elif [ "$status" -eq 0 ]; then
  rm -rf "$job"
else
  echo "status $status; the job and its logs are kept in $job (out/<lane>.console, out/<step>.log, out/suites/, out/suites-wineserver.log)"
fi
exit "$status"
