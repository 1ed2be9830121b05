#!/usr/bin/env bash
# Compiles the Windows-only branches of the shipped code for 64-bit Windows.
# Every source under engine/, processor/ and ui/ that tests JUCE_WINDOWS or
# _WIN32 goes through MinGW-w64's g++ in syntax-only mode, with the flags that
# the given configured build uses for it (windows_flags.py), against the
# installed JUCE headers. The headers in include/ make the C++ library and
# windows.h look as they do under MSVC and the Windows SDK.
# Usage: check_windows_build.sh <configured build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: check_windows_build.sh <configured build folder>}" && pwd)
compiler=x86_64-w64-mingw32-g++-posix

fail()
{
    echo "windows check: $*" >&2
    exit 1
}

command -v "$compiler" > /dev/null \
    || fail "$compiler not found; install g++-mingw-w64-x86-64-posix (scripts/setup.sh does)"
[ -f "$build/compile_commands.json" ] || fail "no compile_commands.json in $build; configure it first"

msvc_view=(-fsyntax-only -I"$here/include" -include "$here/include/msvc_stdlib.h")

# The check first shows that it still sees what MSVC sees: this line compiles
# with MinGW's own headers but not under the SDK's min and max macros.
canary='#include <limits>
#include <windows.h>
float largest() { return std::numeric_limits<float>::max(); }'
if "$compiler" "${msvc_view[@]}" -x c++ - <<< "$canary" 2> /dev/null; then
    fail "include/ no longer brings windows.h's min and max macros in; the check would miss them"
fi

cd "$root"
mapfile -t sources < <(grep -rlwE 'JUCE_WINDOWS|_WIN32' --include='*.cpp' --include='*.h' engine processor ui | sort)
# The shipped code makes one system call of its own on Windows; finding no
# Windows branch at all means it moved out of sight of this check.
[ ${#sources[@]} -gt 0 ] || fail "no source under engine/, processor/ or ui/ has a Windows branch"

failed=0
for source in "${sources[@]}"; do
    mapfile -t flags < <(/usr/bin/python3 "$here/windows_flags.py" "$build/compile_commands.json" "$source")
    [ ${#flags[@]} -gt 0 ] || fail "no compile flags for $source"
    # A header is compiled as the only include of an empty source, as a
    # source of ours would take it.
    unit=("$source")
    [[ $source == *.h ]] && unit=(-include "$source" -x c++ /dev/null)
    if "$compiler" "${msvc_view[@]}" "${flags[@]}" "${unit[@]}"; then
        echo "windows check: $source compiles"
    else
        echo "windows check: $source does not compile for Windows" >&2
        failed=1
    fi
done
exit $failed
