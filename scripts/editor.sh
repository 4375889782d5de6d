#!/usr/bin/env bash
# Builds zelvanvesk (release with debug information) and opens the editor's main window.
# Arguments go to the program (a project file to open, -no-splash, -help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

build=${VESK_BUILD_DIR:-$root/build}
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCHMARKS=OFF)
if command -v ccache >/dev/null 2>&1; then
  cmake_args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" "${cmake_args[@]}"
fi
cmake --build "$build" -j "$(nproc)"

# The build folder is the program's installation: its font textures are in data/textures.
program="$build/bin/linux-x86-64/zelvanvesk"
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display is set (DISPLAY): the editor needs one." >&2
  exit 1
fi
exec "$program" "$@"
