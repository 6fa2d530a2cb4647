#!/bin/bash
# The part's job inside the 32-bit machine (see run.sh): the lanes that
# /job/lanes names (steps, suites) side by side, each one's output in
# /job/out/<lane>.console. Each lane has a Wine prefix of its own, made
# with the machine: the steps stop their server and start others on an
# accelerated clock, which must not reach the suites' programs. Exit
# status: the failed steps, plus one if any suite failed.
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
read -r -a lanes < /job/lanes
pids=()
for lane in "${lanes[@]}"; do
  # Into a file, not a pipe: Wine's services keep what they inherit open.
  bash "/job/$lane-lane.sh" > "/job/out/$lane.console" 2>&1 &
  pids+=("$!")
done
failed=0
for pid in "${pids[@]}"; do
  wait "$pid"
  failed=$((failed + $?))
done
exit "$failed"
