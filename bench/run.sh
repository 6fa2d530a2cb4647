#!/usr/bin/env bash
# The benchmark suite: every figure measured side by side with its reference
# in the same run, several runs, printed as a ratio (min, median, max) with
# the absolute figures beside it. Writes bench/RESULTS.md.
#
#   bash bench/run.sh [--quick] [--runs N] [--no-windows] [--i686] [--build-root DIR] [--output FILE]
#
# --quick         smaller inputs and fewer runs (a check that the suite works)
# --runs N        runs per figure (default 5, quick 3; the 1 GB memory runs
#                 and the whole road take at most 3)
# --no-windows    leave out the Windows x86_64 figures under wine64
# --i686          add the i686 build's row figures, taken on the emulated
#                 32-bit machine (tests/i686; as root, the machine is made
#                 first if this host has none)
# --build-root    where the Linux and Windows builds go
#                 (default ${TMPDIR:-/tmp}/brisko-bench; never build/ of the repository)
# --output        the results file (default bench/RESULTS.md)
#
# Scratch files (up to about 2.5 GB) go under ${TMPDIR:-/tmp} and are
# removed at the end. Not a test: nothing here passes or fails on a figure.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUICK=0
RUNS=""
WINDOWS=1
I686=0
BUILD_ROOT="${TMPDIR:-/tmp}/brisko-bench"
OUTPUT="$REPO/bench/RESULTS.md"
COMMAND_LINE="bash bench/run.sh${*:+ $*}"

while [ $# -gt 0 ]; do
  case "$1" in
    --quick) QUICK=1 ;;
    --runs) RUNS="$2"; shift ;;
    --no-windows) WINDOWS=0 ;;
    --i686) I686=1 ;;
    --build-root) BUILD_ROOT="$2"; shift ;;
    --output) OUTPUT="$2"; shift ;;
    *) echo "usage: bash bench/run.sh [--quick] [--runs N] [--no-windows] [--i686] [--build-root DIR] [--output FILE]" >&2
       exit 2 ;;
  esac
  shift
done

if [ "$QUICK" = 1 ]; then
  RUNS=${RUNS:-3}
  THROUGHPUT_INPUT=20M; MEMORY_SMALL=1M; MEMORY_BIG=256M
  ROW_CALLS=200000; SCAN_SIZE=256M; ROAD_MESSAGES=20000
else
  RUNS=${RUNS:-5}
  THROUGHPUT_INPUT=100M; MEMORY_SMALL=1M; MEMORY_BIG=1G
  ROW_CALLS=1000000; SCAN_SIZE=1G; ROAD_MESSAGES=100000
fi
HEAVY_RUNS=$(( RUNS < 3 ? RUNS : 3 ))

# Targets, as ratios.
TARGET_THROUGHPUT_MAX=2.0
# Brisko against the least that any reader of its input must do.
TARGET_OVER_FLOOR_MAX=1.5
TARGET_MEMORY_MAX=1.10
TARGET_ROW_RATE_MIN=0.85
# Kestrow's rows under wine64 against a raw WriteFile loop of the same run.
TARGET_WINE_ROW_RATE_MIN=0.85
TARGET_SCAN_MAX=1.0
# The identifier scan's memory may not grow with the file: the 1 GiB log's
# peak may exceed the 1 MiB log's by this factor at most.
TARGET_SCAN_MEMORY_MAX=1.10
# The benchmark's typical row formatted into the row buffer (ns, Linux).
TARGET_FORMAT_NS_MAX=80

LINUX="$BUILD_ROOT/linux"
WIN64="$BUILD_ROOT/win64"
WIN32="$BUILD_ROOT/bench-i686"
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/brisko-bench-scratch.XXXXXX")
RESULTS="$SCRATCH/results.md"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$BUILD_ROOT/wineprefix"

cleanup() {
  if [ "$WINDOWS" = 1 ] && [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

log() { echo "[bench $(date +%T)] $*" >&2; }
say() { printf '%s\n' "$*" >> "$RESULTS"; }

# ---------------------------------------------------------------- helpers

# The value of `name` in a report line of name=value pairs.
field() { tr ' ' '\n' < "$1" | awk -F= -v k="$2" '$1 == k { print $2 }'; }
calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
# "min median max" of the arguments.
stats() {
  printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 }
    END { m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; print a[1], m, a[NR] }'
}
# One table row: label, number format, values.
row() {
  local label="$1" format="$2"; shift 2
  read -r lo mid hi <<< "$(stats "$@")"
  printf "| %s | $format | $format | $format |\n" "$label" "$lo" "$mid" "$hi" >> "$RESULTS"
}
median() { read -r _ mid _ <<< "$(stats "$@")"; echo "$mid"; }
# met / missed for a median against a bound.
verdict_max() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "missed" }'; }
verdict_min() { awk -v v="$1" -v t="$2" 'BEGIN { print (v >= t) ? "met" : "missed" }'; }
table_head() { say ""; say "| $1 | min | median | max |"; say "|---|---:|---:|---:|"; }
cpu_of() { calc "$(field "$1" user) + $(field "$1" sys)"; }
# A path as Windows programs under wine see it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# The configuration store stand-in: LogDir for kestrow on Linux.
set_log_dir() {
  local key="$SCRATCH/registry/HKEY_LOCAL_MACHINE/SOFTWARE/Brannick/Kestrow.DLL"
  mkdir -p "$key"
  echo "$1" > "$key/LogDir"
  export KESTROW_REGISTRY_ROOT="$SCRATCH/registry"
}
fail() { echo "bench: $*" >&2; exit 1; }

# ---------------------------------------------------------------- build

LINUX_TARGETS="brisko evtmgr kestrow morwick null_morwick bench_input bench_exec kestrow_bench line_floor"
WIN64_TARGETS="brisko kestrow null_morwick kestrow_bench"
WIN32_TARGETS="kestrow kestrow_bench"

build() {
  local dir="$1" targets="$2"; shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    log "configuring $dir"
    cmake -S "$REPO" -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; fail "configure failed"; }
  fi
  log "building $dir"
  # shellcheck disable=SC2086
  cmake --build "$dir" -j2 --target $targets > "$dir.build.log" 2>&1 || { tail -40 "$dir.build.log" >&2; fail "build failed"; }
}

mkdir -p "$BUILD_ROOT"
build "$LINUX" "$LINUX_TARGETS" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$WINDOWS" = 1 ]; then
  build "$WIN64" "$WIN64_TARGETS" -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
