#!/bin/bash
# In the 32-bit machine: the x86 installer put in by the machine's own
# 32-bit msiexec with a LOGDIR, the road run from the installed files, then
# the uninstall: the log stays, everything else goes.
# Usage: installer-job.sh MSI BINDIR (BINDIR: MORWICK.dll and evtmgr.exe)
set -u
msi=$1
bin=$2
here=$(cd "$(dirname "$0")" && pwd)
drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/Brannick/Brisko"
logdir='C:\Kestrow Logs'
log_unix="$drive_c/Kestrow Logs"
key='HKLM\SOFTWARE\Brannick\Kestrow.DLL'
sources='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application'
failures=0
check() {  # what command...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
reg_value() {  # key value: its data, empty when absent
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
absent_key() { ! wine reg query "$1" > /dev/null 2>&1; }

check "installs silently with LOGDIR" wine msiexec /i "$(winepath -w "$msi")" /qn "LOGDIR=$logdir"
for file in Brisko.exe kestrow.dll Guide.txt; do
  check "Program Files\\Brannick\\Brisko\\$file installed" test -f "$folder/$file"
done
check "no MORWICK.dll installed" test ! -e "$folder/MORWICK.dll"
check "LogDir is $logdir" test "$(reg_value "$key" LogDir)" = "$logdir"
check "LOGDIR is made" test -d "$log_unix"
for source in Brisko.exe kestrow.dll; do
  check "event source $source: its message file is the installed one" \
    test "$(reg_value "$sources\\$source" EventMessageFile)" = "C:\\Program Files\\Brannick\\Brisko\\$source"
done

check "the road from the installed files" \
  python3 "$here/road.py" "$bin" --only road --messages 30 --installed "$folder" --log-dir "$log_unix"
cp "$log_unix/kestrow.txt" /tmp/log-before-uninstall

check "uninstalls silently" wine msiexec /x "$(winepath -w "$msi")" /qn
check "the program folder is gone" test ! -e "$drive_c/Program Files/Brannick"
check "the LogDir key is gone" absent_key 'HKLM\SOFTWARE\Brannick'
for source in Brisko.exe kestrow.dll; do
  check "event source $source is gone" absent_key "$sources\\$source"
done
check "the log stays as it was" cmp -s "$log_unix/kestrow.txt" /tmp/log-before-uninstall
[ "$failures" -eq 0 ]
