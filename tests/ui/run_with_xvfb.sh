#!/bin/sh
# Runs a command on a private X server of its own (the first free number),
# which does not reset when its last client leaves.
exec xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp -noreset" "$@"
