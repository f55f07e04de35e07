#!/bin/bash
# Cross-builds the Direct3D 12 back end for Windows with mingw-w64 in its own
# build folder (BUILD_DIR, default build-mingw), with the probe the tests run
# under Wine (build-mingw/d3d12_probe.exe); warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-mingw}
cmake -S tests/reference/d3d12_probe -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build "$BUILD_DIR" -j"${JOBS:-6}"
