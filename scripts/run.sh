#!/usr/bin/env bash
# Installs what the build needs, builds the program and runs it on the user's
# display. Without a display (neither DISPLAY nor WAYLAND_DISPLAY) it runs the
# program under a private Xvfb server for RUN_SECONDS (8), saves a screenshot
# of its window to SCREENSHOT (default: <build>/DHVLMavlenized-screenshot.png)
# and ends it with a quit request, so that a headless machine shows the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target DHVLMavlenized
program=$(cd "$build" && pwd)/DHVLMavlenized

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program" "$@"
fi

seconds=${RUN_SECONDS:-8}
shot=${SCREENSHOT:-$(cd "$build" && pwd)/DHVLMavlenized-screenshot.png}
echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): running the program under Xvfb for ${seconds} s;"
echo "a screenshot of its window goes to ${shot}."
# A machine without a display seldom has a sound device: SDL's dummy driver
# unless SDL_AUDIODRIVER says otherwise.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
export RUN_PROGRAM="$program" RUN_SECONDS="$seconds" RUN_SHOT="$shot"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
  "$RUN_PROGRAM" "$@" &
  pid=$!
  window=""
  for _ in $(seq 1 240); do
    window=$(xwininfo -root -tree | awk "/\"Duskhollows 64: Mavlenized\"/ {print \$1; exit}")
    [[ -n "$window" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
  done
  if [[ -z "$window" ]]; then
    echo "The program did not open its window." >&2
    wait "$pid"
    exit 1
  fi
  sleep "$RUN_SECONDS"
  import -window "$window" "$RUN_SHOT"
  # SDL turns the signal into a quit request: the program shuts down as when
  # its window is closed.
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  echo "Screenshot saved to $RUN_SHOT; the program ended with status $status."
  exit "$status"
' run "$@"
