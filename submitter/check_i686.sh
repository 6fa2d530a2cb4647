#!/bin/sh
# Inspects the i686 Brisko.exe without running it; the checks are those of
# tests/pe_checks/pe_check_i686.py. Usage: check_i686.sh PATH/TO/Brisko.exe
exec python3 "$(dirname "$0")/../tests/pe_checks/pe_check_i686.py" brisko "$@"
