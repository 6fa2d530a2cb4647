#!/bin/bash
# Run once in the machine at set-up: the Wine prefixes every job starts
# from, so that no job spends its time copying one (several hundred
# megabytes on an emulated disk):
#   /root/prefix               the programs' lane
#   /root/clock-prefix         the clock's lane, a copy
#   /root/suites-prefix        the suites' lane, a copy
#   /var/lib/brisko/nobody/prefix  the suites' case run as the user
#                              nobody, a copy owned by that user
set -e
export WINEPREFIX=/root/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init
wineserver -w
ls "$WINEPREFIX/drive_c/windows/system32/msiexec.exe"
# The copies are made with no Wine server up; the note of the server's
# folder that a prefix may hold is its maker's and is left out.
cp -a /root/prefix /root/clock-prefix
cp -a /root/prefix /root/suites-prefix
mkdir -p /var/lib/brisko/nobody
cp -a /root/prefix /var/lib/brisko/nobody/prefix
rm -f /root/clock-prefix/wineserver /root/suites-prefix/wineserver /var/lib/brisko/nobody/prefix/wineserver
chown -R nobody:nogroup /var/lib/brisko/nobody
echo "prefixes made"
