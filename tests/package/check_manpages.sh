#!/usr/bin/env bash
# The manual pages: each one formats without a single groff warning, and
# every option and format a companion's --help names is in its page.
# Usage: check_manpages.sh MAN_DIR PROGRAM...   (PROGRAM: the built binary;
# its page is MAN_DIR/<name>.1)
set -u
man_dir=$1
shift
failed=0
# A page as the repository names it: man/NAME.1.
shown() { echo "$(basename "$man_dir")/$(basename "$1")"; }
fail() {
  echo "$1"
  failed=1
}

for page in "$man_dir"/*.1; do
  warnings=$(LC_ALL=C.UTF-8 groff -K utf8 -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$(shown "$page"): groff warns: $warnings"
done

# The page's source as plain words: font changes and zero-width marks gone,
# escaped hyphens plain.
plain_page() {
  sed -e 's/\\f[BIRP]//g' -e 's/\\f([A-Z][A-Z]//g' -e 's/\\&//g' -e 's/\\c//g' \
      -e 's/\\-/-/g' "$1"
}

# Options of one --help text: the first column of each line that starts with
# a dash, split into its -x and --long names.
options_of() {
  sed -n 's/^ *\(-[^ ].*\)$/\1/p' | sed 's/  .*//' |
    grep -oE '(^|[ ,|])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,|]//' | sort -u
}

# Subcommands of one --help text: the first word of the entries under a
# heading other than the options and the positional arguments.
subcommands_of() {
  awk '/^[^ ].*:$/ { section = $0; next }
       /^$/ { section = ""; next }
       section != "" && section != "Optionen:" && section != "Angaben:" &&
       $1 !~ /^-/ { print $1 }'
}

# check_help PAGE TEXT CONTEXT: every option in TEXT is a word of PAGE.
check_help() {
  local page=$1 text=$2 context=$3 option
  for option in $(printf '%s\n' "$text" | options_of); do
    grep -qE -- "(^|[^A-Za-z0-9-])${option}([^A-Za-z0-9-]|\$)" <(plain_page "$page") ||
      fail "$(shown "$page"): add $option (from '$context')"
  done
}

for program in "$@"; do
  name=$(basename "$program")
  page="$man_dir/$name.1"
  if [ ! -f "$page" ]; then
    fail "$name has no manual page $(shown "$page")"
    continue
  fi
  help=$("$program" --help 2>&1) || fail "'$name --help' ended with status $?"
  check_help "$page" "$help" "$name --help"
  for sub in $(printf '%s\n' "$help" | subcommands_of); do
    grep -qE "^\.B[RI]? +${sub}( |\$)" <(plain_page "$page") ||
      fail "$(shown "$page"): add format $sub as '.B $sub' (from '$name --help')"
    sub_help=$("$program" "$sub" --help 2>&1) || fail "'$name $sub --help' ended with status $?"
    check_help "$page" "$sub_help" "$name $sub --help"
  done
done
exit $failed
