#!/bin/sh
# Runs a command on the X display in DISPLAY under a window manager (openbox), as a desktop has
# one: it frames, places and stacks the windows, and the screen shows them as it composes them.
# Usage: under_window_manager.sh COMMAND [ARGUMENT...]
set -u
command -v openbox >/dev/null || { echo "openbox is not installed (scripts/install-deps)"; exit 1; }
log=$(mktemp)
openbox --sm-disable >"$log" 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; wait $wm 2>/dev/null; rm -f "$log"' EXIT
# Until it manages the screen (it answers for the root window), at most 60 s on a loaded machine.
tries=0
until wmctrl -m >/dev/null 2>&1; do
    kill -0 $wm 2>/dev/null || { echo "the window manager did not start:"; cat "$log"; exit 1; }
    tries=$((tries + 1))
    [ $tries -lt 600 ] || { echo "the window manager did not take the screen"; exit 1; }
    sleep 0.1
done
"$@"
