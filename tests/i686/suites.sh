#!/bin/bash
# The i686 unit and fault suites run in the 32-bit machine. The test
# programs come from the win32-tests build, which uses the posix thread
# model that GoogleTest and the tests' threads need; the programs and
# modules they test are the product build's (win32 thread model, as the
# installer ships them; the stand-ins of the same build beside them),
# put over the test build's own copies inside the machine only. Whatever
# ctest lists for the test build is run, so suites added later are picked
# up as they land. Tests with a label in $BRISKO_I686_EXCLUDE_LABELS (a
# ctest regular expression, default: stress|load|own_wine_server|host_only)
# are left out: those that run no Windows program; the restart runs, which
# the part runs itself (shorter, and with the clock shim that this
# machine's Wine needs); the million-message load, which would take hours
# on an emulated processor.
# Usage: tests/i686/suites.sh [TEST_BUILD [PRODUCT_BUILD]]
#        (default build/win32-tests and build/win32)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$checkout/build/win32-tests}" && pwd) || exit 125
product=$(cd "${2:-$checkout/build/win32}" && pwd) || exit 125
exclude=${BRISKO_I686_EXCLUDE_LABELS:-stress|load|own_wine_server|host_only}
started=$SECONDS

bash "$here/machine.sh" setup || { echo "the 32-bit machine could not be made"; exit 125; }
job=$(mktemp -d "${TMPDIR:-/tmp}/brisko-i686-suites-XXXXXX")
(cd "$build" && ctest --show-only=json-v1 -LE "$exclude") > "$job/tests.json" || exit 125
cp "$here/ctest_runner.py" "$job/"
mkdir "$job/product"
cp "$product"/bin/{Brisko.exe,MORWICK.dll,evtmgr.exe,kestrow.dll,logfolder.dll} "$job/product/" || exit 125
printf 'checkout=%q\nbin=%q\n' "$checkout" "$build/bin" > "$job/job.sh"
cat >> "$job/job.sh" <<'JOB'
# The checkout at the path the listing names.
mkdir -p "$checkout"
busybox mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share "$checkout" || exit 125
# The test build's programs with the product's over them, from this
# machine's own disk (Wine maps programs into memory, which the shared
# folder does not serve).
mkdir -p /tmp/bin
cp -r "$bin/." /tmp/bin/ && cp /job/product/* /tmp/bin/ || exit 125
busybox mount -o bind /tmp/bin "$bin" || exit 125
# The full-disk case mounts a small file system: this machine's mount is
# busybox's.
ln -sf /bin/busybox /usr/local/bin/mount && ln -sf /bin/busybox /usr/local/bin/umount
# The emulated processor is several times slower than the host's: the long
# tests run a quarter of their rounds (tests/support/rounds.h).
export BRISKO_TEST_ROUNDS_PERCENT=25
# Nothing inside the machine sees the host hold its processor up: a
# program's end is allowed 4 s more than its poll periods, not 1.5.
export BRISKO_TEST_EXIT_SLACK_SECONDS=4
# Scratch folders on the machine's disk: its /tmp is memory, too small for
# the Wine prefix that the other-user case makes.
export TMPDIR=/var/tmp
export WINEPREFIX=/root/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -p
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
# Time limits four times ctest's.
python3 /job/ctest_runner.py /job/tests.json /job/out/suites 4
JOB
BRISKO_I686_SHARE=$checkout bash "$here/machine.sh" run "$job"
status=$?
echo "suites in the 32-bit machine: $((SECONDS - started)) s in all"
if [ "$status" -eq 0 ]; then
  rm -rf "$job"
else
  echo "status $status; the logs are kept in $job/out/suites"
fi
exit "$status"
