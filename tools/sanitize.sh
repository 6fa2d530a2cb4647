#!/bin/bash
# The test suites built with sanitizers (Linux):
#   asan  AddressSanitizer with leak detection and UndefinedBehaviorSanitizer
#         (clang), every test suite;
#   tsan  ThreadSanitizer (gcc), the suites that run threads: the supervisor
#         and shared-input unit tests, the client library and exit-module
#         tests that start threads, and the black-box runs of the real brisko
#         with its worker hand-over and restarts.
# The programs that the tests start (brisko, evtmgr with kestrow loaded, the
# fault hosts) are sanitizer builds too. Every report, from a test program or
# from one of its children, goes to a file of its own in the report folder;
# any such file fails the run, even when the test that caused it passed.
#
#   tools/sanitize.sh [asan|tsan]...      (both when none is named)
#
# Environment: SANITIZE_BUILD_ROOT (default build/, giving build/asan and
# build/tsan as the presets name them), SANITIZE_JOBS (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build_root=${SANITIZE_BUILD_ROOT:-$source_dir/build}
jobs=${SANITIZE_JOBS:-2}
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

# The suites that exercise threads, for ThreadSanitizer (ctest names).
tsan_suites='^(brisko_unit_tests|road_tests|brisko_fault_tests|standins_morwick_test|kestrow_load_test)$'

# Left out under AddressSanitizer, each with its reason:
# - load_tests (label `load`): a million messages along the whole road; it
#   takes minutes in the normal build and several times that instrumented,
#   far beyond this run's budget. It goes through the same code as the road
#   and fault runs, which do run here.
# - kestrow_linux_exports: reads the module's export table with nm; no
#   instrumented code runs.
# - brisko_fault_matrix (label `fault_matrix`): some 900 runs of Brisko,
#   each with one fault; instrumented, they would take this run's whole
#   budget. Its paths (the ends for a read error, for memory that ran out,
#   for a hung step) are those that the fault and road suites run here.
asan_exclude_labels='^(load|fault_matrix)$'
asan_exclude_tests='^kestrow_linux_exports$'

report_root="$build_root/sanitizer-reports"

export_options() {
    local kind=$1 reports=$2
    # verify_asan_link_order=0: the restart runs preload the tests' clock
    # library (tests/support/fast_clock.cpp) ahead of the sanitizer runtime.
    # It takes over only clock and sleep calls, which the runtime does not
    # check; allocation, strings and threads still reach its interceptors.
    # The report paths in quotes: the runtimes split their options at
    # spaces and colons, which a checkout's path may hold.
    export ASAN_OPTIONS="log_path=\"$reports/asan\":detect_leaks=1:verify_asan_link_order=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    export UBSAN_OPTIONS="log_path=\"$reports/ubsan\":print_stacktrace=1:halt_on_error=1"
    # atexit_sleep_ms=0: the runtime otherwise pauses a second at the exit of
    # a program with threads still running, as brisko's watchdog always is,
    # and the tests hold the end of brisko to its poll periods.
    export TSAN_OPTIONS="log_path=\"$reports/tsan\":halt_on_error=1:second_deadlock_stack=1:atexit_sleep_ms=0"
    [ "$kind" = asan ] || unset ASAN_OPTIONS UBSAN_OPTIONS
    [ "$kind" = tsan ] || unset TSAN_OPTIONS
    # ThreadSanitizer runs a background thread of its own in every program;
    # tests that count a program's threads allow for this many more.
    export BRISKO_TEST_SANITIZER_THREADS=0
    [ "$kind" = tsan ] && BRISKO_TEST_SANITIZER_THREADS=1
    return 0
}

