#!/bin/bash
# Cross-builds the Direct3D 12 back end for Windows with mingw-w64 in its own
# build folder (BUILD_DIR, default build-mingw); warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-mingw}
cmake -S lib/graphics-api/d3d12 -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake --build "$BUILD_DIR" -j"${JOBS:-6}"
