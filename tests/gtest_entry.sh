#!/bin/sh
# Runs a GoogleTest binary (the arguments: the binary and its own arguments) for a ctest entry
# and passes only when tests really passed. GoogleTest exits 0 when its filter matches no test
# and when a test skips, and a sanitizer can report after the last test: so the entry fails when
# the process exits non-zero, when no test ran, when one was skipped, or on a sanitizer report.
# The output is passed through as it comes, so that a run killed by ctest's time-out still shows.

log=$(mktemp) || exit 1
status_file=$(mktemp) || exit 1
trap 'rm -f "$log" "$status_file"' EXIT

{ "$@" 2>&1; echo $? >"$status_file"; } | tee "$log"
status=$(cat "$status_file")

# "[==========] 3 tests from 1 test suite ran. (20 ms total)"
ran=$(sed -n 's/^\[==========\] \([0-9][0-9]*\) tests\{0,1\} from .* ran\..*$/\1/p' "$log" | tail -n 1)
faults=
[ "$status" = 0 ] || faults="$faults; exited with status $status"
[ -n "$ran" ] && [ "$ran" -gt 0 ] || faults="$faults; no test ran"
grep -q '^\[  SKIPPED \]' "$log" && faults="$faults; a test was skipped"
grep -Eq 'ERROR: [A-Za-z]+Sanitizer|runtime error:|WARNING: ThreadSanitizer' "$log" && faults="$faults; a sanitizer report"

if [ -n "$faults" ]; then
    echo "gtest_entry.sh: FAILED${faults#;}"
    exit 1
fi
echo "gtest_entry.sh: $ran tests ran and passed"
exit 0
