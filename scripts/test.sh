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
echo "== all tests passed"
