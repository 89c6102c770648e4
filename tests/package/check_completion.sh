#!/usr/bin/env bash
# The bash completion of the companions, loaded into this bash: what TAB
# offers after a few command lines, as compgen builds it.
# Usage: check_completion.sh COMPLETION_FILE PRUEFEN EXPORT
set -u
source "$1" || exit 1
pruefen=$2
export_=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir subdir
touch subfile

failed=0
for command in tavo3-pruefen tavo3-export; do
  complete -p "$command" >/dev/null 2>&1 || { echo "no completion registered for $command"; failed=1; }
done

# command line (words, the last one is completed; _ stands for an empty word)
# | words that must be offered | words that must not be offered ("-": none at all)
cases=(
  "E _                               | csv datev gdpdu hledger sqlite konten | --help"
  "E d                               | datev                                 | csv"
  "E --                              | --help --version                      | --von"
  "E datev --s                       | --skr                                 | --von"
  "E datev --skr _                   | 03 04                                 | --von"
  "E konten --skr 0                  | 03 04                                 | "
  "E datev --von _                   |                                       | -"
  "E csv --mit-geloeschten --        | --von --bis --quelle                  | --berater"
  "E csv -C sub                      | subdir                                | subfile"
  "E csv -o sub                      | subdir subfile                        | "
  "E gdpdu -o sub                    | subdir                                | subfile"
  "P --an                            | --anker --anker-pruefen --anfangsbestand | --json"
  "P --frist _                       |                                       | -"
  "P --json sub                      | subdir                                | subfile"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r line want unwanted <<<"$entry"
  read -ra words <<<"$line"
  case ${words[0]} in
    E) words[0]=$export_ function=_tavo3_export ;;
    P) words[0]=$pruefen function=_tavo3_pruefen ;;
  esac
  for i in "${!words[@]}"; do [ "${words[i]}" = _ ] && words[i]=""; done
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  offered=" ${COMPREPLY[*]} "
  shown="'${line%"${line##*[! ]}"}' offers [${COMPREPLY[*]}]"
  for word in $want; do
    [[ $offered == *" $word "* ]] || { echo "$shown, without $word"; failed=1; }
  done
  for word in $unwanted; do
    if [ "$word" = - ]; then
      [ ${#COMPREPLY[@]} -eq 0 ] || { echo "$shown, expected nothing"; failed=1; }
    elif [[ $offered == *" $word "* ]]; then
      echo "$shown, with $word"
      failed=1
    fi
  done
done
exit $failed
