#!/usr/bin/env bash
# Installs what the build needs, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target DHVLMavlenized
exec "$build/DHVLMavlenized" "$@"
