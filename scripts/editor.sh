#!/usr/bin/env bash
# Builds zelvanvesk (release with debug information) and starts the editor.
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

if [ ! -x "$build/app/zelvanvesk" ]; then
  echo "Built everything in $build (libveskcore.so). The editor program is not part of this version yet."
  exit 0
fi
exec "$build/app/zelvanvesk" "$@"
