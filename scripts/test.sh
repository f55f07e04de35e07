#!/usr/bin/env bash
# Installs what the build needs, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the test suite. Extra arguments go to
# ctest, e.g. `scripts/test.sh -R Harness` or `scripts/test.sh -L translator`.
# Without arguments it then runs the whole suite in a plain RelWithDebInfo
# build (scripts/test-rel.sh; SKIP_REL=1 leaves it out), the tests labelled
# `tsan` under ThreadSanitizer (scripts/test-tsan.sh; SKIP_TSAN=1 leaves them
# out), and each fuzz target for a short while (scripts/fuzz-smoke.sh;
# SKIP_FUZZ=1 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAVLEN_SANITIZE=ON >/dev/null
cmake --build "$build"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp ${LSAN_OPTIONS:-}"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$PWD/$build/xdg-runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@")
# The whole suite again in the plain RelWithDebInfo build users make, in its
# own build folder. Skipped when the caller picked tests with arguments.
if [ $# -eq 0 ] && [ "${SKIP_REL:-0}" != 1 ]; then
  ./scripts/test-rel.sh
fi
# The concurrency tests again under ThreadSanitizer, in their own build folder.
# Skipped when the caller picked tests with arguments.
if [ $# -eq 0 ] && [ "${SKIP_TSAN:-0}" != 1 ]; then
  ./scripts/test-tsan.sh
fi
# The Direct3D 12 back end cross-built for Windows, in its own build folder.
if [ $# -eq 0 ] && [ "${SKIP_D3D12:-0}" != 1 ]; then
  BUILD_DIR=build-mingw ./scripts/build-d3d12.sh
fi
# A short run of every fuzz target, in its own clang build folder.
if [ $# -eq 0 ] && [ "${SKIP_FUZZ:-0}" != 1 ]; then
  ./scripts/fuzz-smoke.sh
fi
