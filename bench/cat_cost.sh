#!/bin/sh
# What the real application's process spends on a `cat` of 64 MiB of agent output (coloured
# lines, box drawing, wide characters) in one tile, on a virtual X display: its CPU time (user and
# system, /proc/PID/stat) from the moment the cat starts until it has ended and the process has
# gone quiet (what the reader held back is parsed and drawn), and the wall time until the cat ended. Each build given is measured in turn, ROUNDS
# times (3 unless set), so that two builds can be compared in one run on a shared machine.
# A measurement, not a test: it asserts nothing.
# Usage: cat_cost.sh BRISVANE [BRISVANE...]
set -u
command -v Xvfb >/dev/null || { echo "cat_cost: Xvfb not found (scripts/install-deps)"; exit 0; }
command -v xdotool >/dev/null || { echo "cat_cost: xdotool not found (scripts/install-deps)"; exit 0; }
. "$(dirname "$0")/../scripts/dashboard-home.sh"
display=$(realpath "$(dirname "$0")/../scripts/virtual-display")
rounds=${ROUNDS:-3}
payload=$(mktemp)
trap 'rm -f "$payload"' EXIT

# 64 MiB of what an agent draws.
seed=$(mktemp)
i=0
while [ $i -lt 64 ]; do
    printf '\033[38;5;174m╭──────────────────────────────────────────────╮\033[39m\n'
    printf '\033[32m●\033[39m \033[1mUpdate\033[22m(src/terminal/Buffer%d.cpp) 関数 résumé 日本語の文章\n' $i
    printf '  \033[2m⎿\033[22m  Updated with \033[32m%d additions\033[39m and \033[31m1 removal\033[39m\n' $i
    printf '     \033[48;5;22m+    return x + %d;\033[49m\n' $i
    printf '\033[2K\033[1G\033[38;5;174m✻\033[39m Thinking… \033[2m(%ds · ↑ 1.2k tokens)\033[22m\n' $i
    i=$((i + 1))
done >"$seed"
cp "$seed" "$payload"
while [ $(stat -c %s "$payload") -lt 67108864 ]; do cat "$payload" "$payload" >"$seed"; mv "$seed" "$payload"; done
truncate -s 67108864 "$payload"

measure() {
    app=$1
    home=$(mktemp -d)
    dashboard_home "$home" 1
    for profile in .profile .bash_profile .zprofile; do
        printf 'PS1="$ "\nwhile [ ! -e "$HOME/go" ]; do sleep 0.05; done\ncat "%s"; touch "$HOME/done"\n' "$payload" \
            >"$home/$profile"
    done
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    QT_QPA_PLATFORM=xcb "$display" -s "-screen 0 1920x1080x24" sh -c '
        app=$0
        "$app" >/dev/null 2>&1 & pid=$!
        window=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid 2>/dev/null | head -n 1)
        [ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
        xdotool windowmove $window 0 0 windowsize --sync $window 1920 1080 2>/dev/null
        eval "$(xdotool getwindowgeometry --shell $window)"
        xdotool mousemove --window $window $((WIDTH / 2)) $((HEIGHT / 2)) click 1
        n=0; until [ $(ps -o pid= --ppid $pid | wc -l) -gt 0 ]; do n=$((n + 1)); [ $n -lt 600 ] || exit 1; sleep 0.1; done
        xdotool mousemove --window $window 5 $((HEIGHT - 5))
        sleep 2
        ticks() { awk "{ print \$14 + \$15 }" /proc/$pid/stat; }
        t0=$(ticks); s0=$(date +%s%N)
        touch "$HOME/go"
        until [ -e "$HOME/done" ]; do sleep 0.05; done
        s1=$(date +%s%N)
        t1=$(ticks); sleep 0.3
        while [ $(ticks) -ne $t1 ]; do t1=$(ticks); sleep 0.3; done
        hz=$(getconf CLK_TCK)
        awk -v t=$((t1 - t0)) -v hz=$hz -v ns=$((s1 - s0)) \
            "BEGIN { printf \"CPU %.2f s  wall %.2f s\\n\", t / hz, ns / 1e9 }"
        kill -TERM $pid; wait $pid
    ' "$app"
    rm -rf "$home"
}

echo "cat of 64 MiB of agent output in one tile, the process's CPU; load $(cut -d' ' -f1-3 /proc/loadavg)"
r=1
while [ $r -le $rounds ]; do
    for app in "$@"; do printf '%-50s %s\n' "$app" "$(measure "$(realpath "$app")")"; done
    r=$((r + 1))
done
