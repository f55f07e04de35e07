#!/usr/bin/env bash
# Installs what the build needs, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the test suite (then the tests labelled
# tsan in a ThreadSanitizer build). Extra arguments go to
# ctest, e.g. `scripts/test.sh -R Harness` or `scripts/test.sh -L translator`.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAVLEN_SANITIZE=ON >/dev/null
cmake --build "$build"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$PWD/$build/xdg-runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@")

# A second build with ThreadSanitizer runs the tests labelled tsan, on a full
# run only; MAVLEN_TSAN_TESTS=0 skips it.
if [ $# -eq 0 ] && [ "${MAVLEN_TSAN_TESTS:-1}" != 0 ]; then
  tsan_build=${TSAN_BUILD_DIR:-build-tsan}
  cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAVLEN_TSAN=ON >/dev/null
  cmake --build "$tsan_build"
  (cd "$tsan_build" && ctest --output-on-failure -j"$(nproc)" -L tsan)
fi
