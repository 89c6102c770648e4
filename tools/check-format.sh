#!/usr/bin/env bash
# Checks C++ files against .clang-format without changing them.
#
#   tools/check-format.sh              the files tools/format-checked.txt names
#   tools/check-format.sh --all        every tracked .cpp and .h
#   tools/check-format.sh FILE...      these files
#
# Prints each file that a reformat would change and how many lines, then the
# total; exits 1 when there is one, 77 (skipped) without clang-format.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$format" >/dev/null; then
  echo "clang-format is not installed; the format check is skipped"
  exit 77
fi

files=()
if [[ $# -eq 1 && $1 == --all ]]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
elif [[ $# -gt 0 ]]; then
  files=("$@")
else
  # One glob a line (as git ls-files takes them); # starts a comment.
  mapfile -t globs < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' tools/format-checked.txt)
  if [[ ${#globs[@]} -eq 0 ]]; then
    echo "tools/format-checked.txt names no files"
    exit 1
  fi
  mapfile -t files < <(git ls-files -- "${globs[@]}" | grep -E '\.(cpp|h)$' || true)
fi

changed=0
lines=0
for f in "${files[@]}"; do
  n=$("$format" --style=file "$f" | diff "$f" - | grep -c '^[<>]' || true)
  if [[ $n -gt 0 ]]; then
    echo "$f: $n lines differ from .clang-format"
    changed=$((changed + 1))
    lines=$((lines + n))
  fi
done
echo "${#files[@]} files checked, $changed to reformat ($lines lines of diff)"
[[ $changed -eq 0 ]]
