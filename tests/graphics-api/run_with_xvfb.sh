#!/bin/sh
# Runs a command on a private X server of its own, so window tests pass on a
# machine without a display. The server number is the first free one.
exec xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" "$@"
