#!/bin/bash
# Run once in the machine at set-up: the Wine prefix every job starts from.
set -e
export WINEPREFIX=/root/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init
wineserver -w
ls "$WINEPREFIX/drive_c/windows/system32/msiexec.exe"
echo "prefix made"
