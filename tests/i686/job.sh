#!/bin/bash
# The part's job inside the 32-bit machine (see run.sh): the lanes that
# /job/lanes names (programs and clock, the steps' two; suites) side by
# side, each one's output in /job/out/<lane>.console. Each lane has a Wine
# prefix of its own, made with the machine: the clock lane stops its
# server and starts others on an accelerated clock, which must not reach
# the other lanes' programs. Exit status: the failed steps, plus one if
# any suite failed.
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd
. /job/waits.sh
read -r -a lanes < /job/lanes
# The processors' busy and idle time since the boot, in seconds: whether
# the lanes kept both busy.
processor_times() {
  awk '$1 == "cpu" { idle = $5 + $6; busy = $2 + $3 + $4 + $7 + $8; printf "%d %d", busy / 100, idle / 100 }' /proc/stat
}
read -r busy_before idle_before <<< "$(processor_times)"
pids=()
for lane in "${lanes[@]}"; do
  case $lane in
    programs | clock) script=(/job/steps-lane.sh "$lane") ;;
    *) script=("/job/$lane-lane.sh") ;;
  esac
  # Into a file, not a pipe: Wine's services keep what they inherit open.
  bash "${script[@]}" > "/job/out/$lane.console" 2>&1 &
  pids+=("$!")
done
# The lanes limit their steps; should one still not end, where its
# processes wait is shown before the machine's own limit (machine.sh,
# 1500 s) powers it off without a word.
deadline=$((SECONDS + 1380))
failed=0
for pid in "${pids[@]}"; do
  left=$((deadline - SECONDS))
  wait_limited $((left > 0 ? left : 0)) "$pid"
  failed=$((failed + $?))
done
read -r busy_after idle_after <<< "$(processor_times)"
echo "the machine's processors during the lanes: busy $((busy_after - busy_before)) s, idle $((idle_after - idle_before)) s" |
  tee /job/out/processors
exit "$failed"
