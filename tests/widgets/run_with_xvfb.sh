#!/bin/sh
# Runs a command on a private X server of its own (the first free number),
# large enough for the gallery's 1280 x 720 window, which does not reset when
# its last client leaves.
exec xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp -noreset" "$@"
