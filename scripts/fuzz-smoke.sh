#!/usr/bin/env bash
# Builds every fuzz target (fuzz/*_fuzz.cpp) with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in its own build folder and
# runs each, side by side, for FUZZ_SECONDS (default 30) on its seed corpus.
# A crash, leak, timeout or sanitizer report fails the run; the input that
# caused it is kept in <build>/fuzz-run/<name>/.
#
# For a longer run by hand: FUZZ_SECONDS=3600 scripts/fuzz-smoke.sh
# FUZZ_TARGETS="symbol_file" runs only the named targets; extra arguments go
# to every fuzzer (e.g. -jobs=4). What the fuzzers find stays in
# <build>/fuzz-run/<name>/corpus and is run again next time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DMAVLEN_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets

export ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"

names=()
pids=()
while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -ge 3 ] || continue
  name=${fields[0]}
  binary=${fields[1]}
  seeds=("${fields[@]:2}")
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  run="$build/fuzz-run/$name"
  mkdir -p "$run/corpus"
  # Standard output is closed: the readers print a line for each bad input.
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$run/" "$@" "$run/corpus" "${seeds[@]}" >"$run/log" 2>&1 &
  names+=("$name")
  pids+=($!)
  echo "fuzz: $name for ${seconds}s"
done <"$build/fuzz/targets.txt"

if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz: no targets to run" >&2
  exit 1
fi

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  log="$build/fuzz-run/$name/log"
  if wait "${pids[$i]}"; then
    echo "fuzz: $name passed ($(grep -m1 -o 'Done [0-9]* runs' "$log" || echo 'no run count'))"
  else
    failed=1
    echo "fuzz: $name FAILED, log $log:" >&2
    tail -n 60 "$log" >&2
  fi
done
exit $failed
