# bash completion for tavo3-pruefen and tavo3-export.
#
# The options and formats are read from the program's own --help at the
# moment of completion, so the completion keeps up with the program.
# Installed as .../bash-completion/completions/tavo3-export with a link
# tavo3-pruefen pointing to it; needs none of the bash-completion helpers.

# The first column of every option line of a --help text on stdin.
_tavo3_option_lines() {
  sed -n 's/^ *\(-[^ ].*\)$/\1/p' | sed 's/  .*//'
}

# The options of a --help text on stdin, each -x and --long name.
_tavo3_options() {
  _tavo3_option_lines | grep -oE '(^|[ ,|])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,|]//'
}

# Whether option $1 takes a value by the --help text on stdin: its line names
# a value after the option ("--von TT.MM.JJJJ"), a flag's does not.
_tavo3_takes_value() {
  _tavo3_option_lines | awk -v option="$1" '
    { named = 0; value = 0
      n = split($0, word, /[ ,]+/)
      for (i = 1; i <= n; i++) {
        if (word[i] == option) named = 1
        else if (word[i] != "" && word[i] !~ /^-/ && word[i] != "...") value = 1
      }
      if (named && value) found = 1 }
    END { exit !found }'
}

# The formats of tavo3-export's --help on stdin: the entries under every
# heading other than the options and the positional arguments.
_tavo3_formats() {
  awk '/^[^ ].*:$/ { section = $0; next }
       /^$/ { section = ""; next }
       section != "" && section != "Optionen:" && section != "Angaben:" &&
       $1 !~ /^-/ { print $1 }'
}

_tavo3_words() {
  mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
}

_tavo3_directories() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$1")
}

_tavo3_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

_tavo3_pruefen() {
  local program=$1 cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} help
  COMPREPLY=()
  help=$("$program" --help 2>/dev/null)
  if [[ $prev == -* ]] && _tavo3_takes_value "$prev" <<<"$help"; then
    return 0  # a number or QUELLE=BETRAG to type
  fi
  if [[ $cur == -* ]]; then
    _tavo3_words "$(_tavo3_options <<<"$help")" "$cur"
  else
    _tavo3_directories "$cur"
  fi
}

_tavo3_export() {
  local program=$1 cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local format="" help i
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      format=${COMP_WORDS[i]}
      break
    fi
  done
  if [[ -z $format ]]; then
    help=$("$program" --help 2>/dev/null)
    if [[ $cur == -* ]]; then
      _tavo3_words "$(_tavo3_options <<<"$help")" "$cur"
    else
      _tavo3_words "$(_tavo3_formats <<<"$help")" "$cur"
    fi
    return 0
  fi
  case $prev in
    --skr) _tavo3_words "03 04" "$cur" && return 0 ;;
    -C) _tavo3_directories "$cur" && return 0 ;;
    -o)
      if [[ $format == gdpdu ]]; then _tavo3_directories "$cur"; else _tavo3_files "$cur"; fi
      return 0
      ;;
    --konten) _tavo3_files "$cur" && return 0 ;;
  esac
  help=$("$program" "$format" --help 2>/dev/null)
  if [[ $prev == -* ]] && _tavo3_takes_value "$prev" <<<"$help"; then
    return 0  # a date or a number to type
  fi
  _tavo3_words "$(_tavo3_options <<<"$help")" "$cur"
}

complete -F _tavo3_pruefen tavo3-pruefen
complete -F _tavo3_export tavo3-export
