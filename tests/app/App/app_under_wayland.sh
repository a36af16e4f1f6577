#!/bin/sh
# Starts the real application under the Wayland compositor the caller runs (scripts/wayland-display)
# with an empty home and no platform named: it must pick Wayland itself, finish its start-up (the
# faces of the first tiles warmed) without one warning, show its window on the screen, and exit
# cleanly on SIGTERM leaving no child behind. The log is kept as OUT_DIR/wayland-start.log, the
# screen as OUT_DIR/wayland-window.png.
# Usage: app_under_wayland.sh BRISVANE GRAB_SCREEN OUT_DIR
set -u
app=$1
grab=$2
out=$3
[ -n "${WAYLAND_DISPLAY:-}" ] || { echo "no Wayland compositor (run under scripts/wayland-display)"; exit 1; }
command -v weston-screenshooter >/dev/null || { echo "weston-screenshooter not found (scripts/install-deps)"; exit 1; }
# Under the sanitizers, leaks of system libraries the platform plugin loads are not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/lsan.supp"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$out"
. "$(dirname "$0")/../../../scripts/dashboard-home.sh"
dashboard_home "$home" 2-2
log=$out/wayland-start.log
shots=$home/shots
mkdir -p "$shots"

# Each line says what kind of message it is, so that a warning is told from the app's own info.
unset QT_QPA_PLATFORM DISPLAY
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
QT_MESSAGE_PATTERN='%{type} %{category}: %{message}' "$app" >"$log" 2>&1 &
pid=$!
fail() { echo "$*"; echo "---- the log's end ($log):"; tail -n 30 "$log"; kill -KILL $pid 2>/dev/null; exit 1; }
# Until `$2` is true, at most `$1` tenths of a second: a bound only a hang reaches.
within() { n=0; until eval "$2"; do n=$((n + 1)); [ $n -le $1 ] || return 1; sleep 0.1; done; }

within 1200 'kill -0 $pid 2>/dev/null || fail "the application ended during its start-up"; grep -q "FallbackWarmUp: 完了" "$log"' ||
    fail "the start-up did not finish"
# The window is on the screen: the empty screen is one flat colour.
shot=
drawn() {
    rm -f "$shots"/*.png
    (cd "$shots" && weston-screenshooter) >/dev/null 2>&1 || return 1
    shot=$(ls "$shots"/*.png 2>/dev/null | head -n 1)
    [ -n "$shot" ] && [ "$("$grab" --colours "$shot")" -gt 1 ]
}
within 600 drawn || fail "no window on the screen${shot:+ ($("$grab" --colours "$shot") colours)}"
cp "$shot" "$out/wayland-window.png"

children=$(ps -o pid= --ppid $pid)
kill -TERM $pid
wait $pid; status=$?
[ $status -eq 0 ] || fail "exit status $status after SIGTERM"
for child in $children; do
    kill -0 $child 2>/dev/null && fail "child $child left running"
done
grep -q "^info brisvane.DashboardViewModel" "$log" || fail "the log shows no message of the application's own"
if grep -Eq '^(warning|critical|fatal) ' "$log"; then
    echo "the start-up logged $(grep -Ec '^(warning|critical|fatal) ' "$log") warnings:"
    grep -E '^(warning|critical|fatal) ' "$log" | sort | uniq -c | sort -rn | head -n 20
    exit 1
fi
echo "started under Wayland without a warning; log: $log, screen: $out/wayland-window.png"
