#!/usr/bin/env bash
# Installs what the build needs, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the test suite. Extra arguments go to
# ctest, e.g. `scripts/test.sh -R Harness` or `scripts/test.sh -L translator`.
# Without arguments it then runs the tests labelled `tsan` under
# ThreadSanitizer too (scripts/test-tsan.sh; SKIP_TSAN=1 leaves them out).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAVLEN_SANITIZE=ON >/dev/null
cmake --build "$build"
# Short libFuzzer run of the UI engine's markup and style-sheet parsers in a
# separate clang build (RML_FUZZ_SECONDS=0 skips it). Every build also replays
# the seeds with mutations as the CTest test rml_fuzz_replay.
fuzz_seconds=${RML_FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" != 0 ] && command -v clang++-14 >/dev/null; then
  fuzz_build=${FUZZ_BUILD_DIR:-build-fuzz}
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAVLEN_SANITIZE=ON \
    -DMAVLEN_FUZZ=ON -DMAVLEN_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
  cmake --build "$fuzz_build" --target rml_fuzz
  fuzz_corpus=$(mktemp -d)
  cp fuzz/rml/seeds/* tests/rml/corpus/styles/* "$fuzz_corpus"/
  "$fuzz_build"/fuzz/rml/rml_fuzz -max_total_time="$fuzz_seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    "$fuzz_corpus" 2>&1 | tail -n 12
  rm -rf "$fuzz_corpus"
fi

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$PWD/$build/xdg-runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
(cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@")
# The concurrency tests again under ThreadSanitizer, in their own build folder.
# Skipped when the caller picked tests with arguments.
if [ $# -eq 0 ] && [ "${SKIP_TSAN:-0}" != 1 ]; then
  ./scripts/test-tsan.sh
fi
