#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over the program's own files
# (or the files given), from the compile commands of a build directory.
#
#   tools/run-clang-tidy.sh [FILE...]     BUILD=build/tidy by default
#
# Prints the warnings and their count; exits 1 when there is one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${BUILD:-build/tidy}"
if [[ ! -f $build/compile_commands.json ]]; then
  # Compiled with clang's view of the flags: no sanitizers, nothing GCC-only.
  CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVO3_WERROR=OFF >/dev/null
fi
files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'bench/*.cpp' 'fuzz/*.cpp')
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run-clang-tidy -quiet -p "$build" -j "${JOBS:-$(nproc)}" "${files[@]/#/$root/}" >"$out" 2>/dev/null || true
grep -E ': (warning|error): ' "$out" | sort -u >"$out.w" || true
cat "$out.w"
count=$(wc -l <"$out.w")
rm -f "$out.w"
echo "$count clang-tidy warnings"
[[ $count -eq 0 ]]
