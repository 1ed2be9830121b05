#!/usr/bin/env bash
# Builds and runs every test: the Release build of everything (GUI tests under
# Xvfb), the engine and processor tests again under AddressSanitizer +
# UndefinedBehaviorSanitizer, and the concurrency tests under ThreadSanitizer.
# Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh

jobs=$(nproc)
export CCACHE_BASEDIR="$root"
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"

configure() # dir, extra cmake args...
{
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" > "$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; exit 1; }
}

mkdir -p build

echo "== Release build and all tests"
configure build/release
cmake --build build/release -j"$jobs"
(cd build/release && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j"$jobs")

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build/asan -DDORLA_SANITIZE=address -DDORLA_BENCH=OFF
cmake --build build/asan -j"$jobs" --target dorla_asan_tests
(cd build/asan && xvfb-run -a ctest --output-on-failure -j"$jobs" -L asan)

echo "== ThreadSanitizer"
configure build/tsan -DDORLA_SANITIZE=thread -DDORLA_BENCH=OFF
if cmake --build build/tsan -j"$jobs" --target dorla_tsan_tests; then
    if ctest --test-dir build/tsan -N -L tsan | grep -q "Total Tests: [1-9]"; then
        (cd build/tsan && xvfb-run -a ctest --output-on-failure -j"$jobs" -L tsan)
    fi
fi
echo "== libFuzzer: state blob and settings file (clang, ASan+UBSan)"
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
echo "== all tests passed"
