#!/usr/bin/env bash
# Runs ctest in a build directory with one short line per test and every
# other line cut to 79 columns, so the output fits an 80-column terminal;
# ctest's own output, with the full test names and whole lines of every
# failed test's output, goes to BUILD_DIR/ctest.log.
# Usage: tools/run-tests.sh BUILD_DIR JOBS [ctest arguments...]
set -uo pipefail
build=$1
jobs=$2
shift 2
log=$build/ctest.log
width=79

(cd "$build" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$log" |
  awk -v width="$width" '
    function cut(text) {
      return length(text) > width ? substr(text, 1, width - 3) "..." : text
    }
    # "  8/634 Test #611: Name ......   Passed    6.46 sec"
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      count = $1
      rest = $0
      sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", rest)
      name = rest
      sub(/ \.+.*$/, "", name)
      sub(/ +# GetParam\(\).*$/, "", name)
      status = rest
      sub(/^.* \.+ */, "", status)
      sub(/ +[0-9.]+ sec$/, "", status)
      sub(/^\*+/, "", status)
      printf "%s\n", cut(sprintf("%9s %-7s %s", count, status, name))
      next
    }
    /^ +Start +[0-9]+: / { next }   # the start of each test: only in the log
    { print cut($0) }                # a failed test'"'"'s output, the summary
  '
status=$?
if [ "$status" -ne 0 ]; then
  echo "Full output of the failed tests: $log"
fi
exit "$status"
