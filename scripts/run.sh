#!/usr/bin/env bash
# Builds both deliverables, installs dorla.vst3 where Linux hosts look for
# VST3 modules (~/.vst3), prints the engine's speed, and starts the standalone
# program. Without a display it says where the program is and exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh

export CCACHE_BASEDIR="$root"
mkdir -p build
cmake -S "$root" -B build/release -DCMAKE_BUILD_TYPE=Release > build/release.configure.log 2>&1 \
    || { cat build/release.configure.log; exit 1; }
cmake --build build/release -j"$(nproc)"

artefacts=build/release/processor/dorla_artefacts/Release
if [ -d "$artefacts/VST3/dorla.vst3" ]; then
    mkdir -p "$HOME/.vst3"
    rm -rf "$HOME/.vst3/dorla.vst3"
    cp -R "$artefacts/VST3/dorla.vst3" "$HOME/.vst3/"
    echo "installed $HOME/.vst3/dorla.vst3"
fi

if [ -x build/release/bench/dorla_engine_bench ]; then
    build/release/bench/dorla_engine_bench --benchmark_min_time=0.2
fi

program="$root/$artefacts/Standalone/dorla"
if [ -x "$program" ]; then
    if [ -n "${DISPLAY:-}" ]; then
        exec "$program"
    fi
    echo "No display: the standalone program is at $program"
fi
