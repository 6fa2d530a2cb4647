#!/bin/bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers), replays every kept regression input and the seed corpus, then
# fuzzes each target for a bounded time. New inputs go to a scratch copy of
# the corpus, never into the repository. Exits non-zero on any crash, leak,
# sanitizer report or failed check.
#
#   tools/fuzz.sh [target...]      all targets when none is named
#
# Environment:
#   FUZZ_SECONDS    time per target (default 60; 0 replays only)
#   FUZZ_BUILD_DIR  build directory (default build/fuzz)
#   FUZZ_JOBS       build jobs, and targets fuzzed at the same time (default
#                   2: on two processors each target has one to itself, so
#                   it runs as many inputs as it would alone)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
jobs=${FUZZ_JOBS:-2}
all_targets=(parser id_scan config_value row_writer)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

# Longest input per target: the parser needs room for values beyond their
# 20478-byte limit; the others need far less.
max_len() {
  case $1 in
    parser) echo 49152 ;;
    id_scan) echo 8192 ;;
    config_value) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DBRISKO_BUILD_TESTS=OFF -DBRISKO_BUILD_FUZZERS=ON >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build "$build" -j"$jobs" --target "${build_targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

work=$build/runs
rm -rf "$work"
mkdir -p "$work"

# Replays every kept input of target $1, then fuzzes it; its summary line
# goes to $work/$1.summary, what it found to standard output.
run_target() {
  local t=$1
  local fuzzer=$build/bin/fuzz_$t
  local corpus=$root/fuzz/corpus/$t
  local regressions=$root/fuzz/regressions/$t
  local log=$work/$t.log
  local kept=()

  # Every kept input, one run each: a regression comes back as a failure here.
  mapfile -t kept < <(find "$regressions" "$corpus" -type f ! -name 'README*' 2>/dev/null | sort)
  if [ ${#kept[@]} -gt 0 ] && ! "$fuzzer" -rss_limit_mb=2048 "${kept[@]}" >"$work/$t.replay.log" 2>&1; then
    echo "== $t: a kept input fails (log: $work/$t.replay.log)"
    tail -n 40 "$work/$t.replay.log"
    echo "$t: FAILED on replay of ${#kept[@]} kept inputs" >"$work/$t.summary"
    return 1
  fi
  if [ "$seconds" -eq 0 ]; then
    echo "$t: ${#kept[@]} kept inputs replayed" >"$work/$t.summary"
    return 0
  fi

  local scratch=$work/$t.corpus
  local artifacts=$work/$t.artifacts
  mkdir -p "$scratch" "$artifacts"
  local seeds=() dir
  for dir in "$corpus" "$regressions"; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  local status=0
  "$fuzzer" "$scratch" "${seeds[@]}" \
    -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
  local runs took start_cov end_cov end_ft new_inputs line
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  took=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  start_cov=$(sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' "$log" | head -n1)
  end_cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | grep -o '[0-9]*' || true)
  end_ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n1 | grep -o '[0-9]*' || true)
  new_inputs=$(find "$scratch" -type f | wc -l)
  line="$t: ${runs:-?} runs in ${seconds} s (${took:-?}/s), coverage ${start_cov:-?} -> ${end_cov:-?} edges, ${end_ft:-?} features, ${new_inputs} new inputs"
  if [ "$status" -ne 0 ]; then
    echo "== $t: finding (log: $log, input under $artifacts/)"
    grep -E 'ERROR|SUMMARY|fuzz check failed|runtime error|Test unit written' "$log" | head -n 20 || true
    line="$line; FAILED (exit $status)"
  fi
  echo "$line" >"$work/$t.summary"
  return "$status"
}

# The targets, FUZZ_JOBS at a time; each one's report comes out whole.
failed=0
declare -A running=()  # process id -> target
finish_one() {
  local pid t
  wait -n -p pid "${!running[@]}" || failed=1
  t=${running[$pid]}
  unset "running[$pid]"
  cat "$work/$t.out"
}
for t in "${targets[@]}"; do
  [ ${#running[@]} -lt "$jobs" ] || finish_one
  run_target "$t" >"$work/$t.out" 2>&1 &
  running[$!]=$t
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done

echo "== fuzz summary"
for t in "${targets[@]}"; do
  cat "$work/$t.summary" 2>/dev/null || { echo "$t: no summary"; failed=1; }
done
exit $failed
