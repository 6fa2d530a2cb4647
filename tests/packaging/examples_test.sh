#!/bin/bash
# The guide's sending scripts (docs/examples) as an administrator runs them,
# against the event manager stand-in: a message that is sent gives status 0
# and no output; a message that the event manager refuses (Brisko's status
# 2), and (Windows) a Brisko.exe that cannot start for want of MORWICK.dll,
# give status 1 and the reason. Linux: send-message.sh with brisko on the PATH. Windows (the
# x86_64 build under wine64, in the caller's Wine prefix): send-message.bat
# through cmd.
#
# Usage: examples_test.sh sh|bat SOURCE_DIR BIN_DIR
set -euo pipefail
kind=$1 source_dir=$2 bin_dir=$3
work=$(mktemp -d)
evtmgr_pid=
trap '[ -n "$evtmgr_pid" ] && stop_evtmgr; rm -rf "$work"' EXIT
failures=0
check() {  # check "what must hold" command...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

# exec: started in the background, the function runs in a subshell of its
# own, and $! is that subshell's; the program takes its place, so that the
# pid that stop_evtmgr ends is the program's.
if [ "$kind" = sh ]; then
  run_evtmgr() { exec "$bin_dir/evtmgr" "$@"; }
else
  run_evtmgr() { exec wine "$bin_dir/evtmgr.exe" "$@"; }
fi

start_evtmgr() {  # evtmgr arguments...
  rm -f "$work/evtmgr.out"  # the last run's port must not be read
  run_evtmgr --port 0 "$@" > "$work/evtmgr.out" 2> /dev/null &
  evtmgr_pid=$!
  local tries
  for ((tries = 0; tries < 600; tries++)); do
    grep -q '^listening on port' "$work/evtmgr.out" 2>/dev/null && break
    sleep 0.1
  done
  port=$(tr -d '\r' < "$work/evtmgr.out" | sed -n 's/^listening on port \([0-9]*\)$/\1/p')
  [ -n "$port" ] || { echo "FAIL: the event manager stand-in did not start"; exit 1; }
}
stop_evtmgr() {
  kill "$evtmgr_pid" 2>/dev/null || true
  wait "$evtmgr_pid" 2>/dev/null || true
  evtmgr_pid=
}

# A prefix's drive Z: is the root folder: the name without a start of
# winepath, which takes seconds on an emulated processor.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
send() {  # brisko-folder text: runs the example, its status in $status, output in $work/out
  status=0
  if [ "$kind" = sh ]; then
    PATH="$1:$PATH" MORWICK_PORT=$port sh "$source_dir/docs/examples/send-message.sh" "$2" \
      > "$work/out" 2>&1 || status=$?
  else
    cp "$source_dir/docs/examples/send-message.bat" "$work/send-message.bat"
    (cd "$work" && BRISKO="$(windows_path "$1")\\Brisko.exe" WINEPATH=$(windows_path "$bin_dir") \
      MORWICK_PORT=$port wine cmd /c send-message.bat "$2" > "$work/out" 2>&1) || status=$?
  fi
}

# The guide shows the script that is tested here: each of its lines but the
# comments, in order, among the guide's example lines.
if [ "$kind" = sh ]; then example=$source_dir/docs/examples/send-message.sh; else example=$source_dir/docs/examples/send-message.bat; fi
check "$kind example: the guide shows the tested script" python3 - "$example" "$source_dir/docs/guide.md" <<'PY'
import sys
script = [l.rstrip('\r\n') for l in open(sys.argv[1], newline='')]
script = [l for l in script if l and not l.startswith('#') and not l.lower().startswith('rem ')]
guide = [l[4:].rstrip('\n') for l in open(sys.argv[2]) if l.startswith('    ')]
at = 0
for line in script:
    while at < len(guide) and guide[at] != line:
        at += 1
    if at == len(guide):
        sys.exit('not in the guide: ' + line)
    at += 1
PY

start_evtmgr
send "$bin_dir" "sent by the guide's example"
check "$kind example: a message that is sent: status 0" test "$status" -eq 0
check "$kind example: and nothing written" test ! -s "$work/out" || cat "$work/out"
for ((tries = 0; tries < 600; tries++)); do
  grep -q "sent by the guide's example" "$work/evtmgr.out" && break
  sleep 0.1
done
check "$kind example: the event manager has the message" grep -q "sent by the guide's example" "$work/evtmgr.out"
stop_evtmgr

start_evtmgr --reply 7
send "$bin_dir" "refused by the event manager"
check "$kind example: a refused message: status 1" test "$status" -eq 1
check "$kind example: and the reason" grep -q 'Error writing to Velmora on host localhost, error 7' "$work/out"
check "$kind example: and which message" grep -q 'Messages not sent: 1 of 1, numbers 1\.' "$work/out"
stop_evtmgr

if [ "$kind" = bat ]; then
  # Brisko.exe alone, where no MORWICK.dll is found: status -1073741515.
  mkdir "$work/alone"
  cp "$bin_dir/Brisko.exe" "$work/alone/"
  port=1
  status=0
  (cd "$work" && BRISKO="$(windows_path "$work/alone")\\Brisko.exe" wine cmd /c send-message.bat "no library" \
    > "$work/out" 2>&1) || status=$?
  check "bat example: a Brisko.exe that cannot start: status 1" test "$status" -eq 1
  check "bat example: and its negative status" grep -q 'ended with status -1073741515' "$work/out"
fi

if [ "$failures" -ne 0 ]; then
  cat "$work/out"
  echo "examples: $failures check(s) failed"
  exit 1
fi
echo "examples: all checks passed"
