#!/bin/bash
# The installers as an administrator meets them, after the three builds.
#
# Debian packages (built here with cpack from the Linux build): lintian finds
# no error; installed with dpkg, the main job runs from the installed files
# only (brisko on PATH, the stand-in loading the installed kestrow.so, LogDir
# from the installed configuration); an upgrade keeps a changed LogDir; brisko
# without the client library says so; a purge leaves nothing but the log.
#
# Windows installers (built by the Windows builds), under wine64 in a scratch
# prefix: the x86 package puts its files under Program Files (x86) and LogDir
# in the 32-bit registry view; the x64 package's Brisko.exe, the event manager
# stand-in and its kestrow.dll run the whole road into LOGDIR\kestrow.txt,
# Event Viewer's text for both sources is the reported text itself, a major
# upgrade keeps LOGDIR, and an uninstall removes files, keys and sources but
# not the log. Bad input is refused without leaving anything behind. What
# Wine cannot show (which view, which folder the package asks for) is read
# from the packages' tables.
#
# Usage: tests/packaging/run.sh [linux-build [win64-build [win32-build]]]
#        (defaults build/linux, build/win64, build/win32)
# As root (dpkg); the machine is left as it was found: the packages are
# purged and the log they made is removed. It refuses to run where brisko is
# installed or its configuration or log folder exists.
set -euo pipefail
cd "$(dirname "$0")/../.."
linux_build=$(realpath "${1:-build/linux}")
win64_build=$(realpath "${2:-build/win64}")
win32_build=$(realpath "${3:-build/win32}")

