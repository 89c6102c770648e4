#!/usr/bin/env bash
# Runs each fuzz target of a fuzz build for a while and says what it found.
# Usage: tools/run-fuzzers.sh BUILD_DIR [SECONDS [TARGET...]]
#   (default 60 s per target; all targets, or those named, e.g. journal)
# CI runs it briefly (.ci/run: 10 s per target); a longer run before a
# release: make fuzz FUZZ_SECONDS=600.
#
# Corpora live in BUILD_DIR/corpus-NAME and grow from run to run; they start
# from the byte fixtures of tests/fixtures, every input kept in
# tests/fixtures/fuzz, and the seeds that fuzz_seeds writes. Crash, leak,
# timeout and out-of-memory inputs land in BUILD_DIR/findings-NAME. The
# targets run one after another, one worker each, so a shared machine is not
# swamped. Exit status 1 when any target found something.
set -uo pipefail

build=${1:?usage: tools/run-fuzzers.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
[ -n "$seconds" ] || seconds=60
root=$(cd "$(dirname "$0")/.." && pwd)
fixtures="$root/tests/fixtures"
fuzzdir="$build/fuzz"

if [ ! -x "$fuzzdir/fuzz_seeds" ]; then
  echo "run-fuzzers: no fuzz build in $build (build it with: make fuzz)" >&2
  exit 2
fi

seeds="$build/seeds"
rm -rf "$seeds"
"$fuzzdir/fuzz_seeds" "$seeds" || exit 2

# target  seed-kind  fixture-pattern
targets=(
  "dbf_reader_fuzz dbf *.dbf"
  "index_reader_fuzz index *.ntx"
  "memfile_reader_fuzz memfile *.mem"
  "journal_reader_fuzz journal *.log"
)

only=("${@:3}")
status=0
summary=()
for t in "${targets[@]}"; do
  read -r name kind pattern <<<"$t"
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" ${name%_reader_fuzz} "* ]]; then
    continue
  fi
  corpus="$build/corpus-${name%_reader_fuzz}"
  findings="$build/findings-${name%_reader_fuzz}"
  log="$build/fuzz-${name%_reader_fuzz}.log"
  mkdir -p "$corpus" "$findings"
  cp -n "$seeds/$kind"/* "$corpus"/ 2>/dev/null
  # shellcheck disable=SC2086  # the pattern is meant to glob
  for f in "$fixtures"/$pattern "$fixtures"/fuzz/$pattern; do
    [ -f "$f" ] && cp -n "$f" "$corpus"/
  done

  echo "== $name: ${seconds}s, corpus $(find "$corpus" -type f | wc -l) files"
  # Small malformed files must be cheap: a second per input and 512 MB are
  # generous limits that a reader allocating by a header's word breaks.
  # ASan keeps freed memory in a quarantine that counts in the process's
  # size: at its default 256 MB the journal target, on the corpus of a long
  # run, reached the 512 MB limit with 38 MB live and 239 MB quarantined, a
  # limit that is not the reader's. 64 MB still catches a use after free.
  ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$fuzzdir/$name" "$corpus" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=512 \
    -malloc_limit_mb=512 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1
  rc=$?

  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  size=$(find "$corpus" -type f | wc -l)
  found=$(find "$findings" -type f | wc -l)
  line="$name: ${execs:-?} executions in ${seconds}s, cov ${cov:-?}, ft ${ft:-?}, corpus $size files, findings $found"
  echo "$line"
  summary+=("$line")
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    status=1
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.* reader: )' "$log" | head -5
    find "$findings" -type f | sed 's/^/  finding: /'
    echo "  log: $log"
  fi
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit $status
