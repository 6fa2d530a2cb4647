# Time limits for the shell steps of the tests, sourced by them: a command
# or a background program that has not ended within its limit has where
# each of its processes waits printed (waits.py), is killed and fails the
# step at once, instead of at the time limit of the whole run.
#
#   run_limited SECONDS COMMAND...   the command in a session of its own;
#                                    its status, or 124 when the limit ran
#                                    out (after the report, on standard
#                                    error)
#   wait_limited SECONDS PID         `wait PID` for a background child of
#                                    the shell: its status, or 124 after the
#                                    report and the kill of it and its
#                                    descendants
#   show_waits PID...                the report alone
waits_py=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/waits.py

run_limited() {
  local limit=$1
  shift
  python3 "$waits_py" limit "$limit" -- "$@"
}

show_waits() {
  python3 "$waits_py" show "$@"
}

# Whether the process runs: a child that has ended is a zombie until it is
# waited for, which kill -0 does not tell.
still_running() {
  local stat
  stat=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
  [ "${stat%% *}" != Z ]
}

wait_limited() {
  local limit=$1 pid=$2 deadline
  deadline=$((SECONDS + limit))
  while still_running "$pid"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "LIMIT: process $pid ($(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | cut -c1-120)) did not end within $limit s" >&2
      local tree
      tree=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import waits
print(" ".join(map(str, waits.with_descendants([int(sys.argv[2])]))))' "$(dirname "$waits_py")" "$pid")
      show_waits "$pid" >&2
      # shellcheck disable=SC2086
      kill -KILL $tree 2>/dev/null
      wait "$pid" 2>/dev/null
      return 124
    fi
    sleep 0.2
  done
  wait "$pid"
}
