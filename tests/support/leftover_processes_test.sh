#!/bin/bash
# The test command's check for processes that a part left running
# (tools/leftover-processes.sh), against processes left the ways a part
# leaves them: which are listed and ended, which are left alone.
#
# Usage: leftover_processes_test.sh SOURCE_DIR
set -uo pipefail
source "$1/tools/leftover-processes.sh"
work=$(mktemp -d)
shared_prefix="$work/shared prefix"
unmarked=()
trap 'kill "${unmarked[@]}" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
check() {  # check "what must hold" command...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

# Stand-ins for a Wine server and a program of the shared prefix: sleep
# under other names, so that their command lines read as Wine's do.
ln -s "$(command -v sleep)" "$work/wineserver"
ln -s "$(command -v sleep)" "$work/evtmgr.exe"

# What a part starts (run with the part's mark); the check must list and
# end the first four and leave the last two.
#   name | listed | command
cases=(
  "an orphan of a background shell function|yes|sleep_in_subshell"
  "a daemon in a session of its own|yes|setsid sleep 300"
  "a program of the shared prefix|yes|env WINEPREFIX='$shared_prefix' '$work/evtmgr.exe' 300"
  "a program of another prefix named like Wine's|yes|env WINEPREFIX='$work/other' '$work/wineserver' 300"
  "the shared prefix's Wine server|no|env WINEPREFIX='$shared_prefix' '$work/wineserver' 300"
  "a program that ends by itself soon|no|sleep 1"
)
sleep_in_subshell() { sleep 300 & }

mark=$(leftover_mark 1)
(
  export BRISKO_TEST_PART=$mark
  for entry in "${cases[@]}"; do
    IFS='|' read -r _ _ command <<<"$entry"
    eval "$command" > /dev/null 2>&1 < /dev/null &
  done
)
# Unmarked: another test command's part, and a process of this host's.
BRISKO_TEST_PART=$(leftover_mark 2) sleep 300 &
unmarked+=($!)
env -u BRISKO_TEST_PART sleep 300 &
unmarked+=($!)

# Wait until the marked processes run (the subshell's have forked).
for ((tries = 0; tries < 600; tries++)); do
  [ "$(leftover_pids "$mark" "$shared_prefix" | wc -l)" -ge 4 ] && break
  sleep 0.1
done

status=0
end_leftovers "$mark" "$shared_prefix" "the part" > "$work/out" || status=$?
cat "$work/out"
check "the check fails the part" test "$status" -eq 1
check "it lists four processes" test "$(grep -c '^  ' "$work/out")" -eq 4
check "the orphan and the daemon are listed with their command lines" \
  test "$(grep -c '^ *[0-9]* *[a-z0-9_]* *sleep 300$' "$work/out")" -eq 2
check "the shared prefix's program is listed" grep -q 'evtmgr\.exe 300$' "$work/out"
check "a Wine server of another prefix is listed" grep -q "$work/wineserver 300\$" "$work/out"
server=$(leftover_pids "$mark" "")
check "the part's processes are ended, all but the shared prefix's server" \
  test "$(tr '\0' ' ' < "/proc/${server:-0}/cmdline" 2>/dev/null)" = "$work/wineserver 300 "
for pid in "${unmarked[@]}"; do
  check "unmarked process $pid is left alone" kill -0 "$pid"
done
[ -n "$server" ] && kill "$server" 2>/dev/null

status=0
end_leftovers "$(leftover_mark 3)" "$shared_prefix" "a clean part" > "$work/out" || status=$?
check "a part that leaves nothing passes, silently" test "$status" -eq 0 -a ! -s "$work/out"

if [ "$failures" -ne 0 ]; then
  echo "leftover processes: $failures check(s) failed"
  exit 1
fi
echo "leftover processes: all checks passed"
