#!/usr/bin/env bash
# Installs every build and test dependency that is missing, from Debian's
# packages only. Safe to run again: it installs nothing when all is there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source
    libpng-dev zlib1g-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
    libfreetype-dev libfontconfig1-dev libasound2-dev libjack-jackd2-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libexpat1-dev clang-14 libclang-rt-14-dev
    xvfb xauth x11-utils imagemagick jackd2 sndfile-tools
    g++-mingw-w64-x86-64-posix
    python3-cairo python3-numpy fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
