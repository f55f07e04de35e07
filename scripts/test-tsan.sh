#!/usr/bin/env bash
# Builds the tests labelled `tsan` with ThreadSanitizer in their own build
# folder and runs them. Only those targets are built, so this stays cheap.
# Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAVLEN_TSAN=ON -DMAVLEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target tsan_tests
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$PWD/$build/xdg-runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Reports from the sanitizer fail the run; the Vulkan driver and loader are
# not instrumented, so only our own code is checked.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
cd "$build"
ctest --output-on-failure -L tsan "$@"
