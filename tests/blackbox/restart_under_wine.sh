#!/bin/bash
# Restarts of the Windows build, run under wine64 with an accelerated clock
# (300 seconds pass in 3): the replacement must go on from where the input
# and the message in progress stand when the old worker waited for input,
# and leave the message behind when the old worker hung in a send. The
# exit status checked is Brisko.exe's own Windows exit code, which the
# launcher exit_code.exe writes to a file.
# Usage: restart_under_wine.sh Brisko.exe evtmgr.exe wait_for_input_end.exe exit_code.exe
set -u
here=$(cd "$(dirname "$0")" && pwd)
# Beside this script in the emulated machine's job, in ../support in the checkout.
. "$here/waits.sh" 2>/dev/null || . "$here/../support/waits.sh" || exit 1
brisko=$1
evtmgr=$2
keeper=$3
launcher=$4
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d /tmp/brisko-wine-XXXXXX)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Brisko measures its idle time with GetTickCount, which Wine takes from the
# Wine server: the server must run on the same accelerated clock as brisko.
# A server left over from an earlier program is awaited (one that a process
# ended by TerminateProcess left with a connection open never ends by
# itself: after a minute it is ended); then a program
# that waits for the end of its input starts one on the accelerated clock
# (the time-faking library's own environment, not its wrapper, whose
# waiting outlives a server started below it) and keeps it up throughout.
# BRISKO_RESTART_RATE: how many times faster than the real one the clock
# runs (default 100). The Wine server, on the same clock, waits for a
# process that is exiting only so long on that clock before it kills it
# (status 137): on a slow machine the rate must leave that wait long enough.
rate=${BRISKO_RESTART_RATE:-100}
restart_due=$((300 / rate + 1))  # real seconds from the last activity to a restart
# BRISKO_FAKETIME_PRELOAD: what to preload instead of the library alone
# (a system whose Wine calls clock functions the library does not fake).
fake_clock=(env "LD_PRELOAD=${BRISKO_FAKETIME_PRELOAD:-/usr/\$LIB/faketime/libfaketime.so.1}" "FAKETIME=+0 x$rate")
# A server that does not end within the minute is expected now and then:
# no report, it is ended.
timeout 60 wineserver -w || run_limited 120 wineserver -k
mkfifo "$work/keep"
"${fake_clock[@]}" wine "$keeper" < "$work/keep" > /dev/null 2>&1 &
keeper_pid=$!
exec 4> "$work/keep"
# Every other program is started without descriptor 4: Wine's own services,
# started by whichever program needs them first, would keep it open and so
# the keeper and the server up for good.
run_limited 300 "${fake_clock[@]}" wine "$keeper" < /dev/null > /dev/null 2> "$work/keeper.err" 4>&- ||
  { echo "FAIL: the Wine server and its services did not start"; cat "$work/keeper.err"; exit 1; }
stop_server() { exec 4>&-; wait_limited 120 "$keeper_pid"; }
trap stop_server EXIT

started_or_ended() { grep -q '^listening on port' "$work/evtmgr.out" 2>/dev/null || ! kill -0 "$evtmgr_pid" 2>/dev/null; }
start_event_manager() {  # options...
  # Gone before the start: the background start truncates the last run's
  # output only later, and its port must not be read.
  rm -f "$work/evtmgr.out" "$work/evtmgr.err"
  wine "$evtmgr" --port 0 "$@" > "$work/evtmgr.out" 2> "$work/evtmgr.err" 4>&- &
  evtmgr_pid=$!
  wait_for 120 started_or_ended
  MORWICK_PORT=$(sed -n 's/^listening on port \([0-9]*\).*/\1/p' "$work/evtmgr.out" 2>/dev/null | tr -d '\r')
  export MORWICK_PORT
  [ -n "$MORWICK_PORT" ] && return 0
  if kill -0 "$evtmgr_pid" 2>/dev/null; then
    fail "event manager stand-in did not start within 120 s"
    show_waits "$evtmgr_pid"
  else
    wait "$evtmgr_pid"
    fail "event manager stand-in ended with status $? before it listened"
  fi
  cat "$work/evtmgr.err"
}

