#!/bin/bash
# How often the emulated machine's own kernel fails, for each of several
# emulator settings, measured by turns: boot after boot, each setting in
# turn, each boot running the suites lane (run.sh --only suites) with no
# second boot after a failure (BRISKO_I686_RETRY=0). Not a test: it
# prints a line per boot and a table, and keeps the console of every boot
# whose kernel failed.
#
#   fault-rate.sh [--boots N] [--busy-loops N] [--out DIR] SETTING...
#
# --boots N       boots per setting (default 20)
# --busy-loops N  processes that keep the host's processors busy for the
#                 whole measurement (default 0), `while :; do :; done`
# --out DIR       where the lines, the table and the consoles go (default a
#                 new folder under ${TMPDIR:-/tmp})
# SETTING         a name from the list below
#
# As root, with the builds of the test command (build/win32 and
# build/win32-tests of this checkout).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The settings: the emulator's and the kernel's, as machine.sh takes them.
declare -A settings=(
  [current]=""
  [core2duo]="BRISKO_I686_CPU=core2duo"
  [single-thread]="BRISKO_I686_ACCEL=tcg,thread=single"
  [one-processor]="BRISKO_I686_SMP=1"
  [slub-checks]="BRISKO_I686_KERNEL_OPTIONS=slub_debug=F"
)

boots=20 busy=0 out=""
while [ $# -gt 0 ]; do
  case $1 in
    --boots) boots=$2; shift 2 ;;
    --busy-loops) busy=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--boots N] [--busy-loops N] [--out DIR] SETTING... (settings: ${!settings[*]})" >&2
  exit 2
fi
for name in "$@"; do
  [ -n "${settings[$name]+set}" ] || { echo "no setting named $name (settings: ${!settings[*]})" >&2; exit 2; }
done
out=${out:-$(mktemp -d "${TMPDIR:-/tmp}/brisko-fault-rate-XXXXXX")}
mkdir -p "$out"

loops=()
stop_loops() { [ ${#loops[@]} -gt 0 ] && kill "${loops[@]}" 2>/dev/null; }
trap stop_loops EXIT
for ((i = 0; i < busy; i++)); do
  bash -c 'while :; do :; done' &
  loops+=("$!")
done

# One boot of setting $1, number $2: prints its line and appends it to
# $out/boots.
one_boot() {
  local name=$1 n=$2 scratch status started line failure="" console
  scratch=$(mktemp -d "$out/boot-XXXXXX")
  started=$SECONDS
  # machine.sh notes each failure of the kernel there, whether the job
  # failed with it or not, and keeps the job folder with the console.
  env ${settings[$name]} BRISKO_I686_RETRY=0 TMPDIR="$scratch" BRISKO_TEST_NOTES="$scratch/notes" \
    bash "$here/run.sh" --only suites > "$scratch/run.log" 2>&1
  status=$?
  if [ -s "$scratch/notes" ]; then
    failure=$(sed 's/; its console: .*//' "$scratch/notes" | paste -sd ' ')
    console=$(ls "$scratch"/brisko-i686-*/machine.console 2>/dev/null | head -1)
    [ -n "$console" ] && cp "$console" "$out/$name-$n.console"
  fi
  line=$(printf '%s\t%d\tstatus %d\t%d s\t%s' "$name" "$n" "$status" "$((SECONDS - started))" \
    "${failure:-kernel ok}")
  echo "$line" | tee -a "$out/boots"
  # A boot whose suites failed without a kernel failure keeps its log.
  if [ -z "$failure" ] && [ "$status" -ne 0 ]; then
    mv "$scratch" "$out/$name-$n.failed"
  else
    rm -rf "$scratch"
  fi
}

echo "settings: $*; $boots boots each, by turns; $busy busy loops; results in $out"
for ((n = 1; n <= boots; n++)); do
  for name in "$@"; do
    one_boot "$name" "$n"
  done
done

{
  printf '%-14s %6s %7s %13s %9s\n' setting boots faults "other failed" "median s"
  for name in "$@"; do
    # The median from the times in order (mawk, the default awk, has no asort).
    median=$(awk -F'\t' -v name="$name" '$1 == name { split($4, t, " "); print t[1] }' "$out/boots" |
      sort -n | awk '{ t[NR] = $1 } END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
    awk -F'\t' -v name="$name" -v median="$median" '
      $1 == name {
        boots++
        if ($5 != "kernel ok") faults++
        else if ($3 != "status 0") other++
      }
      END { printf "%-14s %6d %7d %13d %9d\n", name, boots, faults, other, median }' "$out/boots"
  done
} | tee "$out/table"
