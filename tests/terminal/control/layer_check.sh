#!/bin/sh
# The include check keeps the control below the widget: a widget header or the frame builder in
# terminal/control fails it, Qt Core and the session pass. Runs the check over small trees.
# Usage: layer_check.sh <CheckLayers.cmake>
set -u
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
status=0
expect() {
    want=$1; shift
    rm -rf "$tree/terminal"; mkdir -p "$tree/terminal/control"
    printf '%s\n' "$@" > "$tree/terminal/control/Planted.hpp"
    if cmake -DROOT="$tree" -DSTAMP="$tree/stamp" -P "$check" >/dev/null 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$want" ]; then echo "expected $want, got $got: $*"; status=1; fi
}
expect fail '#include <QWidget>'
expect fail '#include <QtWidgets/QWidget>'
expect fail '#include <QKeyEvent>'
expect fail '#include "terminal/render/FrameBuilder.hpp"'
expect fail '#include "terminal/view/FrameClock.hpp"'
expect pass '#include <QString>' '#include "terminal/session/TerminalSession.hpp"' '#include "terminal/selection/SearchService.hpp"'
[ $status -eq 0 ] && echo "6 passed, 0 failed"
exit $status