fi
if [ "$I686" = 1 ]; then
  build "$WIN32" "$WIN32_TARGETS" -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release
fi
# The inner loops' micro-benchmarks, where Google Benchmark is installed.
MICRO_TARGETS="brisko_parse_bench kestrow_scan_bench"
MICRO=1
cmake --build "$LINUX" -j2 --target $MICRO_TARGETS > "$LINUX.micro.log" 2>&1 || MICRO=0
B="$LINUX/bin"
NULL_LIB="$B/null-morwick"
EXEC="$B/bench_exec"

# ---------------------------------------------------------------- header

STARTED=$(date +%s)
cat > "$RESULTS" <<EOF
# Benchmark results

Written by \`$COMMAND_LINE\` on $(date -u '+%Y-%m-%d %H:%M UTC').

- Machine: $(nproc) processors, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) memory, $(uname -sr)
- Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)
- Revision: $(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo unknown)$(git -C "$REPO" diff --quiet HEAD 2>/dev/null || echo " (with local changes)")
- Builds: Linux $LINUX (RelWithDebInfo)$([ "$WINDOWS" = 1 ] && echo ", Windows x86_64 $WIN64 (Release, run under $(wine --version 2>/dev/null))")
- Runs per figure: $RUNS (the 1 GB memory runs and the whole road: $HEAVY_RUNS)

Every ratio is subject / reference of the same run, except where a row says
otherwise; min, median and max are over the runs, and targets are judged on
the median. Processor time is user + system time of the process, measured
with wait4 by \`bench_exec\` (or inside the driver for the exit module).
EOF

# ---------------------------------------------------------------- 1: submitter throughput

log "figure 1: submitter throughput ($THROUGHPUT_INPUT)"
FIELDS="$SCRATCH/fields.txt"
"$B/bench_input" fields "$THROUGHPUT_INPUT" > "$FIELDS" 2> "$SCRATCH/fields.count"
FIELD_MESSAGES=$(awk '{ print $2 }' "$SCRATCH/fields.count")
FIELD_BYTES=$(stat -c %s "$FIELDS")
declare -a T_BRISKO T_WC T_RATIO T_SEND T_MBS T_BWALL T_FLOOR T_FLOOR_RATIO T_OVER_FLOOR LINUX_BRISKO_CPU
for run in $(seq "$RUNS"); do
  "$EXEC" --report "$SCRATCH/wc.r" --stdin-file "$FIELDS" -- wc -l > /dev/null
  "$EXEC" --report "$SCRATCH/floor.r" --stdin-file "$FIELDS" -- "$B/line_floor" > "$SCRATCH/floor.out"
  floor_messages=$(awk '{ print $2 }' "$SCRATCH/floor.out")
  [ "$floor_messages" = "$FIELD_MESSAGES" ] || fail "line_floor counted $floor_messages messages of $FIELD_MESSAGES"
  MORWICK_NULL_REPORT="$SCRATCH/null.r" LD_LIBRARY_PATH="$NULL_LIB" \
    "$EXEC" --report "$SCRATCH/brisko.r" --stdin-file "$FIELDS" -- "$B/brisko" > /dev/null 2> "$SCRATCH/brisko.err"
  [ "$(field "$SCRATCH/brisko.r" status)" = 0 ] || fail "brisko ended with status $(field "$SCRATCH/brisko.r" status)"
  calls=$(awk '$1 == "calls" { print $2 }' "$SCRATCH/null.r")
  [ "$calls" = "$FIELD_MESSAGES" ] || fail "brisko sent $calls messages of $FIELD_MESSAGES"
  [ "$(wc -l < "$SCRATCH/brisko.err")" -le 22 ] || fail "brisko wrote diagnostics: $(tail -3 "$SCRATCH/brisko.err")"
  last=$(awk '$1 == "last_call_ns" { print $2 }' "$SCRATCH/null.r")
  send=$(calc "($last - $(field "$SCRATCH/brisko.r" first_byte_ns)) / 1e9")
  T_BRISKO+=("$(cpu_of "$SCRATCH/brisko.r")"); T_WC+=("$(cpu_of "$SCRATCH/wc.r")")
  T_RATIO+=("$(calc "${T_BRISKO[-1]} / ${T_WC[-1]}")")
  T_FLOOR+=("$(cpu_of "$SCRATCH/floor.r")")
  T_FLOOR_RATIO+=("$(calc "${T_FLOOR[-1]} / ${T_WC[-1]}")")
  T_OVER_FLOOR+=("$(calc "${T_BRISKO[-1]} / ${T_FLOOR[-1]}")")
  T_SEND+=("$send"); T_MBS+=("$(calc "$FIELD_BYTES / 1048576 / $send")")
  T_BWALL+=("$(field "$SCRATCH/brisko.r" wall)")
done
LINUX_BRISKO_CPU=("${T_BRISKO[@]}")
MED=$(median "${T_RATIO[@]}")
say ""
say "## 1. Submitter throughput"
say ""
say "$FIELD_BYTES bytes of field lines ($FIELD_MESSAGES messages of 5 to 20 field lines, values of 1 to 2,000 bytes and a few of 20,478), piped into \`brisko\` linked against the null client library, against \`wc -l\` reading the same pipe."
say ""
say "A second reference, the line floor (\`line_floor\`), does the least that any reader of this input must: 128 KiB reads, each line's tab and line end found, each value copied out of the block, messages counted. It shows how much of the distance to \`wc -l\` no parser can close."
say ""
MED_FLOOR=$(median "${T_OVER_FLOOR[@]}")
say "**brisko / wc -l processor time: $(printf '%.2f' "$MED") (target at most $TARGET_THROUGHPUT_MAX: $(verdict_max "$MED" $TARGET_THROUGHPUT_MAX)); brisko / line floor: $(printf '%.2f' "$MED_FLOOR") (target at most $TARGET_OVER_FLOOR_MAX: $(verdict_max "$MED_FLOOR" $TARGET_OVER_FLOOR_MAX))**"
table_head "figure"
row "ratio brisko / wc -l (processor time)" "%.2f" "${T_RATIO[@]}"
row "brisko processor time (s)" "%.3f" "${T_BRISKO[@]}"
row "wc -l processor time (s)" "%.3f" "${T_WC[@]}"
row "ratio line floor / wc -l (processor time)" "%.2f" "${T_FLOOR_RATIO[@]}"
row "ratio brisko / line floor (processor time)" "%.2f" "${T_OVER_FLOOR[@]}"
row "line floor processor time (s)" "%.3f" "${T_FLOOR[@]}"
row "brisko wall time, first byte to last send (s)" "%.3f" "${T_SEND[@]}"
row "brisko throughput, first byte to last send (MB/s)" "%.1f" "${T_MBS[@]}"
row "brisko wall time to exit, with the supervisor's wait (s)" "%.3f" "${T_BWALL[@]}"

# ---------------------------------------------------------------- 2: submitter memory

log "figure 2: submitter memory ($MEMORY_SMALL, $MEMORY_BIG)"
declare -a M_SMALL M_BIG M_VALUE M_RBIG M_RVALUE
# One run of brisko on generated input; PEAK is its peak resident KiB.
brisko_peak() {  # generator arguments
  "$B/bench_input" "$@" 2> "$SCRATCH/mem.count" | MORWICK_NULL_REPORT="$SCRATCH/memnull.r" LD_LIBRARY_PATH="$NULL_LIB" \
    "$EXEC" --report "$SCRATCH/mem.r" -- "$B/brisko" > /dev/null 2>&1
  [ "$(field "$SCRATCH/mem.r" status)" = 0 ] || fail "brisko ended with status $(field "$SCRATCH/mem.r" status) on $*"
  local sent; sent=$(awk '$1 == "calls" { print $2 }' "$SCRATCH/memnull.r")
  [ "$sent" = "$(awk '{ print $2 }' "$SCRATCH/mem.count")" ] || fail "brisko sent $sent messages on $*"
  PEAK=$(field "$SCRATCH/mem.r" maxrss)
}
for run in $(seq "$HEAVY_RUNS"); do
  brisko_peak fields "$MEMORY_SMALL"; M_SMALL+=("$PEAK")
  brisko_peak fields "$MEMORY_BIG"; M_BIG+=("$PEAK")
  brisko_peak value "$MEMORY_BIG"; M_VALUE+=("$PEAK")
  M_RBIG+=("$(calc "${M_BIG[-1]} / ${M_SMALL[-1]}")")
  M_RVALUE+=("$(calc "${M_VALUE[-1]} / ${M_SMALL[-1]}")")
done
MED_BIG=$(median "${M_RBIG[@]}"); MED_VALUE=$(median "${M_RVALUE[@]}")
say ""
say "## 2. Submitter memory"
say ""
say "Peak resident memory of \`brisko\` (null client library) for $MEMORY_SMALL of field lines (the reference), $MEMORY_BIG of field lines, and one value of $MEMORY_BIG without a line end."
say ""
say "**$MEMORY_BIG / $MEMORY_SMALL: $(printf '%.3f' "$MED_BIG") (target at most $TARGET_MEMORY_MAX: $(verdict_max "$MED_BIG" $TARGET_MEMORY_MAX)); one value of $MEMORY_BIG / $MEMORY_SMALL: $(printf '%.3f' "$MED_VALUE") ($(verdict_max "$MED_VALUE" $TARGET_MEMORY_MAX))**"
table_head "figure"
row "ratio $MEMORY_BIG of field lines / $MEMORY_SMALL" "%.3f" "${M_RBIG[@]}"
row "ratio one value of $MEMORY_BIG / $MEMORY_SMALL" "%.3f" "${M_RVALUE[@]}"
row "peak resident, $MEMORY_SMALL of field lines (KiB)" "%.0f" "${M_SMALL[@]}"
row "peak resident, $MEMORY_BIG of field lines (KiB)" "%.0f" "${M_BIG[@]}"
row "peak resident, one value of $MEMORY_BIG (KiB)" "%.0f" "${M_VALUE[@]}"

# ---------------------------------------------------------------- 3: exit module row rate

# Runs the rate driver; fills R_* with one entry per run.
declare -a R_KCPU R_RCPU R_RATIO R_KRATE R_RRATE R_KWALL R_RWALL
row_rate() {  # driver command...
  R_KCPU=(); R_RCPU=(); R_RATIO=(); R_KRATE=(); R_RRATE=(); R_KWALL=(); R_RWALL=()
  "$@" > "$SCRATCH/rate.raw" 2> "$SCRATCH/rate.err" || { cat "$SCRATCH/rate.err" >&2; fail "the row-rate driver failed"; }
  tr -d '\r' < "$SCRATCH/rate.raw" > "$SCRATCH/rate.out"  # Windows programs end their lines in CR LF
  while read -r line; do
    echo "$line" > "$SCRATCH/rate.line"
    [ "$(field "$SCRATCH/rate.line" rows)" = "$ROW_CALLS" ] || fail "the row-rate driver logged too few rows"
    R_KCPU+=("$(field "$SCRATCH/rate.line" kestrow_cpu)"); R_RCPU+=("$(field "$SCRATCH/rate.line" raw_cpu)")
    R_KWALL+=("$(field "$SCRATCH/rate.line" kestrow_wall)"); R_RWALL+=("$(field "$SCRATCH/rate.line" raw_wall)")
    R_RATIO+=("$(calc "${R_RCPU[-1]} / ${R_KCPU[-1]}")")
    R_KRATE+=("$(calc "$ROW_CALLS / ${R_KCPU[-1]}")"); R_RRATE+=("$(calc "$ROW_CALLS / ${R_RCPU[-1]}")")
  done < "$SCRATCH/rate.out"
}
log "figure 3: exit module row rate ($ROW_CALLS calls)"
mkdir -p "$SCRATCH/rate"
row_rate "$B/kestrow_bench" rate "$B/kestrow.so" "$SCRATCH/rate" "$ROW_CALLS" "$RUNS"
rm -rf "$SCRATCH/rate"
LINUX_ROW_RATE=("${R_KRATE[@]}")
MED=$(median "${R_RATIO[@]}")
# The row's formatting alone, two million rows a run.
FORMAT_CALLS=2000000
declare -a F_NS
for run in $(seq "$RUNS"); do
  "$B/kestrow_bench" format "$FORMAT_CALLS" > "$SCRATCH/format.txt" || fail "the format driver failed"
  F_NS+=("$(calc "$(field "$SCRATCH/format.txt" format_cpu) / $FORMAT_CALLS * 1e9")")
done
MED_FORMAT=$(median "${F_NS[@]}")
say ""
say "## 3. Exit module row rate"
say ""
say "$ROW_CALLS calls of \`OrlEvt_ExitActionPre\` with typical records (texts of 20 to 200 bytes) through the loaded module, against a loop that writes the same row bytes, read back from the log, with one write(2) per row."
say ""
say "**kestrow rows/s / raw loop rows/s (processor time): $(printf '%.2f' "$MED") (target at least $TARGET_ROW_RATE_MIN: $(verdict_min "$MED" $TARGET_ROW_RATE_MIN)); the row's formatting alone: $(printf '%.0f' "$MED_FORMAT") ns (target at most $TARGET_FORMAT_NS_MAX: $(verdict_max "$MED_FORMAT" $TARGET_FORMAT_NS_MAX))**"
table_head "figure"
row "ratio kestrow rate / raw loop rate (processor time)" "%.2f" "${R_RATIO[@]}"
row "the row's formatting alone (ns, \`kestrow_bench format $FORMAT_CALLS\`)" "%.0f" "${F_NS[@]}"
row "kestrow rows per second (processor time)" "%.0f" "${R_KRATE[@]}"
row "raw loop rows per second (processor time)" "%.0f" "${R_RRATE[@]}"
row "kestrow processor time (s)" "%.3f" "${R_KCPU[@]}"
row "raw loop processor time (s)" "%.3f" "${R_RCPU[@]}"
row "kestrow wall time (s)" "%.3f" "${R_KWALL[@]}"
row "raw loop wall time (s)" "%.3f" "${R_RWALL[@]}"

# ---------------------------------------------------------------- 4: identifier scan

log "figure 4: identifier scan ($SCAN_SIZE)"
SCAN_DIR="$SCRATCH/scan"; SMALL_SCAN_DIR="$SCRATCH/scan-small"
mkdir -p "$SCAN_DIR" "$SMALL_SCAN_DIR"
"$B/bench_input" rows "$SCAN_SIZE" > "$SCAN_DIR/kestrow.txt" 2> "$SCRATCH/rows.count"
"$B/bench_input" rows 1M > "$SMALL_SCAN_DIR/kestrow.txt" 2> "$SCRATCH/small-rows.count"
SCAN_ROWS=$(awk '{ print $2 }' "$SCRATCH/rows.count")
SMALL_SCAN_ROWS=$(awk '{ print $2 }' "$SCRATCH/small-rows.count")
SCAN_BYTES=$(stat -c %s "$SCAN_DIR/kestrow.txt")
SMALL_SCAN_BYTES=$(stat -c %s "$SMALL_SCAN_DIR/kestrow.txt")
# The identifier of the log's last row.
last_identifier() { tail -c 4096 "$1" | tail -n 1 | cut -f1 | sed 's/^0*//'; }
# One first call over the log in `dir`, which is then cut back to its size.
first_call() {  # dir bytes rows driver...
  local dir="$1" bytes="$2" rows="$3"; shift 3
  "$EXEC" --report "$SCRATCH/first.r" -- "$@" > "$SCRATCH/first.out" 2> "$SCRATCH/first.err" \
    || { cat "$SCRATCH/first.err" >&2; fail "the first-call driver failed"; }
  local got; got=$(last_identifier "$dir/kestrow.txt")
  [ "$got" = $((rows + 1)) ] || fail "the first call wrote row $got after $rows rows"
  truncate -s "$bytes" "$dir/kestrow.txt"
}
declare -a S_KCPU S_KWALL S_WCPU S_WWALL S_RATIO S_RATIO_WALL S_MEM S_SMALL_MEM S_MEM_RATIO LINUX_SCAN_CPU
cat "$SCAN_DIR/kestrow.txt" "$SMALL_SCAN_DIR/kestrow.txt" > /dev/null  # warm in the page cache
for run in $(seq "$RUNS"); do
  "$EXEC" --report "$SCRATCH/wcscan.r" -- wc -l "$SCAN_DIR/kestrow.txt" > /dev/null
  first_call "$SCAN_DIR" "$SCAN_BYTES" "$SCAN_ROWS" "$B/kestrow_bench" first-call "$B/kestrow.so" "$SCAN_DIR"
  S_KCPU+=("$(field "$SCRATCH/first.out" first_call_cpu)"); S_KWALL+=("$(field "$SCRATCH/first.out" first_call_wall)")
  S_MEM+=("$(field "$SCRATCH/first.r" maxrss)")
  S_WCPU+=("$(cpu_of "$SCRATCH/wcscan.r")"); S_WWALL+=("$(field "$SCRATCH/wcscan.r" wall)")
  S_RATIO+=("$(calc "${S_KCPU[-1]} / ${S_WCPU[-1]}")"); S_RATIO_WALL+=("$(calc "${S_KWALL[-1]} / ${S_WWALL[-1]}")")
  first_call "$SMALL_SCAN_DIR" "$SMALL_SCAN_BYTES" "$SMALL_SCAN_ROWS" "$B/kestrow_bench" first-call "$B/kestrow.so" "$SMALL_SCAN_DIR"
  S_SMALL_MEM+=("$(field "$SCRATCH/first.r" maxrss)")
  S_MEM_RATIO+=("$(calc "${S_MEM[-1]} / ${S_SMALL_MEM[-1]}")")
done
LINUX_SCAN_CPU=("${S_KCPU[@]}")
MED=$(median "${S_RATIO[@]}"); MED_MEM=$(median "${S_MEM_RATIO[@]}")
say ""
say "## 4. Identifier scan"
say ""
say "The first call after loading the module over a kestrow.txt of $SCAN_BYTES bytes ($SCAN_ROWS rows), against \`wc -l\` on the same file, both warm in the page cache. Memory: the driver's peak over that file against its peak over a log of $SMALL_SCAN_BYTES bytes."
say ""
say "**first call / wc -l processor time: $(printf '%.2f' "$MED") (target at most $TARGET_SCAN_MAX: $(verdict_max "$MED" $TARGET_SCAN_MAX)); peak memory over $SCAN_SIZE / over 1M: $(printf '%.3f' "$MED_MEM") (target at most $TARGET_SCAN_MEMORY_MAX: $(verdict_max "$MED_MEM" $TARGET_SCAN_MEMORY_MAX))**"
table_head "figure"
row "ratio first call / wc -l (processor time)" "%.2f" "${S_RATIO[@]}"
row "ratio first call / wc -l (wall time)" "%.2f" "${S_RATIO_WALL[@]}"
row "first call processor time (s)" "%.3f" "${S_KCPU[@]}"
row "wc -l processor time (s)" "%.3f" "${S_WCPU[@]}"
row "first call wall time (s)" "%.3f" "${S_KWALL[@]}"
row "wc -l wall time, process start to end (s)" "%.3f" "${S_WWALL[@]}"
row "ratio peak resident, $SCAN_SIZE log / 1M log" "%.3f" "${S_MEM_RATIO[@]}"
row "driver peak resident, $SCAN_SIZE log (KiB)" "%.0f" "${S_MEM[@]}"
row "driver peak resident, 1M log (KiB)" "%.0f" "${S_SMALL_MEM[@]}"

# ---------------------------------------------------------------- 5: the whole road

log "figure 5: the whole road ($ROAD_MESSAGES messages)"
ROAD_INPUT="$SCRATCH/road.txt"
ROAD_DIR="$SCRATCH/road"
mkdir -p "$ROAD_DIR"
"$B/bench_input" road "$ROAD_MESSAGES" > "$ROAD_INPUT" 2> /dev/null
ROAD_BYTES=$(stat -c %s "$ROAD_INPUT")
set_log_dir "$ROAD_DIR"

# One pass along the road; `with_exit` 1 loads kestrow into the event
# manager. Leaves brisko.r, evtmgr.r and, with kestrow, the time of the
# last row in ROAD_LAST_NS.
road_pass() {
  local with_exit="$1" exits=() port="" waited
  [ "$with_exit" = 1 ] && exits=(--exit "$B/kestrow.so")
  rm -f "$ROAD_DIR/kestrow.txt" "$SCRATCH/evtmgr.out"
  "$EXEC" --report "$SCRATCH/evtmgr.r" --pid-file "$SCRATCH/evtmgr.pid" -- \
    "$B/evtmgr" --port 0 "${exits[@]}" > "$SCRATCH/evtmgr.out" 2> "$SCRATCH/evtmgr.err" &
  local watcher=$!
  for waited in $(seq 200); do
    port=$(awk '/^listening on port/ { print $4; exit }' "$SCRATCH/evtmgr.out" 2> /dev/null || true)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || fail "the event manager stand-in did not start: $(cat "$SCRATCH/evtmgr.err")"
  MORWICK_PORT="$port" "$EXEC" --report "$SCRATCH/brisko.r" --stdin-file "$ROAD_INPUT" -- "$B/brisko" \
    > /dev/null 2> "$SCRATCH/brisko.err"
  kill -TERM "$(cat "$SCRATCH/evtmgr.pid")"
  wait "$watcher" || true
  [ "$(wc -l < "$SCRATCH/brisko.err")" -le 22 ] || fail "brisko reported failures on the road: $(tail -3 "$SCRATCH/brisko.err")"
  local shown; shown=$(grep -c '^message' "$SCRATCH/evtmgr.out" || true)
  [ "$shown" = "$ROAD_MESSAGES" ] || fail "the event manager showed $shown messages of $ROAD_MESSAGES"
  if [ "$with_exit" = 1 ]; then
    local rows; rows=$(grep -c -v '^#' "$ROAD_DIR/kestrow.txt" || true)
    [ "$rows" = "$ROAD_MESSAGES" ] || fail "kestrow.txt holds $rows rows of $ROAD_MESSAGES"
    ROAD_LAST_NS=$(stat -c %.9Y "$ROAD_DIR/kestrow.txt" | tr -d .)
  fi
}
declare -a W_RATE W_WALL W_BRISKO W_CLIENT W_EVTMGR W_KESTROW W_TOTAL W_BUSY W_NULL_RATE W_RATIO
for run in $(seq "$HEAVY_RUNS"); do
  road_pass 1
  wall=$(calc "($ROAD_LAST_NS - $(field "$SCRATCH/brisko.r" first_byte_ns)) / 1e9")
  brisko_cpu=$(cpu_of "$SCRATCH/brisko.r"); evtmgr_cpu=$(cpu_of "$SCRATCH/evtmgr.r")
  road_pass 0
  bare_evtmgr_cpu=$(cpu_of "$SCRATCH/evtmgr.r")
  MORWICK_NULL_REPORT="$SCRATCH/null.r" LD_LIBRARY_PATH="$NULL_LIB" \
    "$EXEC" --report "$SCRATCH/nullroad.r" --stdin-file "$ROAD_INPUT" -- "$B/brisko" > /dev/null 2>&1
  null_cpu=$(cpu_of "$SCRATCH/nullroad.r")
  null_wall=$(calc "($(awk '$1 == "last_call_ns" { print $2 }' "$SCRATCH/null.r") - $(field "$SCRATCH/nullroad.r" first_byte_ns)) / 1e9")
  W_WALL+=("$wall"); W_RATE+=("$(calc "$ROAD_MESSAGES / $wall")")
  W_NULL_RATE+=("$(calc "$ROAD_MESSAGES / $null_wall")"); W_RATIO+=("$(calc "${W_RATE[-1]} / ${W_NULL_RATE[-1]}")")
  per() { calc "($1) * 1e6 / $ROAD_MESSAGES"; }
  W_BRISKO+=("$(per "$null_cpu")")
  W_CLIENT+=("$(per "$brisko_cpu - $null_cpu")")
  W_EVTMGR+=("$(per "$bare_evtmgr_cpu")")
  W_KESTROW+=("$(per "$evtmgr_cpu - $bare_evtmgr_cpu")")
  W_TOTAL+=("$(per "$brisko_cpu + $evtmgr_cpu")")
  W_BUSY+=("$(calc "($brisko_cpu + $evtmgr_cpu) / $wall")")
done
MED_TOTAL=$(median "${W_TOTAL[@]}")
share() { calc "100 * $(median "$@") / $MED_TOTAL"; }
say ""
say "## 5. The whole road"
say ""
say "$ROAD_MESSAGES messages ($ROAD_BYTES bytes: a text of 20 to 200 bytes and three short fields each) from \`brisko\` through the client library stand-in (one loopback connection per message) and the event manager stand-in with kestrow into kestrow.txt; wall time from the first byte of input to the last row. Reference: the same input through \`brisko\` with the null client library. Where the time goes, by difference: brisko alone (null client); the client library (brisko on the road minus brisko alone); the event manager stand-in without exit modules; kestrow (the event manager with kestrow minus without). Processor time per message, kernel time of the loopback connections included in each process's system time."
say ""
say "**$(printf '%.0f' "$(median "${W_RATE[@]}")") messages per second along the road (no target yet); road rate / brisko alone: $(printf '%.3f' "$(median "${W_RATIO[@]}")")**"
table_head "figure"
row "ratio road rate / brisko alone rate" "%.3f" "${W_RATIO[@]}"
row "messages per second along the road" "%.0f" "${W_RATE[@]}"
row "messages per second, brisko alone (null client)" "%.0f" "${W_NULL_RATE[@]}"
row "wall time, first byte to last row (s)" "%.3f" "${W_WALL[@]}"
row "processor time per message, all parts (µs)" "%.1f" "${W_TOTAL[@]}"
row "  brisko: input and parsing (µs)" "%.1f" "${W_BRISKO[@]}"
row "  client library: connect, send, wait, close (µs)" "%.1f" "${W_CLIENT[@]}"
row "  event manager stand-in: accept, receive, show, answer (µs)" "%.1f" "${W_EVTMGR[@]}"
row "  kestrow: one row (µs)" "%.1f" "${W_KESTROW[@]}"
row "processors busy (processor time / wall time)" "%.2f" "${W_BUSY[@]}"
say ""
say "Shares of the processor time (medians): brisko $(printf '%.0f' "$(share "${W_BRISKO[@]}")") %, client library $(printf '%.0f' "$(share "${W_CLIENT[@]}")") %, event manager stand-in $(printf '%.0f' "$(share "${W_EVTMGR[@]}")") %, kestrow $(printf '%.0f' "$(share "${W_KESTROW[@]}")") %."
rm -rf "$ROAD_DIR"

# ---------------------------------------------------------------- 6: Windows x86_64 under wine64

if [ "$WINDOWS" = 1 ]; then
  log "figure 6: Windows x86_64 under wine64"
  W="$WIN64/bin"
  WIN_RUN="$SCRATCH/win"
  mkdir -p "$WIN_RUN"
  # Brisko.exe finds the null MORWICK.dll beside it before any other.
  cp "$W/Brisko.exe" "$W/null-morwick/MORWICK.dll" "$WIN_RUN/"
  # One server for all runs, so that its start is no program's cost; the
  # first start in a new prefix also makes the prefix.
  mkdir -p "$WINEPREFIX"
  wineserver -p 2> /dev/null || true
  wine cmd /c exit > /dev/null 2>&1 || true
  touch "$SCRATCH/empty.txt"
  declare -a X_CPU X_START X_NET X_RATIO
  for run in $(seq "$RUNS"); do
    MORWICK_NULL_REPORT="$(winpath "$SCRATCH/winnull.r")" \
      "$EXEC" --report "$SCRATCH/winb.r" --stdin-file "$FIELDS" -- wine "$WIN_RUN/Brisko.exe" > /dev/null 2>&1
    calls=$(awk '$1 == "calls" { print $2 }' "$SCRATCH/winnull.r" | tr -d '\r')
    [ "$calls" = "$FIELD_MESSAGES" ] || fail "Brisko.exe sent $calls messages of $FIELD_MESSAGES"
    MORWICK_NULL_REPORT="" "$EXEC" --report "$SCRATCH/wine0.r" --stdin-file "$SCRATCH/empty.txt" -- \
      wine "$WIN_RUN/Brisko.exe" > /dev/null 2>&1
    X_CPU+=("$(cpu_of "$SCRATCH/winb.r")"); X_START+=("$(cpu_of "$SCRATCH/wine0.r")")
    X_NET+=("$(calc "${X_CPU[-1]} - ${X_START[-1]}")")
    X_RATIO+=("$(calc "${X_NET[-1]} / ${LINUX_BRISKO_CPU[$((run - 1))]}")")
  done
  mkdir -p "$SCRATCH/winrate"
  row_rate wine "$W/kestrow_bench.exe" rate "$(winpath "$W/kestrow.dll")" "$(winpath "$SCRATCH/winrate")" "$ROW_CALLS" "$RUNS"
  rm -rf "$SCRATCH/winrate"
  # The least a row costs beyond its write (the clock read, the formatting),
  # beside what the target leaves for it: the raw loop's row time x (1 / target - 1).
  # Two million calls each, so that the processor time's 10 ms steps under
  # Wine stay under 3 % of what is measured.
  ROW_PART_CALLS=2000000
  declare -a Y_CLOCK Y_FORMAT Y_ROOM
  for run in $(seq "$RUNS"); do
    wine "$W/kestrow_bench.exe" clock "$ROW_PART_CALLS" 2> /dev/null | tr -d '\r' > "$SCRATCH/clock.txt" \
      || fail "the clock driver failed"
    Y_CLOCK+=("$(calc "$(field "$SCRATCH/clock.txt" clock_cpu) / $ROW_PART_CALLS * 1e9")")
    wine "$W/kestrow_bench.exe" format "$ROW_PART_CALLS" 2> /dev/null | tr -d '\r' > "$SCRATCH/format.txt" \
      || fail "the format driver failed"
    Y_FORMAT+=("$(calc "$(field "$SCRATCH/format.txt" format_cpu) / $ROW_PART_CALLS * 1e9")")
    Y_ROOM+=("$(calc "${R_RCPU[$((run - 1))]} / $ROW_CALLS * (1 / $TARGET_WINE_ROW_RATE_MIN - 1) * 1e9")")
  done
  declare -a Y_VS_LINUX
  for i in "${!R_KRATE[@]}"; do Y_VS_LINUX+=("$(calc "${R_KRATE[$i]} / ${LINUX_ROW_RATE[$i]}")"); done
  declare -a Z_CPU Z_WALL Z_VS_LINUX Z_VS_WC
  for run in $(seq "$RUNS"); do
    first_call "$SCAN_DIR" "$SCAN_BYTES" "$SCAN_ROWS" wine "$W/kestrow_bench.exe" first-call \
      "$(winpath "$W/kestrow.dll")" "$(winpath "$SCAN_DIR")"
    tr -d '\r' < "$SCRATCH/first.out" > "$SCRATCH/first.txt"
    Z_CPU+=("$(field "$SCRATCH/first.txt" first_call_cpu)"); Z_WALL+=("$(field "$SCRATCH/first.txt" first_call_wall)")
    Z_VS_LINUX+=("$(calc "${Z_CPU[-1]} / ${LINUX_SCAN_CPU[$((run - 1))]}")")
    Z_VS_WC+=("$(calc "${Z_CPU[-1]} / ${S_WCPU[$((run - 1))]}")")
  done
  say ""
  say "## 6. Windows x86_64 under wine64 (informative: Wine is not Windows)"
  say ""
  say "Figures 1, 3 and 4 for the x86_64 Windows build, run under $(wine --version 2>/dev/null) with the same inputs, as ratios against the Linux build of the same run (run n against the Linux run n). Brisko.exe's processor time is that of its wine process less the processor time of a run on empty input (wine's own start-up); the wine server's work is not counted."
  say ""
  MED_WINE_ROWS=$(median "${R_RATIO[@]}")
  say "**Brisko.exe / brisko processor time: $(printf '%.2f' "$(median "${X_RATIO[@]}")"); kestrow.dll / raw WriteFile loop rows per second: $(printf '%.2f' "$MED_WINE_ROWS") (target at least $TARGET_WINE_ROW_RATE_MIN: $(verdict_min "$MED_WINE_ROWS" $TARGET_WINE_ROW_RATE_MIN)); kestrow.dll / kestrow.so rows per second: $(printf '%.2f' "$(median "${Y_VS_LINUX[@]}")"); first call kestrow.dll / kestrow.so processor time: $(printf '%.2f' "$(median "${Z_VS_LINUX[@]}")")**"
  table_head "figure"
  row "1: ratio Brisko.exe / brisko processor time" "%.2f" "${X_RATIO[@]}"
  row "1: Brisko.exe processor time less start-up (s)" "%.3f" "${X_NET[@]}"
  row "1: Brisko.exe start-up on empty input (s)" "%.3f" "${X_START[@]}"
  row "3: ratio kestrow.dll / kestrow.so rows per second" "%.2f" "${Y_VS_LINUX[@]}"
  row "3: ratio kestrow.dll rate / raw WriteFile loop rate (target at least $TARGET_WINE_ROW_RATE_MIN)" "%.2f" "${R_RATIO[@]}"
  row "3: kestrow.dll rows per second (processor time)" "%.0f" "${R_KRATE[@]}"
  row "3: raw WriteFile loop rows per second (processor time)" "%.0f" "${R_RRATE[@]}"
  row "3: what the target leaves a row beside its WriteFile (ns)" "%.0f" "${Y_ROOM[@]}"
  row "3: the module's clock read, one a row (ns, \`kestrow_bench clock\`)" "%.0f" "${Y_CLOCK[@]}"
  row "3: the row's formatting alone (ns, \`kestrow_bench format\`)" "%.0f" "${Y_FORMAT[@]}"
  row "4: ratio first call kestrow.dll / kestrow.so (processor time)" "%.2f" "${Z_VS_LINUX[@]}"
  row "4: ratio first call kestrow.dll / Linux wc -l (processor time)" "%.2f" "${Z_VS_WC[@]}"
  row "4: first call processor time (s)" "%.3f" "${Z_CPU[@]}"
  row "4: first call wall time (s)" "%.3f" "${Z_WALL[@]}"
fi

# ---------------------------------------------------------------- inner loops

say ""
say "## Inner loops (Google Benchmark)"
say ""
if [ "$MICRO" = 1 ]; then
  log "inner loops: Google Benchmark"
  say "The micro-benchmarks of the submitter's input path and of the identifier scan (over the log of figure 4), $RUNS repetitions each, each twice: \`sse2:0\` with the byte searches a byte at a time, as the i686 product runs on a processor without SSE2, and \`sse2:1\` with SSE2, as it runs on every other processor (chosen at start by CPUID) and as the x86_64 builds always do. The i686 product itself cannot run on this machine; these are the same searches compiled for x86_64."
  say ""
  say '```'
  MICRO_OPTIONS=(--benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true)
  "$B/brisko_parse_bench" "${MICRO_OPTIONS[@]}" 2> /dev/null >> "$RESULTS" || say "(brisko_parse_bench failed)"
  KESTROW_BENCH_FILE="$SCAN_DIR/kestrow.txt" "$B/kestrow_scan_bench" "${MICRO_OPTIONS[@]}" 2> /dev/null >> "$RESULTS" \
    || say "(kestrow_scan_bench failed)"
  say '```'