work=$(mktemp -d /tmp/brisko-packaging-XXXXXX)
export WINEPREFIX=$work/wine/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
evtmgr_pid=
installed_debs=

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check() {  # check "what must hold" command...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
die() {
  echo "FAIL: $*" >&2
  exit 1
}

cleanup() {
  [ -n "$evtmgr_pid" ] && kill "$evtmgr_pid" 2>/dev/null || true
  if [ -n "$installed_debs" ]; then
    dpkg-statoverride --remove /var/log/kestrow >/dev/null 2>&1 || true
    dpkg --purge brisko-standins brisko >/dev/null 2>&1 || true
    rm -rf /var/log/kestrow
  fi
  [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null || true
  if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "kept for a look: $work" >&2; fi
}
trap cleanup EXIT
trap 'fail "line $LINENO: $BASH_COMMAND"' ERR

# Waits until the file holds a line matching the pattern (the program's own
# sign of readiness), up to a generous bound for a loaded machine.
wait_for_line() {  # file pattern
  local tries
  for ((tries = 0; tries < 600; tries++)); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Rows of a kestrow.txt (identifier, tab), with line ends made LF.
rows_of() { tr -d '\r' < "$1" | grep -E '^[0-9]{8,}'$'\t' || true; }

# The road's input: two messages; the second one's text is the first
# column-10 value and the node is column 11.
road_input() {
  printf 'evtm_text\tfirst message of the road\nevtm_node\tnode-a\n\n'
  printf 'evtm_text\tsecond message of the road\nevtm_node\tnode-b\nevtm_severity\tWRN\n\n'
}

check_road_log() {  # kestrow.txt, what it is
  local log=$1 what=$2
  check "$what: the header begins the file" \
    test "$(head -n 1 "$log" | tr -d '\r')" = "# kestrow.dll generated file"
  check "$what: two rows, 00000001 and 00000002, in the order sent" \
    test "$(rows_of "$log" | cut -f 1,10,11 | tr '\t\n' '|;')" = \
    "00000001|first message of the road|node-a;00000002|second message of the road|node-b;"
  check "$what: every row has 48 columns" \
    test "$(rows_of "$log" | awk -F '\t' 'NF != 48' | wc -l)" -eq 0
}

# ---------------------------------------------------------------- Debian
# The road from the installed files, the event manager stand-in running as
# the given user (brisko as root: it writes no file). Its output files are
# opened by this shell, so the user needs no access to the work folder.
installed_road() {  # user
  local private=/usr/lib/x86_64-linux-gnu/brisko
  # Gone before the start: the background start truncates it only later,
  # and the last run's port must not be read.
  rm -f "$work/evtmgr.out"
  setpriv --reuid="$1" --regid="$(id -g "$1")" --clear-groups \
    env -u KESTROW_REGISTRY_ROOT -u LD_LIBRARY_PATH $private/evtmgr --port 0 --exit $private/kestrow.so \
    > "$work/evtmgr.out" 2> "$work/evtmgr.err" &
  evtmgr_pid=$!
  wait_for_line "$work/evtmgr.out" '^listening on port' || die "the installed evtmgr did not start as $1"
  local port status=0
  port=$(sed -n 's/^listening on port \([0-9]*\)$/\1/p' "$work/evtmgr.out")
  road_input | env -u LD_LIBRARY_PATH MORWICK_PORT="$port" brisko 2> "$work/brisko.err" || status=$?
  check "brisko exits 0 after its input (event manager as $1)" test "$status" -eq 0
  check "brisko reports no error (event manager as $1)" sh -c "! grep -q '^Error\|^Unknown' '$work/brisko.err'"
  wait_for_line "$work/evtmgr.out" 'second message of the road' || fail "the event manager stand-in got no second message"
  check "the guide's command shows kestrow.so loaded (event manager as $1)" \
    grep -qx "/proc/$evtmgr_pid/maps" <(grep -l kestrow.so /proc/[0-9]*/maps 2>/dev/null)
  kill "$evtmgr_pid" 2>/dev/null || true
  wait "$evtmgr_pid" 2>/dev/null || true
  evtmgr_pid=
}

debian_packages() {
  echo "== Debian packages"
  local key=/etc/registry/HKEY_LOCAL_MACHINE/SOFTWARE/Brannick/Kestrow.DLL
  local private=/usr/lib/x86_64-linux-gnu/brisko
  for package in brisko brisko-standins; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
      die "$package is installed on this machine: not touching it"
    fi
  done
  [ -e $key ] && die "$key exists: not touching it"
  [ -e /var/log/kestrow ] && die "/var/log/kestrow exists: not touching it"

  cpack --config "$linux_build/CPackConfig.cmake" -B "$work/debs" > "$work/cpack.log" ||
    die "cpack failed (see $work/cpack.log)"
  local brisko_deb=$work/debs/brisko_1.0.0_amd64.deb
  local standins_deb=$work/debs/brisko-standins_1.0.0_amd64.deb
  check "lintian finds no error in either package" \
    lintian --fail-on error "$brisko_deb" "$standins_deb"
  check "each package has its SHA-256 sum beside it" \
    sh -c "cd '$work/debs' && sha256sum --quiet -c brisko_1.0.0_amd64.deb.sha256 brisko-standins_1.0.0_amd64.deb.sha256"

  # Everything the packages hold that the machine does not have yet: after
  # the purge none of it may be left, but the log.
  dpkg-deb --fsys-tarfile "$brisko_deb" | tar -t > "$work/paths"
  dpkg-deb --fsys-tarfile "$standins_deb" | tar -t >> "$work/paths"
  local path
  sed -e 's|^\./|/|' -e 's|/$||' "$work/paths" | sort -u | while read -r path; do
    if [ -n "$path" ] && [ ! -e "$path" ]; then echo "$path"; fi
  done > "$work/new-paths"

  installed_debs=yes
  dpkg -i "$brisko_deb" "$standins_deb" > "$work/dpkg-install.log" || die "dpkg -i failed"
  check "brisko is on PATH" test "$(command -v brisko)" = /usr/bin/brisko
  check "brisko finds the client library in its private folder" \
    test "$(realpath -q "$(ldd /usr/bin/brisko | awk '$1 == "libmorwick.so" { print $3 }')")" = $private/libmorwick.so
  check "LogDir is the package's default" test "$(cat $key/LogDir)" = /var/log/kestrow
  check "the pipeline's rsyslog examples are installed and enabled nowhere" \
    sh -c 'for f in kestrow-agent.conf kestrow-collector.conf kestrow-table.sql; do
             [ -s /usr/share/doc/brisko/examples/rsyslog/$f ] || exit 1; done
           ! grep -rqs kestrow /etc/rsyslog.conf /etc/rsyslog.d'
  check "the man pages are found and format without a warning" \
    sh -c 'for page in brisko.1 kestrow.5; do [ -n "$(man -w ${page%.*})" ] || exit 1;
           [ -z "$(MANWIDTH=80 man --warnings ${page#*.} ${page%.*} 2>&1 >/dev/null)" ] || exit 1; done'

  check "the log folder is 2750 root:adm" test "$(stat -c '%a %U:%G' /var/log/kestrow)" = "2750 root:adm"

  # The main job from the installed files: no KESTROW_REGISTRY_ROOT, no
  # LD_LIBRARY_PATH, nothing from the build. The event manager as root.
  installed_road root
  check_road_log /var/log/kestrow/kestrow.txt "installed packages"
  check "the log is in group adm (the folder's set-group-id bit)" \
    test "$(stat -c %G /var/log/kestrow/kestrow.txt)" = adm

  # The guide's way to let an event manager that does not run as root write
  # the log: the folder given to its account with dpkg-statoverride.
  rm /var/log/kestrow/kestrow.txt
  dpkg-statoverride --update --add nobody adm 2750 /var/log/kestrow
  installed_road nobody
  check_road_log /var/log/kestrow/kestrow.txt "event manager as nobody"
  check "its log belongs to nobody, group adm" \
    test "$(stat -c '%U:%G' /var/log/kestrow/kestrow.txt)" = nobody:adm

  # An upgrade keeps the administrator's LogDir and the log.
  echo /srv/kestrow-elsewhere > $key/LogDir
  cp /var/log/kestrow/kestrow.txt "$work/log-before-upgrade"
  cpack --config "$linux_build/CPackConfig.cmake" -B "$work/debs-next" -D CPACK_PACKAGE_VERSION=1.0.1 \
    > "$work/cpack-next.log" || die "cpack of the next version failed"
  dpkg -i "$work/debs-next/brisko_1.0.1_amd64.deb" > "$work/dpkg-upgrade.log" 2>&1 < /dev/null ||
    die "the upgrade failed (see $work/dpkg-upgrade.log)"
  check "the upgrade is installed" test "$(dpkg-query -W -f='${Version}' brisko)" = 1.0.1
  check "the upgrade keeps a changed LogDir" test "$(cat $key/LogDir)" = /srv/kestrow-elsewhere
  check "the upgrade leaves the log alone" cmp -s /var/log/kestrow/kestrow.txt "$work/log-before-upgrade"
  check "the upgrade keeps the folder's owner set by dpkg-statoverride" \
    test "$(stat -c '%a %U:%G' /var/log/kestrow)" = "2750 nobody:adm"
  dpkg-statoverride --remove /var/log/kestrow
  dpkg -i "$work/debs-next/brisko_1.0.1_amd64.deb" > "$work/dpkg-reinstall.log" 2>&1 < /dev/null ||
    die "the reinstall failed (see $work/dpkg-reinstall.log)"
  check "without the override the folder is root:adm again" \
    test "$(stat -c '%a %U:%G' /var/log/kestrow)" = "2750 root:adm"

  # Without the stand-ins there is no libmorwick.so: the loader says so.
  dpkg --purge brisko-standins > /dev/null
  status=0
  env -u LD_LIBRARY_PATH brisko < /dev/null > /dev/null 2> "$work/no-library.err" || status=$?
  check "brisko without the client library exits 127" test "$status" -eq 127
  check "and names libmorwick.so" grep -q 'libmorwick.so: cannot open shared object file' "$work/no-library.err"

  dpkg --purge brisko > "$work/dpkg-purge.log" 2>&1
  check "the purge leaves the log" test -s /var/log/kestrow/kestrow.txt
  grep -v -x -e /var/log/kestrow "$work/new-paths" | while read -r path; do
    if [ -e "$path" ]; then echo "$path"; fi
  done > "$work/left-over"
  check "the purge leaves nothing else of the packages" test ! -s "$work/left-over"
  sed 's/^/  left: /' "$work/left-over" >&2
  rm -rf /var/log/kestrow
  installed_debs=
}

# --------------------------------------------------------------- Windows
msi_table() {  # package table: its rows, without the three header lines
  msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'
}

# Every component in the 64-bit view (attribute 256) or none; the search for
# an existing LogDir in the same view (type 2 raw, 16 the 64-bit view).
check_package_view() {  # package bits(32|64)
  local msi=$1 bits=$2 name
  name=$(basename "$msi")
  local template registry_search expected_search
  template=$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')
  if [ "$bits" = 64 ]; then expected_search=18; else expected_search=2; fi
  registry_search=$(msi_table "$msi" RegLocator | awk -F '\t' '$4 == "LogDir" { print $5 }')
  local arch=x86
  [ "$bits" = 64 ] && arch=x64
  check "$name: Explorer shows the version (subject)" \
    test "$(msiinfo suminfo "$msi" | sed -n 's/^Subject: //p')" = "Brisko and Kestrow 1.0.0 ($arch)"
  if [ "$bits" = 64 ]; then
    check "$name: platform x64" test "$template" = "x64;1033"
    check "$name: every component 64-bit" \
      test "$(msi_table "$msi" Component | awk -F '\t' 'int($4 / 256) % 2 == 0' | wc -l)" -eq 0
  else
    check "$name: platform Intel" test "$template" = "Intel;1033"
    check "$name: every component 32-bit" \
      test "$(msi_table "$msi" Component | awk -F '\t' 'int($4 / 256) % 2 == 1' | wc -l)" -eq 0
  fi
  check "$name: the existing LogDir is looked for in the same view" test "$registry_search" = "$expected_search"
  check "$name: its SHA-256 sum is beside it" sh -c "cd '$(dirname "$msi")' && sha256sum --quiet -c '$name.sha256'"
  check "$name: does not hold MORWICK.dll" \
    test "$(msi_table "$msi" File | awk -F '\t' 'tolower($3) ~ /morwick/' | wc -l)" -eq 0

  # The log folder's three steps: the first two immediate (type 1, a
  # function of a library in the Binary table), one before the components
  # are chosen and one once the paths are known and before anything
  # changes; the third deferred (+1024) as the system (+2048) right after
  # CreateFolders; all on a first installation only. (wixl also sets +2048
  # on the immediate ones, where Windows Installer ignores it.) The folder is
  # made by a component of its own, only when the first step owns it.
  local sequence
  sequence=$(msi_table "$msi" InstallExecuteSequence | sort -t $'\t' -k 3 -n | awk -F '\t' '{ print $1 }' | tr '\n' ' ')
  check "$name: LOGDIR and the log folder's path known before NoteOwnLogFolder, which comes before CostFinalize" \
    grep -q 'AppSearch AccountFromConfiguration LogDirFromConfiguration LogDirByDefault LogFolderFromLogDir .*NoteOwnLogFolder CostFinalize ' <<<"$sequence"
  check "$name: NoteNewLogFolder between InstallInitialize and CreateFolders" \
    grep -q 'InstallInitialize NoteNewLogFolder .*CreateFolders SecureLogFolder InstallFiles' <<<"$sequence"
  check "$name: NoteOwnLogFolder and NoteNewLogFolder immediate, SecureLogFolder deferred as the system" \
    test "$(msi_table "$msi" CustomAction | awk -F '\t' '$3 == "LogFolderSteps" { print $1 ":" $2 }' |
      sort | tr '\n' ' ')" = "NoteNewLogFolder:2049 NoteOwnLogFolder:2049 SecureLogFolder:3073 "
  check "$name: all on a first installation only" \
    test "$(msi_table "$msi" InstallExecuteSequence | awk -F '\t' '$1 ~ /LogFolder$/ && $1 != "LogFolderFromLogDir" { print $2 }' |
      sort -u)" = "NOT Installed"
  check "$name: the log folder is made only by the component that the first step owns" \
    test "$(msi_table "$msi" CreateFolder | awk -F '\t' '$1 == "LogFolder" { print $2 }'):$(msi_table "$msi" Component |
      awk -F '\t' '$1 == "LogFolderMaker" { print $5 }')" = 'LogFolderMaker:LogFolderOwned OR (REMOVE~="ALL" AND LOGFOLDERMADE)'
  (cd "$work" && msiinfo extract "$msi" Binary.LogFolderSteps > "steps-$bits.dll")
  local machine
  if [ "$bits" = 64 ]; then machine='x86-64'; else machine='Intel 80386'; fi
  check "$name: the steps' library is a $machine DLL" \
    sh -c "file '$work/steps-$bits.dll' | grep -q 'PE32.*DLL.*$machine'"
}