# A deliberate fault in a child program started the way the restart runs
# start brisko (the tests' clock library preloaded) must leave a report
# file: proves that the options above reach children and that their reports
# are seen.
check_reports_are_caught() {
    local kind=$1 build_dir=$2 reports=$3
    local probe_dir="$build_dir/sanitizer-probe"
    mkdir -p "$probe_dir"
    cat >"$probe_dir/probe.cpp" <<'EOF'
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
static int counter;
static void *bump(void *) { ++counter; return nullptr; }
static void *volatile kept;
int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "race") == 0) {
        pthread_t a, b;
        pthread_create(&a, nullptr, bump, nullptr);
        pthread_create(&b, nullptr, bump, nullptr);
        pthread_join(a, nullptr);
        pthread_join(b, nullptr);
    } else if (argc > 1 && strcmp(argv[1], "overflow") == 0) {
        volatile int big = 0x7fffffff;
        return big + argc;
    } else {
        kept = malloc(64);
        kept = nullptr;
    }
    return 0;
}
EOF
    local cxx flags link_flags
    cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
    flags=$(sed -n 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
    link_flags=$(sed -n 's/^CMAKE_EXE_LINKER_FLAGS:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
    # shellcheck disable=SC2086
    "$cxx" $flags $link_flags -pthread "$probe_dir/probe.cpp" -o "$probe_dir/probe"
    local faults=(leak overflow)
    [ "$kind" = tsan ] && faults=(race)
    # The dynamic loader splits LD_PRELOAD at spaces and colons: a copy of
    # the clock library in a folder whose path holds neither.
    local preload_dir
    preload_dir=$(mktemp -d /tmp/brisko-clock-XXXXXX)
    cp "$build_dir/bin/libbrisko_fast_clock.so" "$preload_dir/"
    local fault
    for fault in "${faults[@]}"; do
        rm -rf "$reports" && mkdir -p "$reports"
        LD_PRELOAD="$preload_dir/libbrisko_fast_clock.so" FAST_CLOCK_RATE=1000 \
            "$probe_dir/probe" "$fault" >/dev/null 2>&1 || true
        if [ -z "$(ls -A "$reports")" ]; then
            echo "sanitize.sh: a deliberate $fault in a child left no $kind report; the options do not work" >&2
            rm -rf "$preload_dir"
            return 1
        fi
    done
    rm -rf "$preload_dir"
    rm -rf "$reports" && mkdir -p "$reports"
}

# The build outputs that the selected tests run or name (programs, modules),
# as Ninja targets: only these and what they depend on get built. Read from
# the test files that configuring wrote, since before the build ctest cannot
# resolve a program that does not exist yet.
files_run_by_tests() {
    local build_dir=$1
    shift
    ctest --test-dir "$build_dir" --show-only=json-v1 "$@" | python3 -c '
import json, os, re, sys
build = os.path.realpath(sys.argv[1])
selected = {test["name"] for test in json.load(sys.stdin)["tests"]}
outputs = []
for folder, _, files in os.walk(build):
    if "CTestTestfile.cmake" not in files:
        continue
    with open(os.path.join(folder, "CTestTestfile.cmake")) as test_file:
        for name, words in re.findall(r"^add_test\(\[=\[(.+?)\]=\] (.*)\)$", test_file.read(), re.M):
            if name not in selected:
                continue
            for word in re.findall(r"\"([^\"]*)\"", words):
                path = os.path.realpath(word)
                # A folder that a test is given (where the programs are) is no target.
                if os.path.isdir(path) or path == os.path.join(build, "bin"):
                    continue
                if path.startswith(build + os.sep) and path not in outputs:
                    outputs.append(path)
                    print(os.path.relpath(path, build))
' "$build_dir"
}

run_kind() {
    local kind=$1
    local build_dir="$build_root/$kind" reports="$report_root/$kind"
    local started=$SECONDS
    echo "== $kind: configure and build ($build_dir)"
    cmake --preset "$kind" -B "$build_dir" >/dev/null
    local selection=()
    if [ "$kind" = tsan ]; then
        selection=(-R "$tsan_suites")
    else
        selection=(-LE "$asan_exclude_labels" -E "$asan_exclude_tests")
    fi
    local targets=()
    mapfile -t targets < <(files_run_by_tests "$build_dir" "${selection[@]}")
    cmake --build "$build_dir" -j"$jobs" --target "${targets[@]}"
    local built=$SECONDS
    echo "== $kind: built in $((built - started)) s"

    export_options "$kind" "$reports"
    check_reports_are_caught "$kind" "$build_dir" "$reports" || return 1

    local status=0
    ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure "${selection[@]}" || status=$?
    echo "== $kind: tests ran in $((SECONDS - built)) s"

    if [ -n "$(ls -A "$reports")" ]; then
        echo "== $kind: sanitizer reports (from the tests or from programs they started):" >&2
        local report
        for report in "$reports"/*; do
            echo "--- $report" >&2
            cat "$report" >&2
        done
        status=1
    fi
    return "$status"
}

failed=()
for kind in "${kinds[@]}"; do
    case "$kind" in
        asan | tsan) run_kind "$kind" || failed+=("$kind") ;;
        *) echo "usage: $0 [asan|tsan]..." >&2; exit 2 ;;
    esac
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "sanitizer runs failed: ${failed[*]}" >&2
    exit 1
fi
echo "sanitizer runs clean: ${kinds[*]}"
