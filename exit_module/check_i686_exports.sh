#!/bin/sh
# Inspects the i686 kestrow.dll without running it: its exports (the names
# of kestrow.def, plain ret), imports and form; the checks are those of
# tests/pe_checks/pe_check_i686.py. Usage: check_i686_exports.sh PATH/TO/kestrow.dll
exec python3 "$(dirname "$0")/../tests/pe_checks/pe_check_i686.py" kestrow "$@"
