#!/bin/bash
# The i686 unit and fault suites (the win32-tests build: the posix thread
# model, which GoogleTest needs) run in the 32-bit machine. Whatever ctest
# lists for that build is run, so suites added later are picked up as they
# land; tests with a label in $BRISKO_I686_EXCLUDE_LABELS (a ctest regular
# expression, default: stress|load) are left out: the long restart runs
# (the part runs a shorter one) and the million-message load, which would
# take hours on an emulated processor.
# Usage: tests/i686/suites.sh [BUILD] (default build/win32-tests)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$checkout/build/win32-tests}" && pwd) || exit 125
exclude=${BRISKO_I686_EXCLUDE_LABELS:-stress|load}
started=$SECONDS

bash "$here/machine.sh" setup || { echo "the 32-bit machine could not be made"; exit 125; }
job=$(mktemp -d "${TMPDIR:-/tmp}/brisko-i686-suites-XXXXXX")
(cd "$build" && ctest --show-only=json-v1 -LE "$exclude") > "$job/tests.json" || exit 125
cp "$here/ctest_runner.py" "$job/"
printf 'checkout=%q\n' "$checkout" > "$job/job.sh"
cat >> "$job/job.sh" <<'JOB'
# The checkout at the path the listing names.
mkdir -p "$checkout"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share "$checkout" || exit 125
export WINEPREFIX=/root/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -p
# The emulated processor is several times slower than the host's.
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
