# shellcheck shell=bash
# Sourced by tools/test-all.sh: finds the processes that a part left running.
#
# Each part runs with BRISKO_TEST_PART set to a mark of its own, which every
# process it starts inherits, whatever becomes of its parent: a program
# started in the background whose shell has gone, a daemon that made a
# session of its own (a Wine server, PostgreSQL), a program run as another
# user through setpriv or runuser. After the part, any process whose
# environment holds the mark is left over. Processes of other users and
# other test commands on the host never hold it; a program started with an
# emptied environment (env -i) is not seen.
#
# The one exception is the test command's own Wine prefix ($1 of
# leftover_pids, empty for none): its server and Wine's own programs
# (C:\windows\...) may stay up between parts; the test command ends them
# at its exit.

# A new mark for a part: unique on the host.
leftover_mark() {  # part number
  echo "$$-$1-$(date +%s%N)"
}

# The pids of the processes holding the mark, one a line; with a number of
# seconds, those still running once they have all ended or that time has
# passed. One program scans /proc: a host may run thousands of processes.
leftover_pids() {  # mark shared-wine-prefix [seconds]
  python3 - "$1" "$2" "${3:-0}" <<'PY'
import os, sys, time
mark = b'BRISKO_TEST_PART=' + os.fsencode(sys.argv[1])
prefix = b'WINEPREFIX=' + os.fsencode(sys.argv[2]) if sys.argv[2] else None
me = os.getpid()
def scan():
    found = []
    for name in os.listdir('/proc'):
        if not name.isdigit() or int(name) == me:
            continue
        try:
            with open('/proc/%s/environ' % name, 'rb') as f:
                environ = f.read().split(b'\0')
            with open('/proc/%s/cmdline' % name, 'rb') as f:
                command = f.read().replace(b'\0', b' ').lower()
        except OSError:  # another user's, a zombie's, or ended meanwhile: not ours
            continue
        if mark not in environ:
            continue
        if prefix in environ and (b'wineserver' in command or command.startswith(b'c:\\windows\\')):
            continue
        found.append(name)
    return found
deadline = time.monotonic() + float(sys.argv[3])
found = scan()
while found and time.monotonic() < deadline:
    time.sleep(0.1)
    found = scan()
print('\n'.join(found))
PY
}

# Lists what the part left running, ends it and returns 1; returns 0 when
# nothing is left. A process that is ending by itself (a Wine server's
# grace period after its last program) is given a few seconds first.
end_leftovers() {  # mark shared-wine-prefix part-name
  local mark=$1 shared_prefix=$2 name=$3 pids
  pids=$(leftover_pids "$mark" "$shared_prefix" 10)
  [ -z "$pids" ] && return 0
  echo "FAIL: $name left these processes running:"
  # shellcheck disable=SC2086  # one pid a word
  ps -o pid=,user=,args= -p "$(echo $pids | tr ' ' ',')" | sed 's/^/  /'
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null
  pids=$(leftover_pids "$mark" "$shared_prefix" 5)
  # shellcheck disable=SC2086
  [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
  return 1
}