start_brisko() {
  rm -f "$work/in"; mkfifo "$work/in"
  rm -f "$work/exit-code"
  "${fake_clock[@]}" wine "$launcher" "$work/exit-code" "$brisko" < "$work/in" > "$work/brisko.out" 2> "$work/brisko.err" 4>&- &
  brisko_pid=$!
  exec 3> "$work/in"
}

messages() { grep -c '^message' "$work/evtmgr.out" 2>/dev/null || true; }
wait_for() {  # seconds command...
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}
has_messages() { [ "$(messages)" -ge "$1" ]; }
has_restart() { grep -q 'Restarting processing thread' "$work/brisko.err"; }
finish() {  # the exit status expected
  exec 3>&-
  local status
  if wait_for 30 bash -c "! kill -0 $brisko_pid 2>/dev/null"; then
    wait "$brisko_pid"
    status=$(tr -d '\r\n' < "$work/exit-code" 2>/dev/null)
    [ "$status" = "$1" ] || fail "exit status ${status:-(none written)}, expected $1"
  else
    # Ended here, so that the run reports it instead of waiting for good.
    fail "brisko did not end within 30 s of the end of its input"
    wait_limited 0 "$brisko_pid"
  fi
  kill "$evtmgr_pid" 2>/dev/null
  wait_limited 60 "$evtmgr_pid"
  [ $? -ne 124 ] || fail "the event manager stand-in did not end within 60 s of its SIGTERM"
  [ "$(grep -c 'Welcome to Brisko.exe' "$work/brisko.err")" = 1 ] || fail "the banner must appear exactly once"
}
message_texts() { sed -n 's/^message\t[^\t]*\(\t[^\t]*\)\{8\}\t\([^\t]*\)\t[^\t]*\t\([^\t]*\).*/\2|\3/p' "$work/evtmgr.out" | tr -d '\r'; }

echo "== an idle reader is replaced in the middle of a value; the message arrives whole"
start_event_manager
start_brisko
printf 'evtm_text\tfirst\n\nevtm_text\thal' >&3
wait_for 20 has_messages 1 || fail "first message not received"
wait_for $((restart_due + 30)) has_restart || fail "no restart"
# The old worker was claimed before the notice was written: it takes
# nothing more, so what is written now goes to its replacement, which goes
# on with the message where the old one stood.
printf 'f done\nevtm_user\tafter\n\n' >&3
wait_for 20 has_messages 2 || fail "message after the restart not received"
finish 0
expected=$'first|(absent)\nhalf done|after'
[ "$(message_texts)" = "$expected" ] || fail "messages: $(message_texts)"

echo "== a worker hung in a send is replaced; the waiting message goes out once"
start_event_manager --never-reply
start_brisko
printf 'evtm_text\tfirst\n\nevtm_text\tsecond\n\n' >&3
wait_for $((restart_due + 30)) has_messages 2 || fail "the replacement did not send the waiting message"
# Neither is answered: the second send hangs too, and the input's end is
# seen by the worker after the next restart.
finish 2
expected=$'first|(absent)\nsecond|(absent)'
[ "$(message_texts)" = "$expected" ] || fail "messages: $(message_texts)"
stopped() { grep -c "^Message $1 was not sent: no answer within 300 seconds, its send was stopped (evtm_text \"$2\")" "$work/brisko.err"; }
[ "$(stopped 1 first)" = 1 ] && [ "$(stopped 2 second)" = 1 ] || fail "a line for each stopped send"
grep -q '^Messages not sent: 2 of 2, numbers 1, 2\.' "$work/brisko.err" || fail "the last line lists both messages"

if [ "$failures" -ne 0 ]; then
  echo "--- brisko stderr"; cat "$work/brisko.err"; echo "--- evtmgr"; cat "$work/evtmgr.out" "$work/evtmgr.err"
  exit 1
fi
rm -rf "$work"
echo "restart under wine: ok"
