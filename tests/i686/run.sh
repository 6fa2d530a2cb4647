#!/bin/bash
# The test command's part "Windows i686 on an emulated 32-bit machine": the
# i686 build's programs, exactly as the installer ships them, run in the
# 32-bit machine (machine.sh) by part-job.sh. Makes the machine first if
# it is missing. Usage: tests/i686/run.sh [BUILD] (default build/win32)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$checkout/build/win32}" && pwd) || exit 125
started=$SECONDS

bash "$here/machine.sh" setup || { echo "the 32-bit machine could not be made"; exit 125; }
echo "machine ready after $((SECONDS - started)) s"

job=$(mktemp -d "${TMPDIR:-/tmp}/brisko-i686-XXXXXX")
mkdir "$job/bin" "$job/tests" "$job/pkg"
cp "$build"/bin/{Brisko.exe,MORWICK.dll,evtmgr.exe,kestrow.dll} "$job/bin/" || exit 125
cp "$build/packages/brisko-1.0.0-x86.msi" "$job/pkg/" || exit 125
# The restart runs' keeper of the Wine server, a test program that the
# product's build does not make.
i686-w64-mingw32-g++ -O2 -static -o "$job/bin/wait_for_input_end.exe" \
  "$checkout/tests/support/wait_for_input_end.cpp" || exit 125
cp "$here/road.py" "$here/installer-job.sh" "$here/clock_check.py" "$checkout/tests/blackbox/restart_stress.py" \
   "$checkout/tests/blackbox/restart_under_wine.sh" "$job/tests/"
cp "$here/part-job.sh" "$job/job.sh"

bash "$here/machine.sh" run "$job"
status=$?
echo "== steps in the 32-bit machine ($((SECONDS - started)) s in all)"
cat "$job/out/steps" 2>/dev/null
if [ "$status" -eq 0 ]; then
  rm -rf "$job"
else
  echo "status $status; the job and its logs are kept in $job (out/*.log)"
fi
exit "$status"
