#!/bin/sh
# Keystroke-to-screen latency of the real application, measured from outside it on a virtual X
# display: keystroke_latency types letters into the focused tile as a person would and times each
# until its echo shows in that tile's pixels. For each drawing path (the CPU; GL, BRISVANE_GPU=1)
# and each scene it prints the delays' p50, p95, p99 and max:
#   one tile              a single tile, its shell quiet at a short prompt;
#   3x3, eight flooding   nine tiles: eight whose shells flood agent-like output (long coloured
#                         lines with wide characters) without end, and the last opened, which has
#                         the keyboard, quiet.
# A measurement, not a test: it asserts nothing. Without the tool (no X client libraries), Xvfb or
# xdotool it says so and exits 0, so the other benchmarks still run.
# Usage: keystroke_latency.sh BRISVANE KEYSTROKE_LATENCY [KEYS]
# With GRAB_SCREEN set to the grab_screen tool (built with the tests) and SHOTS_DIR to a folder,
# the screen of each run, just before the keys, is kept there as keys-<path>-<scene>.png.
set -u
app=$(realpath "$1")
tool=$2
keys=${3:-200}
skip() { echo "keystroke latency skipped: $*"; exit 0; }
[ -x "$tool" ] || skip "$tool was not built (the X client libraries: scripts/install-deps)"
tool=$(realpath "$tool")
command -v Xvfb >/dev/null || skip "Xvfb not found (scripts/install-deps)"
command -v xdotool >/dev/null || skip "xdotool not found (scripts/install-deps)"
grab=${GRAB_SCREEN:-}
shots=${SHOTS_DIR:-}
[ -n "$grab" ] && [ -n "$shots" ] && { grab=$(realpath "$grab"); mkdir -p "$shots"; shots=$(realpath "$shots"); } || shots=""
. "$(dirname "$0")/../scripts/dashboard-home.sh"
display=$(realpath "$(dirname "$0")/../scripts/virtual-display")

# measure PATH SCENE: one line of results.
measure() {
    path=$1 scene=$2
    home=$(mktemp -d)
    case $scene in one) layout=1 tiles=1 ;; *) layout=3-3-3 tiles=9 ;; esac
    dashboard_home "$home" $layout
    # Whichever login shell runs: the shell started once HOME/quiet exists waits at a short
    # prompt with a steady caret (a blinking one would change the measured pixels on its own);
    # those started before wait for HOME/flood and then flood. The tiles open while every shell is
    # still quiet, so opening them does not wait behind the floods.
    for profile in .profile .bash_profile .zprofile; do
        cat >"$home/$profile" <<'EOF'
if [ -e "$HOME/quiet" ]; then
    PS1='$ '
    printf '\033[2 q'
else
    trap 'exit' HUP
    while [ ! -e "$HOME/flood" ]; do sleep 0.1; done
    line=$(printf '\033[1;3%sm関数 function résumé 日本語の文章 %s\033[0m ' 1 a 2 b 3 c 4 d 5 e 6 f 1 g 2 h)
    while :; do printf '%s\n' "$line$line"; done
fi
EOF
    done
    if [ "$path" = gl ]; then export BRISVANE_GPU=1; else unset BRISVANE_GPU; fi
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    QT_QPA_PLATFORM=xcb "$display" -s "-screen 0 1920x1080x24" sh -c '
        app=$0 tool=$1 tiles=$2 keys=$3 grab=$4 shot=$5
        fail() { echo "$*"; kill -KILL $pid 2>/dev/null; exit 1; }
        children() { ps -o pid= --ppid $pid | wc -l; }
        # Until `$2` is true, at most `$1` tenths of a second.
        within() { n=0; until eval "$2"; do n=$((n + 1)); [ $n -le $1 ] || return 1; sleep 0.1; done; }
        "$app" >"$HOME/app.log" 2>&1 & pid=$!
        window=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid 2>/dev/null | head -n 1)
        [ -n "$window" ] || fail "no window"
        xdotool windowmove $window 0 0 windowsize --sync $window 1920 1080 2>/dev/null
        eval "$(xdotool getwindowgeometry --shell $window)"
        # The new-terminal cell follows the last tile; the grid fills the window below the top
        # bar (the cells are large, so their centres are found without its exact height).
        top=60 side=$(( tiles == 1 ? 1 : 3 ))
        cell_w=$((WIDTH / side)) cell_h=$(((HEIGHT - top) / side))
        k=0
        while [ $k -lt $tiles ]; do
            [ $k -eq $((tiles - 1)) ] && touch "$HOME/quiet"
            xdotool mousemove --window $window $((cell_w * (k % side) + cell_w / 2)) \
                $((top + cell_h * (k / side) + cell_h / 2)) click 1
            within 300 "[ \$(children) -gt $k ]" || fail "tile $((k + 1)) did not open"
            k=$((k + 1))
        done
        if [ $tiles -gt 1 ]; then
            touch "$HOME/flood"
            written() { total=0; for f in $(ps -o pid= --ppid $pid); do
                total=$((total + $(awk "/^wchar:/ { print \$2 }" /proc/$f/io 2>/dev/null || echo 0))); done; echo $total; }
            # Busy: the floods have written more than their tiles hold back unread.
            within 600 "[ \$(written) -ge $(((tiles - 1) * 8388608)) ]" || fail "the floods did not get going"
        fi
        # The window takes the keyboard (there is no window manager to give it); the last tile
        # opened has the focus. The pointer waits where no hover effect runs.
        xdotool windowfocus --sync $window
        xdotool mousemove --window $window 5 $((HEIGHT - 5))
        sleep 2
        [ -z "$shot" ] || "$grab" "$shot" >/dev/null
        # The last cell, a few pixels in from its edges.
        x=$((cell_w * (side - 1) + 4)) y=$((top + cell_h * (side - 1) + 4))
        "$tool" $window $x $y $((WIDTH - x - 4)) $((HEIGHT - y - 4)) $keys; status=$?
        kill -TERM $pid; wait $pid
        exit $status
    ' "$app" "$tool" $tiles "$keys" "$grab" "${shots:+$shots/keys-$path-$scene.png}" >"$home/result" 2>&1
    status=$?
    label="one tile"
    [ "$scene" = busy ] && label="3x3, eight flooding"
    if [ "$path" = gl ] && grep -q "GPU drawing unavailable" "$home/app.log"; then
        printf '%-4s %-20s the tiles did not draw through GL\n' "$path" "$label"
    elif [ $status -eq 0 ]; then
        printf '%-4s %-20s %s\n' "$path" "$label" "$(head -n 1 "$home/result")"
        tail -n +2 "$home/result"
    else
        printf '%-4s %-20s failed: %s\n' "$path" "$label" "$(tr '\n' ' ' <"$home/result")"
    fi
    rm -rf "$home"
}

echo "Keystroke-to-screen latency, $keys keys each, in ms ($app)"
for path in cpu gl; do
    for scene in one busy; do measure $path $scene; done
done
