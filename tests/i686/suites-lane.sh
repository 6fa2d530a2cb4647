#!/bin/bash
# The suites' lane of the part's job inside the 32-bit machine (see run.sh):
# the tests that ctest listed on the host (/job/tests.json), run by
# ctest_runner.py with the checkout shared at the path the listing names,
# in a Wine prefix of the lane's own, two at a time. /job/suites.env names
# that path and the test build's programs' folder. Exit status: 0 when
# every test passed.
. /job/suites.env
# The checkout at the path the listing names.
mkdir -p "$checkout"
busybox mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share "$checkout" || exit 125
# The test build's programs with the product's over them, from this
# machine's own disk (Wine maps programs into memory, which the shared
# folder does not serve), apart from the steps' programs in /tmp/bin.
mkdir -p /var/tmp/suites-bin
cp -r "$bin/." /var/tmp/suites-bin/ && cp /job/product/* /var/tmp/suites-bin/ || exit 125
busybox mount -o bind /var/tmp/suites-bin "$bin" || exit 125
# The full-disk case mounts a small file system: this machine's mount is
# busybox's.
ln -sf /bin/busybox /usr/local/bin/mount && ln -sf /bin/busybox /usr/local/bin/umount
# The emulated processor is several times slower than the host's: the long
# tests run a tenth of their rounds (tests/support/rounds.h).
export BRISKO_TEST_ROUNDS_PERCENT=10
# Nothing inside the machine sees the host hold its processor up: a
# program's end is allowed 4 s more than its poll periods, not 1.5.
export BRISKO_TEST_EXIT_SLACK_SECONDS=4
# Scratch folders on the machine's disk: its /tmp is memory, and the
# machine has little.
export TMPDIR=/var/tmp
# The lane's prefix and the one of the case run as the user nobody were
# made with the machine (its make-prefix.sh): making one here would take
# two and a half minutes, copying one tens of seconds.
export WINEPREFIX=/root/suites-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export BRISKO_USER_PREFIX=/var/lib/brisko/nobody/prefix
. /job/waits.sh
# The server writes into a file of the job, not onto the lane's console:
# when it ends it lists the objects that it still holds, which says
# nothing of the tests.
run_limited 120 bash -c 'exec wineserver -p 2>"$0"' /job/out/suites-wineserver.log || exit 125
run_limited 300 wine cmd.exe /c exit </dev/null >/dev/null || exit 125
# Time limits four times ctest's, but at most 900 s: the machine's own
# limit (machine.sh, 1500 s for the whole job) must not run out first and
# cut the test's report. Two runners, so that the processors stay busy
# while one runs a test that mostly waits.
BRISKO_TEST_LIMIT_CAP=900 python3 /job/ctest_runner.py /job/tests.json /job/out/suites 4 2
status=$?
run_limited 120 wineserver -k
exit "$status"
