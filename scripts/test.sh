#!/usr/bin/env bash
# The test command. Stage by stage:
#   1. Windows: the Windows-only code compiled for Windows (MinGW-w64, syntax
#      only, with the Release build's flags and what MSVC's headers define);
#   2. Release: everything built, every test run under Xvfb;
#   3. AddressSanitizer + UndefinedBehaviorSanitizer: the tests labelled asan;
#   4. ThreadSanitizer: the tests labelled tsan;
#   5. libFuzzer: the state-blob and settings-file fuzz targets (clang) for a
#      bounded time each.
# A stage fails the run when it cannot build, when a test fails or a
# sanitizer reports, and when it runs no test at all.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh

jobs=${DORLA_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$root"
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"

stage() # title
{
    printf '== %s (at %dm%02ds)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60))
}

configure() # build dir, extra cmake args...
{
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" > "$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; exit 1; }
}

run_tests() # build dir, ctest args... (under Xvfb; no test found is a failure)
{
    local dir=$1
    shift
    (cd "$dir" && xvfb-run -a -s "-screen 0 1920x1080x24" \
        ctest --output-on-failure --no-tests=error -j"$jobs" "$@")
}

build_and_test() # build dir, target, test label
{
    cmake --build "$1" -j"$jobs" --target "$2"
    run_tests "$1" -L "$3"
}

mkdir -p build

stage "Windows compile check"
configure build/release
tests/windows/check_windows_build.sh build/release

stage "Release build and all tests"
cmake --build build/release -j"$jobs"
run_tests build/release

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
configure build/asan -DDORLA_SANITIZE=address -DDORLA_BENCH=OFF
build_and_test build/asan dorla_asan_tests asan

stage "ThreadSanitizer"
configure build/tsan -DDORLA_SANITIZE=thread -DDORLA_BENCH=OFF
build_and_test build/tsan dorla_tsan_tests tsan

stage "libFuzzer: state blob and settings file (clang, ASan+UBSan)"
# Each target runs for a bounded time from the seed corpus (a working copy
# in the build folder keeps what it learns); a crash, hang, leak or broken
# property stops it with a non-zero status and a reproducer under
# build/fuzz/findings/.
configure build/fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DDORLA_FUZZ=ON
cmake --build build/fuzz -j"$jobs" --target dorla_state_blob_fuzzer dorla_settings_file_fuzzer
mkdir -p build/fuzz/findings
for input in state_blob settings_file; do
    mkdir -p "build/fuzz/corpus/$input"
    "build/fuzz/tests/fuzz/dorla_${input}_fuzzer" -max_total_time="${DORLA_FUZZ_SECONDS:-60}" -timeout=10 \
        -rss_limit_mb=4096 -dict=tests/fuzz/dorla.dict -artifact_prefix="build/fuzz/findings/$input-" \
        -print_final_stats=1 "build/fuzz/corpus/$input" "tests/fuzz/corpus/$input"
done

stage "all tests passed"
