#!/bin/bash
# The steps' lane of the part's job inside the 32-bit machine (see run.sh):
# the i686 product binaries on the whole road, their restarts under an
# accelerated clock, Brisko's diagnostics, the x86 installer, in the
# machine's own Wine prefix. /job/bin holds the binaries, /job/tests the
# scripts; every step's output goes to /job/out/<step>.log and standard
# output. Exit status: the number of failed steps.
export WINEPREFIX=/root/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
# The programs run from the machine's own disk, not from the shared folder.
cp -r /job/bin /job/tests /job/pkg /tmp/
# One Wine server for the whole job, its services started with nothing
# of the steps' output to hold.
wineserver -p
wine cmd.exe /c exit < /dev/null > /dev/null 2>&1
failed=0
step() {  # name command...
  local name=$1 started=$SECONDS status
  shift
  echo "-- $name"
  # Into a file, not a pipe: Wine's services keep what they inherit open.
  "$@" > "/job/out/$name.log" 2>&1
  status=$?
  cat "/job/out/$name.log"
  echo "-- $name: status $status, $((SECONDS - started)) s" | tee -a /job/out/steps
  [ "$status" -eq 0 ] || failed=$((failed + 1))
}
step road python3 /tmp/tests/road.py /tmp/bin --only road
step diagnostics python3 /tmp/tests/road.py /tmp/bin --only diagnostics
step accelerated-clock faketime -f "+0 x100" python3 /tmp/tests/clock_check.py
# The restart runs preload the library themselves: with the shim, as the
# machine's faketime does, or the i386 Wine's 64-bit clock calls stay real.
# They start their own server on the accelerated clock (GetTickCount comes
# from it): the job's server at the real clock goes first.
export BRISKO_FAKETIME_PRELOAD="/usr/local/lib/brisko/time64_shim.so:/usr/\$LIB/faketime/libfaketime.so.1"
wineserver -k 2>/dev/null
# At 20 times the real clock: at 100 times, the server's wait for an exiting
# process once ran out while Brisko.exe exited after the forced stop of a
# hung send (status 137, both messages had arrived).
BRISKO_RESTART_RATE=20 step restart bash /tmp/tests/restart_under_wine.sh /tmp/bin/Brisko.exe /tmp/bin/evtmgr.exe \
  /tmp/bin/wait_for_input_end.exe
step installer bash /tmp/tests/installer-job.sh /tmp/pkg/brisko-1.0.0-x86.msi /tmp/bin
# At 100 times the real clock: at 1000 times, the Wine server's own waits on
# a process that is ending run out on this emulated, slower machine, and it
# kills Brisko.exe while it exits (status -9 after all 40 messages arrived).
wineserver -k 2>/dev/null
step restart-stress python3 /tmp/tests/restart_stress.py --wine --rate 100 --messages 30 --restarts 10 \
  --brisko /tmp/bin/Brisko.exe --server-keeper /tmp/bin/wait_for_input_end.exe
wineserver -k 2>/dev/null
exit "$failed"
