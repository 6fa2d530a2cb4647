#!/bin/bash
# One of the steps' two lanes of the part's job inside the 32-bit machine
# (see run.sh), each in a Wine prefix of its own:
#   steps-lane.sh programs   the i686 product binaries on the whole road,
#                            Brisko's diagnostics, the x86 installer
#   steps-lane.sh clock      the accelerated clock, the restarts under it
#                            and their stress, with Wine servers on that
#                            clock: mostly waiting for it, so it runs
#                            beside the other lanes
# /job/bin holds the binaries, /job/tests the scripts; every step's output
# goes to /job/out/<step>.log and standard output, its status and time to
# /job/out/steps. Exit status: the number of failed steps.
lane=$1
case $lane in
  programs) export WINEPREFIX=/root/prefix ;;
  clock) export WINEPREFIX=/root/clock-prefix ;;
  *) echo "usage: steps-lane.sh programs|clock" >&2; exit 2 ;;
esac
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
# The programs run from the machine's own disk, not from the shared folder.
work=/tmp/$lane
mkdir -p "$work"
cp -r /job/bin /job/tests /job/pkg "$work/"
. "$work/tests/waits.sh"
failed=0
# Each step has a limit, generous for this emulated processor, within the
# machine's own 1500 s for the whole job (machine.sh): one that runs out
# has where its processes wait written to its log, and fails at once.
step() {  # name seconds command...
  local name=$1 limit=$2 started=$SECONDS status
  shift 2
  echo "-- $name"
  # Into a file, not a pipe: Wine's services keep what they inherit open.
  run_limited "$limit" "$@" > "/job/out/$name.log" 2>&1
  status=$?
  cat "/job/out/$name.log"
  echo "-- $name: status $status, $((SECONDS - started)) s" | tee -a /job/out/steps
  [ "$status" -eq 0 ] || failed=$((failed + 1))
}

programs() {
  # One Wine server for the lane, its services started with nothing of the
  # steps' output to hold.
  # Road 40 s, diagnostics 18 s, installer 42 s on 2 quiet cores.
  step server 300 bash -c 'wineserver -p && exec wine cmd.exe /c exit < /dev/null > /dev/null 2>&1'
  step road 600 python3 "$work/tests/road.py" "$work/bin" --only road
  step diagnostics 300 python3 "$work/tests/road.py" "$work/bin" --only diagnostics
  step installer 600 bash "$work/tests/installer-job.sh" "$work/pkg/brisko-1.0.0-x86.msi" "$work/bin"
  run_limited 120 wineserver -k 2>/dev/null
}

clock() {
  step accelerated-clock 120 faketime -f "+0 x100" python3 "$work/tests/clock_check.py"
  # The restart runs preload the library themselves: with the shim, as the
  # machine's faketime does, or the i386 Wine's 64-bit clock calls stay
  # real. They start their own server on the accelerated clock
  # (GetTickCount comes from it).
  export BRISKO_FAKETIME_PRELOAD="/usr/local/lib/brisko/time64_shim.so:/usr/\$LIB/faketime/libfaketime.so.1"
  # At 20 times the real clock: at 100 times, the server's wait for an
  # exiting process once ran out while Brisko.exe exited after the forced
  # stop of a hung send (status 137, both messages had arrived).
  # The restarts took 79 s, their stress 55 s on 2 quiet cores.
  BRISKO_RESTART_RATE=20 step restart 600 bash "$work/tests/restart_under_wine.sh" "$work/bin/Brisko.exe" \
    "$work/bin/evtmgr.exe" "$work/bin/wait_for_input_end.exe" "$work/bin/exit_code.exe"
  # At 100 times the real clock: at 1000 times, the Wine server's own waits
  # on a process that is ending run out on this emulated, slower machine,
  # and it kills Brisko.exe while it exits (status -9 after all 40 messages
  # arrived).
  run_limited 120 wineserver -k 2>/dev/null
  step restart-stress 600 python3 "$work/tests/restart_stress.py" --wine --rate 100 --messages 30 --restarts 10 \
    --brisko "$work/bin/Brisko.exe" --server-keeper "$work/bin/wait_for_input_end.exe" \
    --exit-code "$work/bin/exit_code.exe"
  run_limited 120 wineserver -k 2>/dev/null
  # Sends that hang holding the heap, the allocator, the loader lock or the
  # client library's own lock: Brisko.exe goes on or ends, never hangs.
  step forced-stops 600 python3 "$work/tests/forced_stops.py" --rate 100 --brisko "$work/bin/Brisko.exe" \
    --server-keeper "$work/bin/wait_for_input_end.exe" --exit-code "$work/bin/exit_code.exe"
  run_limited 120 wineserver -k 2>/dev/null
}

"$lane"
exit "$failed"
