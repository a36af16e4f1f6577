#!/bin/sh
# Installs the build into a temporary prefix as a user would (`cmake --install --prefix`), checks
# the desktop entry and its icon, then starts the installed program from elsewhere, on a virtual X
# display with a fresh home: it must bring its own resources (the hook scripts it installs come
# from them), its window must carry the class the entry names, and it must quit cleanly. Last,
# removing what the install manifest lists leaves the prefix empty.
# Usage: install_under_xvfb.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is not installed (scripts/install-deps)"; exit 1; }
prefix=$(mktemp -d)
home=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$prefix" "$home" "$log"' EXIT
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$log" 2>&1 || { cat "$log"; fail "cmake --install failed"; }

entry=$prefix/share/applications/brisvane.desktop
[ -f "$entry" ] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" >"$log" 2>&1 || { cat "$log"; fail "desktop-file-validate rejects the entry"; }
[ -s "$log" ] && { cat "$log"; fail "desktop-file-validate has remarks on the entry"; }
value() { sed -n "s/^$1=//p" "$entry"; }
program=$prefix/bin/brisvane
[ -x "$program" ] || fail "no program at $program"
[ "$(value Exec)" = "\"$program\"" ] || fail "Exec names $(value Exec), not the installed $program"
[ "$(value TryExec)" = "$program" ] || fail "TryExec names $(value TryExec)"
icon=$prefix/share/icons/hicolor/scalable/apps/$(value Icon).svg
[ -s "$icon" ] || fail "no icon $(value Icon) in the prefix's hicolor theme"
wm_class=$(value StartupWMClass)

# Hook scripts of an older version, as an earlier install left them: the program replaces them
# from its own resources as it starts.
hooks=$home/.local/share/Brisvane/hooks
mkdir -p "$hooks"
for script in brisvane-say.sh brisvane-statusline.sh; do
    printf '#!/bin/sh\n# an older version\n' >"$hooks/$script"
done

cd / || exit 1
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" QT_QPA_PLATFORM=xcb \
    QT_MESSAGE_PATTERN='%{category}: %{message}' \
"$source/scripts/virtual-display" sh -c '
    program=$0 hooks=$1 resources=$2 wm_class=$3 log=$4
    "$program" >"$log" 2>&1 & pid=$!
    # Until the window is mapped and the scripts are replaced, at most 60 s on a loaded machine.
    tries=0
    while :; do
        kill -0 $pid 2>/dev/null || { cat "$log"; echo "the installed program did not start"; exit 1; }
        window=$(xdotool search --onlyvisible --pid $pid 2>/dev/null | head -1)
        if [ -n "$window" ] && cmp -s "$hooks/brisvane-say.sh" "$resources/brisvane-say.sh" &&
           cmp -s "$hooks/brisvane-statusline.sh" "$resources/brisvane-statusline.sh"; then break; fi
        tries=$((tries + 1))
        [ $tries -lt 600 ] || { kill $pid; cat "$log"; echo "no window, or the hook scripts were not replaced"; exit 1; }
        sleep 0.1
    done
    class=$(xprop -id "$window" WM_CLASS | sed "s/.*= //")
    kill -TERM $pid
    wait $pid; status=$?
    [ $status -eq 0 ] || { cat "$log"; echo "exit status $status after SIGTERM"; exit 1; }
    for script in brisvane-say.sh brisvane-statusline.sh; do
        [ -x "$hooks/$script" ] || { echo "$script is not executable"; exit 1; }
        grep -q "brisvane.HookInstaller: .*$script" "$log" || { cat "$log"; echo "no log line for $script"; exit 1; }
    done
    echo "window class: $class"
    echo "$class" | grep -q "\"$wm_class\"" || { echo "the window class is not the entry'\''s $wm_class"; exit 1; }
' "$program" "$hooks" "$source/app/resources/hooks" "$wm_class" "$log" || exit 1

# Uninstalling is removing what the manifest lists.
manifest=$build/install_manifest.txt
[ -s "$manifest" ] || fail "no install manifest"
xargs -d '\n' rm -f <"$manifest" || fail "removing the manifest's files failed"
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "left after removing the manifest's files: $left"
echo "installed, started from $prefix and removed"
