#!/bin/sh
# The application built with ThreadSanitizer (build/tsan) on a virtual X display, put through what
# crosses its threads: tiles whose shells stream pictures (inline, Kitty, Sixel) while they print,
# tiles opened and closed, the font made larger and smaller; then quit with SIGTERM. Every report
# the race checker makes lands in OUT_DIR/tsan.*; none is expected beyond those the suppression
# file names with its reason. Prints the number of reports and exits 1 when there is one; the
# screen before the quit is kept as OUT_DIR/tsan-last.png.
# Usage: tsan_under_xvfb.sh BRISVANE GRAB_SCREEN OUT_DIR [ROUNDS]
set -u
app=$1
grab=$2
out=$3
rounds=${4:-6}
command -v xdotool >/dev/null || { echo "xdotool not found (scripts/install-deps)"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$out"
rm -f "$out"/tsan.*
. "$here/../../../scripts/dashboard-home.sh"
dashboard_home "$home"
# Every login shell shows a Sixel and coloured text, waits for the picture (the screen then), and
# prints it again and again among lines of text, by each protocol in turn.
for profile in .profile .bash_profile .zprofile; do
    cat >"$home/$profile" <<'EOF'
sixel() {
    printf '\033Pq"1;1;300;96#1;2;%s' "$1"
    i=0; while [ $i -lt 16 ]; do printf '#1!300~-'; i=$((i + 1)); done
    printf '\033\\\r\n'
}
sixel '20;40;80'
printf '\033[1;32mgreen\033[0m \033[1;31mred\033[0m 日本語\r\n'
while [ ! -e "$HOME/picture.b64" ]; do sleep 0.1; done
n=0
while :; do
    n=$((n + 1))
    case $((n % 3)) in
    0) printf '\033]1337;File=inline=1;width=24;height=5:%s\a\r\n' "$(cat "$HOME/picture.b64")" ;;
    1) printf '\033_Ga=T,f=100,q=2,c=24,r=5;%s\033\\\r\n' "$(cat "$HOME/picture.b64")" ;;
    2) sixel "$((n * 7 % 100));40;60" ;;
    esac
    printf '\033[1;3%dmline %d\033[0m 日本語 %s\r\n' $((n % 7 + 1)) $n "$(date +%s%N)"
    sleep 0.7
done
EOF
done
tsan="halt_on_error=0 die_after_fork=0 report_signal_unsafe=0 history_size=4 log_path=$out/tsan suppressions=$here/../../terminal/threads/tsan.supp"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share QT_QPA_PLATFORM=xcb \
"$here/../../../scripts/virtual-display" -s "-screen 0 1280x800x24" sh -c '
    app=$0 grab=$1 rounds=$2 log=$3 tsan=$4
    # The screenshot tool may come from the same build: its own reports (inside the X libraries)
    # are not the application'"'"'s.
    shoot() { TSAN_OPTIONS=report_bugs=0 "$grab" "$@"; }
    fail() { echo "$*"; kill -KILL $pid 2>/dev/null; exit 1; }
    children() { ps -o pid= --ppid $1; }
    within() { n=0; until eval "$2"; do n=$((n + 1)); [ $n -le $1 ] || return 1; sleep 0.1; done; }
    TSAN_OPTIONS=$tsan "$app" 2>"$log" & pid=$!
    window=
    within 1200 "window=\$(xdotool search --onlyvisible --pid $pid 2>/dev/null | head -n 1); [ -n \"\$window\" ]" ||
        fail "no window"
    xdotool windowmove $window 0 0 windowsize --sync $window 1280 800 2>/dev/null
    eval "$(xdotool getwindowgeometry --shell $window)"
    top=60
    # The centre of grid cell k (a 3x3 page), and the close button of its tile (the right end of the
    # header: 423 pixels between columns, 243 between rows, in a window of 1280x800).
    centre() { x=$((WIDTH * (2 * ($1 % 3) + 1) / 6)); y=$((top + (HEIGHT - top) * (2 * ($1 / 3) + 1) / 6)); }
    open() {
        centre $1
        before=$(children $pid | wc -l)
        xdotool mousemove --window $window $x $y click 1
        within 600 "[ \$(children $pid | wc -l) -gt $before ]" || fail "tile $1 did not open"
    }
    close() {
        x=$((409 + 423 * ($1 % 3))); y=$((83 + 243 * ($1 / 3)))
        before=$(children $pid | wc -l)
        xdotool mousemove --window $window $x $y click 1
        within 600 "[ \$(children $pid | wc -l) -lt $before ]" || fail "tile $1 did not close"
    }
    for k in 0 1 2 3; do open $k; done
    sleep 2
    # The picture is the screen itself: large enough to be converted on the workers.
    shoot "$HOME/picture.png" >/dev/null || fail "no screenshot"
    base64 -w0 "$HOME/picture.png" >"$HOME/picture.tmp" && mv "$HOME/picture.tmp" "$HOME/picture.b64"
    r=0
    while [ $r -lt $rounds ]; do
        sleep 2
        xdotool key --window $window ctrl+shift+equal; sleep 1
        xdotool key --window $window ctrl+shift+equal; sleep 1
        open 4
        sleep 2
        xdotool key --window $window ctrl+shift+minus; sleep 1
        close 4
        xdotool key --window $window ctrl+shift+minus; sleep 1
        r=$((r + 1))
        echo "round $r"
    done
    shoot "$(dirname "$log")/tsan-last.png" >/dev/null
    kill -TERM $pid
    wait $pid; status=$?
    echo "quit with status $status"
    exit 0
' "$app" "$grab" "$rounds" "$out/app.log" "$tsan"
status=$?
reports=$(cat "$out"/tsan.* 2>/dev/null | grep -c "^WARNING: ThreadSanitizer")
echo "ThreadSanitizer reports: $reports (in $out/tsan.*)"
[ $status -eq 0 ] || exit $status
[ "$reports" -eq 0 ]