else
  say "Not run: brisko_parse_bench and kestrow_scan_bench were not built (Google Benchmark missing?); see $LINUX.micro.log."
fi

# ---------------------------------------------------------------- 7: Windows i686 on the emulated machine

# The emulated processor is several times slower than this one, so its
# figures are ratios against the same machine's raw loop, with a tenth of
# the calls.
I686_ROW_CALLS=$((ROW_CALLS / 10))
I686_FORMAT_CALLS=$((FORMAT_CALLS / 10))
if [ "$I686" = 1 ]; then
  log "figure 7: the i686 build's rows on the emulated 32-bit machine"
  I686_JOB="$SCRATCH/i686-job"
  mkdir -p "$I686_JOB/bin"
  cp "$WIN32/bin/kestrow_bench.exe" "$WIN32/bin/kestrow.dll" "$I686_JOB/bin/"
  cat > "$I686_JOB/job.sh" <<JOB
# Inside the emulated machine: the programs from its own disk, in the
# programs lane's Wine prefix.
export WINEPREFIX=/root/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p /var/tmp/bench/rate && cp /job/bin/* /var/tmp/bench/ || exit 1
cd /var/tmp/bench || exit 1
wineserver -p; wine cmd.exe /c exit < /dev/null > /dev/null 2>&1
wine kestrow_bench.exe rate 'Z:\\var\\tmp\\bench\\kestrow.dll' 'Z:\\var\\tmp\\bench\\rate' $I686_ROW_CALLS $RUNS > /job/out/rate.txt 2> /job/out/rate.err || exit 1
for run in \$(seq $RUNS); do
  wine kestrow_bench.exe format $I686_FORMAT_CALLS > /job/out/format-\$run.txt 2> /dev/null || exit 1
done
wineserver -k
JOB
  bash "$REPO/tests/i686/machine.sh" run "$I686_JOB" > "$SCRATCH/i686.log" 2>&1 ||
    { tail -40 "$SCRATCH/i686.log" >&2; fail "the emulated machine's run failed (its console: $SCRATCH/i686.log)"; }
  declare -a V_RATIO V_FORMAT V_RAW V_FORMAT_VS_RAW
  tr -d '\r' < "$I686_JOB/out/rate.txt" > "$SCRATCH/i686-rate.txt"
  while read -r line; do
    echo "$line" > "$SCRATCH/rate.line"
    [ "$(field "$SCRATCH/rate.line" rows)" = "$I686_ROW_CALLS" ] || fail "the i686 row-rate driver logged too few rows"
    V_RATIO+=("$(calc "$(field "$SCRATCH/rate.line" raw_cpu) / $(field "$SCRATCH/rate.line" kestrow_cpu)")")
    V_RAW+=("$(calc "$(field "$SCRATCH/rate.line" raw_cpu) / $I686_ROW_CALLS * 1e9")")
  done < "$SCRATCH/i686-rate.txt"
  for run in $(seq "$RUNS"); do
    tr -d '\r' < "$I686_JOB/out/format-$run.txt" > "$SCRATCH/format.txt"
    V_FORMAT+=("$(calc "$(field "$SCRATCH/format.txt" format_cpu) / $I686_FORMAT_CALLS * 1e9")")
    V_FORMAT_VS_RAW+=("$(calc "${V_FORMAT[-1]} / ${V_RAW[$((run - 1))]}")")
  done
  say ""
  say "## 7. Windows i686 on the emulated 32-bit machine (informative: the emulator's speed is not a processor's)"
  say ""
  say "Figure 3 for the i686 build (the product), $I686_ROW_CALLS calls and $I686_FORMAT_CALLS rows formatted a run, under the 32-bit Wine of the emulated machine (tests/i686, qemu-system-i386 without acceleration). Its times are the emulator's, so the figures that count are ratios against the same machine's raw WriteFile loop."
  say ""
  say "**kestrow.dll / raw WriteFile loop rows per second: $(printf '%.2f' "$(median "${V_RATIO[@]}")"); a row's formatting / a raw loop's row: $(printf '%.2f' "$(median "${V_FORMAT_VS_RAW[@]}")")**"
  table_head "figure"
  row "ratio kestrow.dll / raw loop rows per second (raw time / kestrow time)" "%.2f" "${V_RATIO[@]}"
  row "ratio formatting / raw loop, per row" "%.2f" "${V_FORMAT_VS_RAW[@]}"
  row "formatting per row (ns, emulated)" "%.0f" "${V_FORMAT[@]}"
  row "raw loop per row (ns, emulated)" "%.0f" "${V_RAW[@]}"
fi

# ---------------------------------------------------------------- commands

say ""
say "## Commands"
say ""
say "The suite ran for $(( $(date +%s) - STARTED )) s after the builds; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg). Programs are in $LINUX/bin (and $WIN64/bin); <scratch> is a temporary directory, removed at the end."
say ""
say '```'
say "cmake -S . -B $LINUX -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build $LINUX -j2 --target $LINUX_TARGETS"
[ "$WINDOWS" = 1 ] && say "cmake -S . -B $WIN64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release && cmake --build $WIN64 -j2 --target $WIN64_TARGETS"
say "# 1"
say "bench_input fields $THROUGHPUT_INPUT > <scratch>/fields.txt"
say "bench_exec --report wc.r --stdin-file <scratch>/fields.txt -- wc -l"
say "bench_exec --report floor.r --stdin-file <scratch>/fields.txt -- line_floor"
say "MORWICK_NULL_REPORT=null.r LD_LIBRARY_PATH=bin/null-morwick bench_exec --report brisko.r --stdin-file <scratch>/fields.txt -- brisko"
say "# 2"
say "bench_input fields|value <size> | MORWICK_NULL_REPORT=memnull.r LD_LIBRARY_PATH=bin/null-morwick bench_exec --report mem.r -- brisko"
say "# 3"
say "kestrow_bench rate kestrow.so <scratch>/rate $ROW_CALLS $RUNS; kestrow_bench format $FORMAT_CALLS   # $RUNS times"
say "# 4"
say "bench_input rows $SCAN_SIZE > <scratch>/scan/kestrow.txt; cat <scratch>/scan/kestrow.txt > /dev/null"
say "bench_exec --report wcscan.r -- wc -l <scratch>/scan/kestrow.txt"
say "bench_exec --report first.r -- kestrow_bench first-call kestrow.so <scratch>/scan   # the driver sets LogDir"
say "# 5"
say "bench_input road $ROAD_MESSAGES > <scratch>/road.txt"
say "KESTROW_REGISTRY_ROOT=<scratch>/registry (LogDir: <scratch>/road)"
say "bench_exec --report evtmgr.r --pid-file evtmgr.pid -- evtmgr --port 0 [--exit kestrow.so] &"
say "MORWICK_PORT=<port> bench_exec --report brisko.r --stdin-file <scratch>/road.txt -- brisko"
say "MORWICK_NULL_REPORT=null.r LD_LIBRARY_PATH=bin/null-morwick bench_exec --report nullroad.r --stdin-file <scratch>/road.txt -- brisko"
if [ "$WINDOWS" = 1 ]; then
  say "# 6 (WINEPREFIX=$WINEPREFIX WINEDEBUG=-all; Brisko.exe copied beside the null MORWICK.dll)"
  say "bench_exec --report winb.r --stdin-file <scratch>/fields.txt -- wine Brisko.exe"
  say "bench_exec --report wine0.r --stdin-file <empty file> -- wine Brisko.exe"
  say "wine kestrow_bench.exe rate kestrow.dll <scratch>/winrate $ROW_CALLS $RUNS"
  say "wine kestrow_bench.exe clock $ROW_PART_CALLS; wine kestrow_bench.exe format $ROW_PART_CALLS   # $RUNS times each"
  say "bench_exec --report first.r -- wine kestrow_bench.exe first-call kestrow.dll <scratch>/scan"
fi
if [ "$I686" = 1 ]; then
  say "# 7 (i686 build $WIN32; inside the emulated machine, WINEPREFIX=/root/prefix)"
  say "cmake -S . -B $WIN32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release && cmake --build $WIN32 -j2 --target $WIN32_TARGETS"
  say "bash tests/i686/machine.sh run <job>   # the job:"
  say "wine kestrow_bench.exe rate kestrow.dll <machine>/rate $I686_ROW_CALLS $RUNS; wine kestrow_bench.exe format $I686_FORMAT_CALLS   # $RUNS times"
fi
if [ "$MICRO" = 1 ]; then
  say "# inner loops"
  say "brisko_parse_bench ${MICRO_OPTIONS[*]}"
  say "KESTROW_BENCH_FILE=<scratch>/scan/kestrow.txt kestrow_scan_bench ${MICRO_OPTIONS[*]}"
fi
say '```'

# The dated sections written by hand below the marker line are kept.
KEPT_MARKER='<!-- The sections below are written by hand, each with its date or revision; bench/run.sh keeps them. -->'
if [ -e "$OUTPUT" ]; then
  awk -v marker="$KEPT_MARKER" '$0 == marker { kept = 1 } kept { print }' "$OUTPUT" > "$SCRATCH/kept.md"
  [ -s "$SCRATCH/kept.md" ] && { echo; cat "$SCRATCH/kept.md"; } >> "$RESULTS"
fi
cp "$RESULTS" "$OUTPUT"
cat "$RESULTS"
log "results written to $OUTPUT"
