#!/usr/bin/env bash
# Each companion's --version: "NAME VERSION" on the first line, with the
# version CMake sets, then the licence line; status 0, nothing on stderr.
# Usage: check_version.sh VERSION PROGRAM...
set -u
version=$1
shift
errfile=$(mktemp)
trap 'rm -f "$errfile"' EXIT
failed=0
for program in "$@"; do
  name=$(basename "$program")
  out=$("$program" --version 2>"$errfile")
  status=$?
  err=$(cat "$errfile")
  first=$(printf '%s\n' "$out" | head -n 1)
  problem=""
  [ "$status" -eq 0 ] || problem="status $status"
  [ -z "$err" ] || problem="stderr: $err"
  [ "$first" = "$name $version" ] || problem="first line \"$first\", expected \"$name $version\""
  printf '%s\n' "$out" | grep -q 'GPL-3.0-or-later' || problem="no licence line (GPL-3.0-or-later)"
  if [ -n "$problem" ]; then
    echo "$name --version: $problem"
    failed=1
  fi
done
exit $failed
