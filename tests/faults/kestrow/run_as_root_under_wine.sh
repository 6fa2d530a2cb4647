#!/bin/bash
# The exit module's Windows fault cases that need root on the machine that
# runs Wine, each run of the Windows suite with only its cases:
#   full_disk   a small tmpfs mounted here, reached by Wine as a path on Z:
#   other_user  the suite as the user nobody with a Wine prefix of its own
#               (made here, or BRISKO_USER_PREFIX: one that nobody owns,
#               used as it is and changed), from copies in a folder that
#               user can reach (Wine keeps the read-only attribute as the
#               file's write permission bits, which root does not need)
# A case that skips itself counts as failed here: it is what this run is for.
# Usage: run_as_root_under_wine.sh full_disk|other_user SUITE.exe HOST.exe kestrow.dll
set -u
need=$1 suite=$2 host=$3 module=$4
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ "$(id -u)" = 0 ] || { echo "needs root"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrow-faults-XXXXXX")
chmod 755 "$work"
cleanup() {
  [ -n "${user_prefix:-}" ] && setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$work/home" WINEPREFIX="$user_prefix" wineserver -k >/dev/null 2>&1
  mountpoint -q "$work/disk" 2>/dev/null && umount "$work/disk"
  rm -rf "$work"
}
trap cleanup EXIT

run_checked() {  # command...: the run, failed when a case skipped itself
  "$@" 2>&1 | tee "$work/run.log"
  local status=${PIPESTATUS[0]}
  if grep -q '^\[  SKIPPED \]' "$work/run.log"; then
    echo "FAIL: a case skipped itself"
    return 1
  fi
  grep -q '^\[  PASSED  \] [1-9]' "$work/run.log" || { echo "FAIL: no case ran"; return 1; }
  return "$status"
}

case $need in
full_disk)
  mkdir "$work/disk"
  # 256 KiB: a few pages for the rows, filled at once by the case.
  mount -t tmpfs -o size=256k,mode=0777 kestrow-full "$work/disk" || { echo "cannot mount a tmpfs"; exit 1; }
  KESTROW_FAULT_SMALL_DISK="$work/disk" run_checked wine "$suite" --gtest_filter='*FullDisk*'
  ;;
other_user)
  cp "$suite" "$work/suite.exe" && cp "$host" "$work/kestrow_fault_host.exe" && cp "$module" "$work/kestrow.dll"
  mkdir -p "$work/home" "$work/wine"
  chown nobody:nogroup "$work/home" "$work/wine"
  user_prefix=${BRISKO_USER_PREFIX:-$work/wine/prefix}
  as_user() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
      env HOME="$work/home" WINEPREFIX="$user_prefix" KESTROW_FAULT_HOST="$work/kestrow_fault_host.exe" \
      KESTROW_MODULE="$work/kestrow.dll" "$@"
  }
  if [ -n "${BRISKO_USER_PREFIX:-}" ]; then
    # A prefix made before for the user: on a slow machine making one
    # takes minutes.
    [ "$(stat -c %U "$user_prefix" 2>/dev/null)" = nobody ] || { echo "BRISKO_USER_PREFIX: no prefix of nobody's at $user_prefix"; exit 1; }
  else
    as_user wineboot --init >/dev/null 2>&1 && as_user wineserver -w || { echo "cannot make the user's Wine prefix"; exit 1; }
  fi
  run_checked as_user wine "$work/suite.exe" --gtest_filter='*ReadOnly*'
  ;;
*)
  echo "unknown: $need"; exit 2 ;;
esac
