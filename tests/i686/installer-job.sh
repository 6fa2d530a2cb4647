#!/bin/bash
# In the 32-bit machine: the x86 installer put in by the machine's own
# 32-bit msiexec with a LOGDIR, the road run from the installed files, then
# the uninstall: the log stays, everything else goes. Then an install into
# a log folder the administrator made: its uninstall leaves the folder.
# Usage: installer-job.sh MSI BINDIR (BINDIR: MORWICK.dll and evtmgr.exe)
set -u
msi=$1
bin=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/waits.sh"
drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/Brannick/Brisko"
logdir='C:\Kestrow Logs'
log_unix="$drive_c/Kestrow Logs"
key='HKLM\SOFTWARE\Brannick\Kestrow.DLL'
sources='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application'
failures=0
check() {  # what command...
  local what=$1 started=$SECONDS
  shift
  if "$@"; then echo "ok: $what ($((SECONDS - started)) s)"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
# Each start of a Wine program takes seconds on the emulated processor: a
# key is read once, with its subkeys, into a file of lines "<key>\" and
# "<key>\<value name>=<data>" (keys as HKEY_LOCAL_MACHINE\...), and the
# checks look there.
reg_dump() {  # key file: false when the key cannot be read
  local listing
  listing=$(run_limited 300 sh -c 'exec wine reg query "$1" /s 2>/dev/null' reg "$1") || { : > "$2"; return 1; }
  {
    printf '%s\\\n' "$(full_key "$1")"
    printf '%s\n' "$listing" | tr -d '\r' |
      awk -F '    ' '/^HKEY_/ { key = $0; print key "\\"; next }
                     /^    / && $3 ~ /^REG_/ { data = $4; for (i = 5; i <= NF; i++) data = data FS $i
                                              print key "\\" $2 "=" data }'
  } > "$2"
}
full_key() { printf 'HKEY_LOCAL_MACHINE\\%s' "${1#HKLM\\}"; }
reg_value() {  # dump key value: its data, empty when absent
  wanted="$(full_key "$2")\\$3=" awk 'BEGIN { wanted = tolower(ENVIRON["wanted"]) }
    index(tolower($0), wanted) == 1 { print substr($0, length(wanted) + 1); exit }' "$1"
}
not_in_dump() {  # dump key: whether the dump lacks the key
  wanted="$(full_key "$2")\\" awk 'BEGIN { wanted = tolower(ENVIRON["wanted"]) }
    index(tolower($0), wanted) == 1 { found = 1 } END { exit found }' "$1"
}
absent_key() {
  local status=0
  run_limited 300 sh -c 'exec wine reg query "$1" > /dev/null 2>&1' reg "$1" || status=$?
  [ "$status" -ne 0 ] && [ "$status" -ne 124 ]
}
windows_path() { local unix=$1; printf 'Z:%s' "${unix//\//\\}"; }  # the prefix's Z: is /

# The install and the uninstall took 10 to 20 s each in the emulated machine.
check "installs silently with LOGDIR" run_limited 600 wine msiexec /i "$(windows_path "$msi")" /qn "LOGDIR=$logdir"
check "the LogDir key is read" reg_dump "$key" /tmp/installed-key
check "the event sources are read" reg_dump "$sources" /tmp/installed-sources
for file in Brisko.exe kestrow.dll Guide.txt; do
  check "Program Files\\Brannick\\Brisko\\$file installed" test -f "$folder/$file"
done
check "no MORWICK.dll installed" test ! -e "$folder/MORWICK.dll"
check "LogDir is $logdir" test "$(reg_value /tmp/installed-key "$key" LogDir)" = "$logdir"
check "LOGDIR is made" test -d "$log_unix"
for source in Brisko.exe kestrow.dll; do
  check "event source $source: its message file is the installed one" \
    test "$(reg_value /tmp/installed-sources "$sources\\$source" EventMessageFile)" = "C:\\Program Files\\Brannick\\Brisko\\$source"
done

check "the road from the installed files" \
  run_limited 600 python3 "$here/road.py" "$bin" --only first-load --messages 30 --installed "$folder" --log-dir "$log_unix"
cp "$log_unix/kestrow.txt" /tmp/log-before-uninstall

check "uninstalls silently" run_limited 600 wine msiexec /x "$(windows_path "$msi")" /qn
check "the program folder is gone" test ! -e "$drive_c/Program Files/Brannick"
check "the LogDir key is gone" absent_key 'HKLM\SOFTWARE\Brannick'
# The event log's key, not its Application key: Wine's msiexec removes the
# keys that the uninstall leaves empty up to the first that is not, and in
# a new prefix that key held only the two sources.
check "the event log's sources are read after the uninstall" reg_dump "${sources%\\Application}" /tmp/uninstalled-sources
for source in Brisko.exe kestrow.dll; do
  check "event source $source is gone" not_in_dump /tmp/uninstalled-sources "$sources\\$source"
done
check "the log stays as it was" cmp -s "$log_unix/kestrow.txt" /tmp/log-before-uninstall

# A log folder that the administrator made before the install is not the
# installation's: its uninstall leaves it, empty as it is.
admin_unix="$drive_c/Admin Logs"
mkdir "$admin_unix"
check "installs silently into the administrator's empty log folder" \
  run_limited 600 wine msiexec /i "$(windows_path "$msi")" /qn 'LOGDIR=C:\Admin Logs'
check "uninstalls from it silently" run_limited 600 wine msiexec /x "$(windows_path "$msi")" /qn
check "the administrator's empty log folder stays" test -d "$admin_unix"
check "the program folder is gone again" test ! -e "$drive_c/Program Files/Brannick"
[ "$failures" -eq 0 ]
