#!/bin/sh
# Runs a command on a private X server of its own, so window tests pass on a
# machine without a display. The server number is the first free one; it does
# not reset when its last client leaves, so a test that opens SDL again finds
# it ready.
exec xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp -noreset" "$@"
