#!/bin/sh
# The real application on a virtual X display with nine tiles whose shells flood their terminals
# (long lines of colours and wide characters, as fast as the tiles take them), quit with SIGTERM
# while they do: it must be gone (within QUIT_LIMIT_MS, a bound only a hang reaches; the time it
# took is printed), having reaped every shell itself (none left, not even as a zombie), and the
# floods must end with it. BRISVANE_GPU in the environment picks the
# drawing path under test. The screen just before the signal is kept as OUT_DIR/quit-<path>.png.
# What the user set is not lost to the quick end: the window's place, saved as the window closes,
# is in the settings file, and the log says the file was written before the process went. No
# thread of it may run below its parsers in the background.
# Usage: quit_under_xvfb.sh BRISVANE GRAB_SCREEN OUT_DIR
set -u
app=$1
grab=$2
out=$3
command -v xdotool >/dev/null || { echo "xdotool not found (scripts/install-deps)"; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$out"
. "$(dirname "$0")/../../../scripts/dashboard-home.sh"
dashboard_home "$home"
# Every login shell, whichever it is, waits for the word and then floods. The tiles open while
# they are quiet, so opening them does not wait behind the floods. Hung up, a shell takes a
# moment to end, as an agent saving its session does: the application must still reap it. The
# first shell ignores both the hang-up and SIGTERM: it must be killed and reaped all the same.
for profile in .profile .bash_profile .zprofile; do
    cat >"$home/$profile" <<'EOF'
trap 'sleep 0.2; exit' HUP
mkdir "$HOME/stubborn" 2>/dev/null && trap '' HUP TERM
while [ ! -e "$HOME/flood" ]; do sleep 0.1; done
yes "$(printf '\033[1;3%sm関数 function résumé 日本語の文章 %s\033[0m ' 1 a 2 b 3 c 4 d 5 e 6 f)"
EOF
done
case ${BRISVANE_GPU:-} in 1) path=gl ;; *) path=cpu ;; esac

# The display, the application and its shells run ahead of whatever else the machine runs at the
# usual priority (builds, other test suites), so that the printed time of the quit is its own; the
# floods go back to the usual priority. Where raising a priority is not
# allowed, nice says so and runs them as they are.
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share QT_QPA_PLATFORM=xcb \
nice -n -10 "$(dirname "$0")/../../../scripts/virtual-display" -s "-screen 0 1280x800x24" sh -c '
    app=$0 grab=$1 shot=$2 log=$3
    fail() { echo "$*"; kill -KILL $pid 2>/dev/null; exit 1; }
    children() { ps -o pid= --ppid $1; }
    # Until `$2` is true, at most `$1` tenths of a second.
    within() { n=0; until eval "$2"; do n=$((n + 1)); [ $n -le $1 ] || return 1; sleep 0.1; done; }
    "$app" 2>"$log" & pid=$!
    # Searched again until found: a search that meets a window as it goes away fails at once
    # rather than waiting for the next.
    window=
    within 600 "window=\$(xdotool search --onlyvisible --pid $pid 2>/dev/null | head -n 1); [ -n \"\$window\" ]" ||
        fail "no window"
    xdotool windowmove $window 0 0 windowsize --sync $window 1280 800 2>/dev/null
    eval "$(xdotool getwindowgeometry --shell $window)"
    # The new-terminal cell follows the last tile; the grid fills the window below the top bar
    # (the cells are large, so their centres are found without its exact height).
    top=60
    for k in 0 1 2 3 4 5 6 7 8; do
        x=$((WIDTH * (2 * (k % 3) + 1) / 6)); y=$((top + (HEIGHT - top) * (2 * (k / 3) + 1) / 6))
        xdotool mousemove --window $window $x $y click 1
        within 300 "[ \$(children $pid | wc -l) -gt $k ]" || fail "tile $((k + 1)) did not open"
    done
    shells=$(children $pid)

    touch "$HOME/flood"
    flood() { ps -o pid=,comm= --ppid $1 | awk "\$2 == \"yes\" { print \$1 }"; }
    flooding() { for s in $shells; do [ -n "$(flood $s)" ] || return 1; done; }
    within 300 flooding || fail "a shell did not start its flood"
    floods=$(for s in $shells; do flood $s; done)
    renice -n 0 -p $floods >/dev/null 2>&1
    # Each tile is busy once its flood has written more than the tile holds back unread (4 MiB:
    # reading then pauses until 1 MiB is left, so from then on either the flood writes or the tile
    # works through a backlog). A MiB past it is enough: what the tiles parse before the signal
    # costs a loaded machine time and tests nothing more.
    written() { awk "/^wchar:/ { print \$2 }" /proc/$1/io 2>/dev/null || echo 0; }
    busy() { for f in $floods; do [ $(written $f) -ge 5242880 ] || return 1; done; }
    within 600 busy || fail "a tile takes no output: written by the floods: $(for f in $floods; do written $f; done)"
    echo "written by each flood (bytes):" $(for f in $floods; do written $f; done)
    "$grab" "$shot" >/dev/null || fail "no screenshot"
    running() { case $(ps -o stat= -p $1) in "" | Z*) return 1 ;; esac; }
    for f in $floods; do running $f || fail "flood $f ended before the signal"; done

    # No thread of the application runs below its parsers in the background (nice 10): the process
    # is gone only once each of its threads ran to its end, and a busy machine starves such a
    # thread for seconds (a GL driver'"'"'s cache writer runs at the lowest priority).
    for t in /proc/$pid/task/*; do
        set -- $(sed "s/.*) //" $t/stat 2>/dev/null)
        [ $# -ge 39 ] || continue
        nice=${17} policy=${39}
        [ "$nice" -le 10 ] && [ "$policy" != 5 ] ||
            fail "thread $(cat $t/comm) runs at nice $nice (policy $policy), below the parsers in the background"
    done

    start=$(date +%s%N)
    kill -TERM $pid
    wait $pid; status=$?
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "quit in $ms ms after SIGTERM, status $status"
    [ $status -eq 0 ] || { cat "$log"; exit 1; }
    limit=${QUIT_LIMIT_MS:-30000}
    [ $ms -le $limit ] || { echo "the application took $ms ms to quit (at most $limit)"; exit 1; }
    # Reaped by the application itself: a shell it left would be init'"'"'s, as a zombie or still running.
    for s in $shells; do
        [ -e /proc/$s ] && { echo "shell $s left behind: $(ps -o stat=,args= -p $s)"; exit 1; }
    done
    # The floods end with their terminals (a dead one may wait as a zombie of init).
    for f in $floods; do
        within 20 "! running $f" || { echo "flood $f still running: $(ps -o stat=,args= -p $f)"; exit 1; }
    done
    exit 0
' "$app" "$grab" "$out/quit-$path.png" "$home/app.log"
status=$?
[ $status -eq 0 ] || exit $status
# The settings were written before the process went, the window's place among them.
grep -q "終了: 設定を保存" "$home/app.log" || { echo "the settings were not written at quit:"; cat "$home/app.log"; exit 1; }
grep -q "^Brisvane.mainWindowWidth=" "$home/.config/Brisvane/Brisvane.conf" ||
    { echo "the window's place was not saved at quit:"; cat "$home/.config/Brisvane/Brisvane.conf"; exit 1; }
if [ "$path" = gl ] && grep -q "GPU drawing unavailable" "$home/app.log"; then
    echo "the tiles did not draw through GL:"; grep "GPU drawing unavailable" "$home/app.log"; exit 1
fi
echo "screenshot: $out/quit-$path.png"
