#!/bin/sh
# Keystroke-to-screen latency of the real application, measured from outside it on a virtual X
# display: keystroke_latency types letters into the focused tile as a person would and times each
# until its echo shows in that tile's pixels. For each drawing path (the CPU; GL, BRISVANE_GPU=1)
# and each scene it prints the delays' p50, p95, p99 and max:
#   one tile              a single tile, its shell quiet at a short prompt;
#   3x3, eight flooding   nine tiles: eight whose shells `cat` a 24 MiB file of agent output
#                         (coloured lines, box drawing, CJK and emoji, progress lines redrawn
#                         after a carriage return) again and again, as an agent or a `cat` of a
#                         large log floods a tile, and the last opened, which has the keyboard,
#                         quiet.
# With CPUS set (a list taskset takes, such as 0-3 or 0,2), the whole scene (the virtual display's
# server, the application, its shells and floods, and the probe) runs on those processors only, so
# that a scene on a given number of processors can be measured on a machine with more.
# A measurement, not a test: it asserts nothing. Without the tool (no X client libraries), Xvfb or
# xdotool it says so and exits 0, so the other benchmarks still run.
# Usage: [CPUS=LIST] keystroke_latency.sh BRISVANE KEYSTROKE_LATENCY [KEYS]
# Under each scene it also prints the GUI thread's time on a processor and waiting for one
# (the kernel's schedstat) while the keys were typed.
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
pin=
if [ -n "${CPUS:-}" ]; then
    command -v taskset >/dev/null || skip "taskset not found (util-linux), so nothing can be pinned to $CPUS"
    taskset -c "$CPUS" true 2>/dev/null || { echo "keystroke latency: cannot run on processors $CPUS" >&2; exit 2; }
    pin="taskset -c $CPUS"
fi

# What the floods cat, made once: 64 blocks of what an agent draws, doubled past 16 MiB (to 24
# MiB), the same bytes on every run.
payload=$(mktemp)
trap 'rm -f "$payload"' EXIT
block=$(mktemp)
i=0
while [ $i -lt 64 ]; do
    printf '\033[38;5;174m╭──────────────────────────────────────────────╮\033[39m\n'
    printf '\033[38;5;174m│\033[39m \033[1m✻ Task %d\033[22m  関数の整理 résumé 日本語の文章 🚀 📦   \033[38;5;174m│\033[39m\n' $i
    printf '\033[38;5;174m╰──────────────────────────────────────────────╯\033[39m\n'
    printf '\033[32m●\033[39m \033[1mUpdate\033[22m(src/terminal/Buffer%d.cpp) 関数 résumé 日本語の文章 ✅\n' $i
    printf '  \033[2m⎿\033[22m  Updated with \033[32m%d additions\033[39m and \033[31m1 removal\033[39m\n' $i
    printf '     \033[48;5;22m+    return x + %d;  // 速い 🎉\033[49m\n' $i
    printf '     \033[48;5;52m-    return x;\033[49m\n'
    # A progress line rewritten in place, as spinners and counters draw.
    for step in ⠋ ⠙ ⠹ ⠸ ⠼ ⠴ ⠦ ⠧; do
        printf '\r\033[2K\033[38;5;174m%s\033[39m Thinking… \033[2m(%ds · ↑ %d.%dk tokens · esc to interrupt)\033[22m 🤔' \
            "$step" $i $((i % 9 + 1)) $((i % 7))
    done
    printf '\r\033[2K\033[36m✔\033[39m Ran \033[1m%d\033[22m tests │ 0 failed │ 経過 %d.%ds ⏱️\n' $((i * 7 + 3)) $i $((i % 10))
    i=$((i + 1))
done >"$payload"
while [ "$(stat -c %s "$payload")" -lt 16777216 ]; do cat "$payload" "$payload" >"$block"; mv "$block" "$payload"; done
rm -f "$block"

# measure PATH SCENE: one line of results.
measure() {
    path=$1 scene=$2
    home=$(mktemp -d)
    case $scene in one) layout=1 tiles=1 ;; *) layout=3-3-3 tiles=9 ;; esac
    dashboard_home "$home" $layout
    ln -s "$payload" "$home/agent-output"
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
    while :; do cat "$HOME/agent-output"; : >"$HOME/flooded.$$"; done
fi
EOF
    done
    if [ "$path" = gl ]; then export BRISVANE_GPU=1; else unset BRISVANE_GPU; fi
    # shellcheck disable=SC2086 # the pinning command is words
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    QT_QPA_PLATFORM=xcb $pin "$display" -s "-screen 0 1920x1080x24" sh -c '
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
            flooded() { ls "$HOME" | grep -c "^flooded\\."; }
            # Busy: every flood has been through its file once, more than its tile holds back
            # unread.
            within 600 "[ \$(flooded) -ge $((tiles - 1)) ]" || fail "the floods did not get going"
        fi
        # The window takes the keyboard (there is no window manager to give it); the last tile
        # opened has the focus. The pointer waits where no hover effect runs.
        xdotool windowfocus --sync $window
        xdotool mousemove --window $window 5 $((HEIGHT - 5))
        sleep 2
        [ -z "$shot" ] || "$grab" "$shot" >/dev/null
        # The last cell, a few pixels in from its edges.
        x=$((cell_w * (side - 1) + 4)) y=$((top + cell_h * (side - 1) + 4))
        # The time the GUI thread ran and waited for a processor (schedstat) while the keys go.
        sched() { cut -d" " -f1,2 /proc/$pid/task/$pid/schedstat 2>/dev/null; }
        set -- $(sched) $(date +%s%N)
        "$tool" $window $x $y $((WIDTH - x - 4)) $((HEIGHT - y - 4)) $keys; status=$?
        set -- "$@" $(sched) $(date +%s%N)
        [ $# -eq 6 ] && echo "  GUI thread over the keys: ran $((($4 - $1) / 1000000)) ms, waited for a processor $((($5 - $2) / 1000000)) ms of $((($6 - $3) / 1000000)) ms"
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

echo "Keystroke-to-screen latency, $keys keys each, in ms ($app${CPUS:+, on processors $CPUS})"
for path in cpu gl; do
    for scene in one busy; do measure $path $scene; done
done
