#!/usr/bin/env bash
# Builds everything as users build it (RelWithDebInfo, no sanitizer) in its own
# build folder and runs the whole test suite there: address reuse, timing and
# uninitialised memory differ from the sanitizer build. Extra arguments go to
# ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${REL_BUILD_DIR:-build-rel}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAVLEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$PWD/$build/xdg-runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