# The installation log's lines (msiexec /l*v writes plain text under Wine).
installation_log() {  # log file (Unix path)
  tr -d '\r' < "$1" 2>/dev/null || true
}

msiexec_status() {  # msiexec arguments...: its exit status
  local status=0
  wine msiexec "$@" /qn > /dev/null 2>&1 || status=$?
  echo "$status"
}

reg_value() {  # key value view(32|64): the value's data, empty when absent
  # A failed query says why on standard error, so that a check that finds
  # nothing tells a missing value from a query that did not run.
  local out status=0
  out=$(wine reg query "$1" /v "$2" "/reg:$3" 2>"$work/reg.err") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "wine reg query '$1' /v $2 /reg:$3: exit status $status: $(tr -d '\r' < "$work/reg.err")" >&2
  fi
  tr -d '\r' <<<"$out" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

key_exists() {  # key view
  wine reg query "$1" "/reg:$2" > /dev/null 2>&1
}

drive_c=
program_files=
product_key='HKLM\SOFTWARE\Brannick\Kestrow.DLL'
sources_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application'

check_installed() {  # folder (under drive_c) view(32|64) logdir(Windows)
  local folder=$1 view=$2 logdir=$3 other_view
  if [ "$view" = 32 ]; then other_view=64; else other_view=32; fi
  for file in Brisko.exe kestrow.dll Guide.txt examples/send-message.bat; do
    check "$folder\\$file installed" test -f "$drive_c/$folder/$file"
  done
  check "LogDir is $logdir in the $view-bit view" test "$(reg_value "$product_key" LogDir "$view")" = "$logdir"
  check "no LogDir key in the $other_view-bit view" sh -c "! wine reg query '$product_key' /reg:$other_view > /dev/null 2>&1"
  local windows_folder="C:\\${folder//\//\\}"
  for source in Brisko.exe kestrow.dll; do
    check "event source $source: message file in $windows_folder" \
      test "$(reg_value "$sources_key\\$source" EventMessageFile 64)" = "$windows_folder\\$source"
    check "event source $source: warnings and information" \
      test "$(reg_value "$sources_key\\$source" TypesSupported 64)" = 0x6
  done
  for source in Brisko.exe kestrow.dll; do
    check "Event Viewer shows the texts of $source unchanged" wine "$win64_build/bin/event_text_check.exe" "$source"
  done
}

check_removed() {  # folder view logdir-unix what
  local folder=$1 view=$2 what=$4
  check "$what: the program folder is gone" test ! -e "$drive_c/${folder%/*}"
  check "$what: the LogDir key is gone" sh -c "! wine reg query 'HKLM\\SOFTWARE\\Brannick' /reg:$view > /dev/null 2>&1"
  for source in Brisko.exe kestrow.dll; do
    check "$what: event source $source is gone" sh -c "! wine reg query '$sources_key\\$source' > /dev/null 2>&1"
  done
}

windows_installers() {
  echo "== Windows installers under wine64 (scratch prefix $WINEPREFIX)"
  local x86=$win32_build/packages/brisko-1.0.0-x86.msi x64=$win64_build/packages/brisko-1.0.0-x64.msi
  for file in "$x86" "$x64" "$win64_build/bin/event_text_check.exe" "$win64_build/bin/evtmgr.exe"; do
    [ -f "$file" ] || die "$file is missing: build the win64 and win32 presets first"
  done
  check_package_view "$x86" 32
  check_package_view "$x64" 64

  # One Wine server for the whole part: a server that ends when idle can
  # end just as the next query starts, and that query then finds nothing.
  mkdir -p "$WINEPREFIX"
  wineserver -p || die "the Wine server did not start"
  wineboot --init > /dev/null 2>&1 || die "wineboot failed"
  drive_c=$WINEPREFIX/drive_c

  # The x86 package: Program Files (x86), the 32-bit view, the default LOGDIR.
  # Its log folder steps are 32-bit code, which wine64 cannot run (it waits
  # for a 32-bit helper for good): here they are taken out of a copy, which
  # counts the folder as its own, as the first step finds the default folder
  # in a new prefix; the x64 package runs the same steps below, the emulated
  # 32-bit machine runs them in this package, and the tables above show both.
  local x86_wine=$work/brisko-1.0.0-x86-without-folder-steps.msi
  cp "$x86" "$x86_wine"
  for step in NoteOwnLogFolder NoteNewLogFolder SecureLogFolder; do
    msibuild "$x86_wine" -q "DELETE FROM \`InstallExecuteSequence\` WHERE \`Action\` = '$step'" ||
      die "msibuild could not take $step out of the x86 copy"
  done
  msibuild "$x86_wine" -q "INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('LogFolderOwned', '1')" ||
    die "msibuild could not set LogFolderOwned in the x86 copy"
  x86=$x86_wine
  check "x86: installs silently" test "$(msiexec_status /i "$x86")" -eq 0
  check_installed "Program Files (x86)/Brannick/Brisko" 32 'C:\ProgramData\Brannick\Kestrow'
  check "x86: nothing under Program Files" test ! -e "$drive_c/Program Files/Brannick"
  check "x86: the default log folder is made" test -d "$drive_c/ProgramData/Brannick/Kestrow"
  check "x86: uninstalls silently" test "$(msiexec_status /x "$x86")" -eq 0
  check_removed "Program Files (x86)/Brannick/Brisko" 32 - "x86 uninstall"
  check "x86 uninstall: the empty log folder is gone" test ! -e "$drive_c/ProgramData/Brannick/Kestrow"

  # Bad input: refused, and nothing is left behind.
  check "x64: a relative LOGDIR is refused" test "$(msiexec_status /i "$x64" 'LOGDIR=logs\kestrow')" -ne 0
  check_removed "Program Files/Brannick/Brisko" 64 - "after the refusal"
  check "x64: an unknown EVENTMANAGERACCOUNT is refused" \
    test "$(msiexec_status /i "$x64" 'LOGDIR=C:\Refused Logs' EVENTMANAGERACCOUNT=no-such-account \
      /l*v 'C:\refused.log')" -ne 0
  check "x64: and the log says why" \
    grep -q "EVENTMANAGERACCOUNT: the account 'no-such-account' is not known here" \
    <(installation_log "$drive_c/refused.log")
  check_removed "Program Files/Brannick/Brisko" 64 - "after the unknown account"
  check "x64: no log folder made for it" test ! -e "$drive_c/Refused Logs"

  # The x64 package: LOGDIR from the command line (with a blank in it), the
  # whole road from the installed files, Event Viewer's texts.
  local logdir='C:\Kestrow Logs' log_unix="$drive_c/Kestrow Logs/kestrow.txt"
  check "x64: installs silently with LOGDIR and EVENTMANAGERACCOUNT" \
    test "$(msiexec_status /i "$x64" "LOGDIR=$logdir" 'EVENTMANAGERACCOUNT=NT AUTHORITY\NETWORK SERVICE' \
      /l*v 'C:\install.log')" -eq 0
  check_installed "Program Files/Brannick/Brisko" 64 "$logdir"
  check "x64: LOGDIR is made" test -d "$drive_c/Kestrow Logs"
  # What Wine can show: the access list the step gave the new folder, as it
  # logged it (Wine 8 accepts a folder's access list but keeps none: reading
  # it back gives one made from the Unix mode bits).
  check "x64: the new log folder's access list: SYSTEM, Administrators, the account (S-1-5-20) only" \
    grep -qF "Log folder $logdir\: access list set to D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;S-1-5-20)(A;OIIO;0x13019f;;;S-1-5-20)" \
    <(installation_log "$drive_c/install.log")

  local installed='C:\Program Files\Brannick\Brisko'
  wine "$win64_build/bin/evtmgr.exe" --port 0 --exit "$installed\\kestrow.dll" \
    > "$work/wine-evtmgr.out" 2> "$work/wine-evtmgr.err" &
  evtmgr_pid=$!
  wait_for_line "$work/wine-evtmgr.out" '^listening on port' || die "evtmgr.exe did not start"
  local port status=0
  port=$(tr -d '\r' < "$work/wine-evtmgr.out" | sed -n 's/^listening on port \([0-9]*\)$/\1/p')
  # MORWICK.dll is the event manager's: found on the PATH, as on a real machine.
  road_input | WINEPATH=$(winepath -w "$win64_build/bin") MORWICK_PORT=$port \
    wine "$drive_c/Program Files/Brannick/Brisko/Brisko.exe" 2> "$work/wine-brisko.err" || status=$?
  check "the installed Brisko.exe exits 0 after its input" test "$status" -eq 0
  wait_for_line "$work/wine-evtmgr.out" 'second message of the road' || fail "evtmgr.exe got no second message"
  check_road_log "$log_unix" "x64 installed"
  check "kestrow.txt has Windows line ends" test "$(head -n 1 "$log_unix" | tail -c 2 | od -An -tx1 | tr -d ' \n')" = 0d0a
  kill "$evtmgr_pid" 2>/dev/null || true
  wait "$evtmgr_pid" 2>/dev/null || true
  evtmgr_pid=

  # Without MORWICK.dll the loader refuses Brisko.exe: STATUS_DLL_NOT_FOUND,
  # whose low byte (0x35) is what a Unix parent sees.
  status=0
  wine "$drive_c/Program Files/Brannick/Brisko/Brisko.exe" < /dev/null > /dev/null 2>&1 || status=$?
  check "Brisko.exe without MORWICK.dll does not start (0xC0000135)" test "$status" -eq $((0xC0000135 & 0xFF))

  # A major upgrade: a newer package made from the same files, upgrade code
  # and component identifiers. No LOGDIR: the configured one stays.
  local next=$work/brisko-1.0.1-x64.msi
  local upgrade_code logdir_component logfolder_component folder_component
  upgrade_code=$(msi_table "$x64" Property | awk -F '\t' '$1 == "UpgradeCode" { print $2 }' | tr -d '{}')
  logdir_component=$(msi_table "$x64" Component | awk -F '\t' '$1 == "LogDirectory" { print $2 }' | tr -d '{}')
  logfolder_component=$(msi_table "$x64" Component | awk -F '\t' '$1 == "LogFolderMaker" { print $2 }' | tr -d '{}')
  folder_component=$(msi_table "$x64" Component | awk -F '\t' '$1 == "ManufacturerFolder" { print $2 }' | tr -d '{}')
  (cd "$win64_build/packaging/msi-files" &&
    wixl -a x64 -D Version=1.0.1 -D UpgradeCode="$upgrade_code" -D LogDirComponent="$logdir_component" \
      -D LogFolderComponent="$logfolder_component" -D ManufacturerFolderComponent="$folder_component" -D Win64=yes -D ProgramFiles=ProgramFiles64Folder -D Arch=x64 \
      -o "$next" "$OLDPWD/packaging/brisko.wxs" &&
    cmake -DFILE="$next" -P "$OLDPWD/packaging/component_conditions.cmake") || die "wixl could not make the next version"
  cp "$log_unix" "$work/wine-log-before-upgrade"
  check "x64: the next version upgrades silently" test "$(msiexec_status /i "$next" /l*v 'C:\upgrade.log')" -eq 0
  local upgrade_log
  upgrade_log=$(installation_log "$drive_c/upgrade.log")
  check "x64 upgrade: the account of the last installation is kept" \
    grep -qF 'EVENTMANAGERACCOUNT = NT AUTHORITY\NETWORK SERVICE' <<<"$upgrade_log"
  check "x64 upgrade: the existing log folder's access list is left alone" \
    bash -c 'grep -qF "Log folder $1\\ exists: its access list is left as it is." <<<"$2" && ! grep -q "access list set" <<<"$2"' \
    - "$logdir" "$upgrade_log"
  wine reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    grep -A8 'DisplayName *REG_SZ *Brisko and Kestrow' > "$work/products" || true
  check "x64 upgrade: one product left, the new version" \
    test "$(grep -c DisplayName "$work/products")/$(sed -n 's/^ *DisplayVersion *REG_SZ *//p' "$work/products")" = 1/1.0.1
  check_installed "Program Files/Brannick/Brisko" 64 "$logdir"
  check "x64 upgrade: the log is untouched" cmp -s "$log_unix" "$work/wine-log-before-upgrade"
  check "x64: the older version is refused over the newer" test "$(msiexec_status /i "$x64")" -ne 0

  # Removed as the guide says: by the product code, the name of its key
  # under Uninstall, without the package file.
  local product_code
  product_code=$(msi_table "$next" Property | awk -F '\t' '$1 == "ProductCode" { print $2 }')
  check "x64: the product code names its Uninstall key" \
    wine reg query "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product_code" /v DisplayVersion
  check "x64: uninstalls silently by its product code" \
    test "$(msiexec_status /x "$product_code" /norestart)" -eq 0
  check_removed "Program Files/Brannick/Brisko" 64 - "x64 uninstall"
  check "x64 uninstall: the log is still there" cmp -s "$log_unix" "$work/wine-log-before-upgrade"

  # Only a log folder that an installation made goes at the uninstall, and
  # only when empty: one made by the version that an upgrade replaced too,
  # one that the administrator made beforehand never.
  check "x64: installs silently into a new, empty log folder" \
    test "$(msiexec_status /i "$x64" 'LOGDIR=C:\Empty Logs')" -eq 0
  check "x64: the next version upgrades the empty log folder's installation" \
    test "$(msiexec_status /i "$next" /l*v 'C:\upgrade-empty.log')" -eq 0
  check "x64 upgrade: the empty log folder is there" test -d "$drive_c/Empty Logs"
  check "x64 upgrade: the log says the folder is the replaced installation's" \
    grep -qF 'Log folder C:\Empty Logs was made by the installation that this one replaces' \
    <(installation_log "$drive_c/upgrade-empty.log")
  check "x64: uninstalls the upgraded installation" test "$(msiexec_status /x "$next")" -eq 0
  check "x64 uninstall: the empty log folder it made is gone" test ! -e "$drive_c/Empty Logs"

  mkdir "$drive_c/Admin Logs"
  check "x64: installs silently into the administrator's empty log folder" \
    test "$(msiexec_status /i "$x64" 'LOGDIR=C:\Admin Logs' /l*v 'C:\install-admin.log')" -eq 0
  check "x64: the log says the folder is not the product's" \
    grep -qF 'Log folder C:\Admin Logs was not made by this product: an uninstall leaves it.' \
    <(installation_log "$drive_c/install-admin.log")
  check "x64: uninstalls from the administrator's log folder" test "$(msiexec_status /x "$x64")" -eq 0
  check_removed "Program Files/Brannick/Brisko" 64 - "x64 uninstall from the administrator's folder"
  check "x64 uninstall: the administrator's empty log folder stays" test -d "$drive_c/Admin Logs"
  wineserver -k 2>/dev/null || true
}

debian_packages
windows_installers
if [ "$failures" -ne 0 ]; then
  echo "packaging: $failures check(s) failed" >&2
  exit 1
fi
echo "packaging: all checks passed"
