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
#   FUZZ_JOBS       build jobs (default 2)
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
failed=0
summary=()
for t in "${targets[@]}"; do
  fuzzer=$build/bin/fuzz_$t
  corpus=$root/fuzz/corpus/$t
  regressions=$root/fuzz/regressions/$t
  log=$work/$t.log

  # Every kept input, one run each: a regression comes back as a failure here.
  mapfile -t kept < <(find "$regressions" "$corpus" -type f ! -name 'README*' 2>/dev/null | sort)
  if [ ${#kept[@]} -gt 0 ] && ! "$fuzzer" -rss_limit_mb=2048 "${kept[@]}" >"$work/$t.replay.log" 2>&1; then
    echo "== $t: a kept input fails (log: $work/$t.replay.log)"
    tail -n 40 "$work/$t.replay.log"
    summary+=("$t: FAILED on replay of ${#kept[@]} kept inputs")
    failed=1
    continue
  fi
  if [ "$seconds" -eq 0 ]; then
    summary+=("$t: ${#kept[@]} kept inputs replayed")
    continue
  fi

  scratch=$work/$t.corpus
  artifacts=$work/$t.artifacts
  mkdir -p "$scratch" "$artifacts"
  seeds=()
  for dir in "$corpus" "$regressions"; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  status=0
  "$fuzzer" "$scratch" "${seeds[@]}" \
    -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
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
    failed=1
  fi
  summary+=("$line")
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
exit $failed
