#!/bin/sh
# Starts the real application with an empty home (its onboarding sheet opens at once) on a
# 1920 x 1200 virtual display under a window manager, which places the main window where it
# likes, low on the screen; the sheet, taller than the window, must lie wholly on the screen,
# the frame the window manager gave it included.
# Usage: onboarding_under_window_manager.sh BRISVANE GRAB_SCREEN OUT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$3"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share QT_QPA_PLATFORM=xcb \
"$here/../../../scripts/virtual-display" -s "-screen 0 1920x1200x24" "$here/under_window_manager.sh" sh -c '
    app=$0 grab=$1 out=$2
    "$app" >/dev/null 2>&1 & pid=$!
    # Until the sheet is mapped and framed, at most 60 s on a loaded machine.
    tries=0
    while :; do
        kill -0 $pid 2>/dev/null || { echo "the application did not start"; exit 1; }
        sheet=$(wmctrl -l | grep "ようこそ" | cut -d" " -f1 | head -1)
        [ -n "$sheet" ] && xprop -id "$sheet" _NET_FRAME_EXTENTS | grep -q "=" && break
        tries=$((tries + 1))
        [ $tries -lt 600 ] || { echo "no onboarding sheet"; kill $pid; exit 1; }
        sleep 0.1
    done
    # Placed and framed; a move the application asks for after that is answered within this.
    sleep 1
    place=$(xwininfo -id "$sheet" | awk "/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4}
                                          /Width:/{w=\$2} /Height:/{h=\$2} END{print x, y, w, h}")
    frame=$(xprop -id "$sheet" _NET_FRAME_EXTENTS | sed "s/.*= //; s/,//g" |
            awk -v place="$place" "{split(place, p, \" \"); print p[1]-\$1, p[1]+p[3]+\$2, p[2]-\$3, p[2]+p[4]+\$4}")
    "$grab" "$out/onboarding-sheet-low-window.png"
    kill -TERM $pid; wait $pid
    echo "sheet frame x..x y..y: $frame on 1920x1200"
    echo $frame | awk "{exit !(\$1 >= 0 && \$2 <= 1920 && \$3 >= 0 && \$4 <= 1200)}" ||
        { echo "the sheet runs off the screen"; exit 1; }
' "$1" "$2" "$3"
