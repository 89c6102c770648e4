#!/bin/bash
# Alt-C during the full report of a million bookings, as a user meets it:
# the real program in tmux at 80 x 25, generated books (shuffled, the slow
# case), the first start that takes them over, then the full report
# (GESAMTABRECHNUNG, all movements and totals) to the file printer once to
# its end and once with Alt-C pressed while it runs. Prints the time from
# Alt-C to the pause line on the screen, and what the printer file held when
# the report stood and after the answer.
#
#   bench/story_alt_c.sh [BUILD_DIR] [COUNT]     (default build/release 1000000)
#
# Times are wall clock from fresh processes; the screen is read by polling
# tmux (a few milliseconds per look), so a figure is at most that much late.
set -euo pipefail

build=${1:-build/release}
count=${2:-1000000}
for p in tavo3 tavo3-gen; do
  [ -x "$build/$p" ] || { echo "story_alt_c: $build/$p fehlt (make release)" >&2; exit 2; }
done
build=$(cd "$build" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavo3-altc.XXXXXX")
sock="tavo3-altc-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
data="$work/daten"
printer="$work/drucker.txt"

now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }

cat >"$work/tmux.conf" <<'EOF'
set -g status off
set -g escape-time 0
set -g remain-on-exit on
EOF

screen() { tmux -L "$sock" capture-pane -p -t story; }
keys() { tmux -L "$sock" send-keys -t story "$@"; }
text() { tmux -L "$sock" send-keys -t story -l "$1"; }
# Waits (polling) until the screen shows $1; fails after $2 seconds.
waitfor() {
  local until=$(( $(now) + ${2:-60} * 1000000000 ))
  until screen | grep -qF -- "$1"; do
    [ "$(now)" -lt "$until" ] || { echo "story_alt_c: wartete vergeblich auf \"$1\"" >&2; screen >&2; exit 1; }
    sleep 0.002
  done
}
start() {
  tmux -L "$sock" -f "$work/tmux.conf" new-session -d -s story -x 80 -y 25 -c "$data" \
    "TERM=xterm-256color LANG=C.UTF-8 TAVO3_PRINTER='$printer' '$build/tavo3' 2>'$work/stderr'; echo \$? >'$work/status'"
}
ended() {
  local until=$(( $(now) + 60 * 1000000000 ))
  until [ -s "$work/status" ]; do
    [ "$(now)" -lt "$until" ] || { echo "story_alt_c: tavo3 endet nicht" >&2; exit 1; }
    sleep 0.01
  done
  tmux -L "$sock" kill-server 2>/dev/null || true
  cat "$work/status"; rm -f "$work/status"
}
mainmenu() {
  waitfor "VERSION 1.21" 120
  keys Space
  waitfor "Wählen Sie einen Bereich:" 60
}
# From the main menu: the full report of every booking to the printer; the
# last Enter is left to the caller.
fullReport() {
  text B
  waitfor "│ BERICHTE ├"
  text G
  sleep 0.2
  text 010117; keys Enter
  text 311226; keys Enter
  waitfor "DRUCKER"
  sleep 0.2
  keys Enter
  waitfor "Liste mit allen internen Bewegungen oder Umsatz ?"
  keys Enter
  waitfor "Liste mit allen Gesamtsummen oder nur Buchungsposten ?"
  sleep 0.2
}
size() { stat -c %s "$printer" 2>/dev/null || echo 0; }

echo "tavo3: $build/tavo3, $count Buchungen (gemischt), tmux 80 x 25"
t0=$(now)
"$build/tavo3-gen" --shuffled "$count" "$data" 2026-12-31 >/dev/null
t1=$(now)
echo "Erzeugen: $(ms "$t0" "$t1") ms, EA.DBF $(stat -c %s "$data/EA.DBF") Bytes"

# The first start takes the bookings over into the journal; ENDE.
t0=$(now)
start
mainmenu
t1=$(now)
echo "Erster Start (Übernahme) bis zum Hauptmenü: $(ms "$t0" "$t1") ms"
keys Up Enter   # ENDE, the menu wraps
echo "ENDE: Status $(ended)"

# The full report to its end.
rm -f "$printer"
start
mainmenu
fullReport
t0=$(now)
keys Enter
waitfor "Weiter mit Taste ..." 300
t1=$(now)
full=$(size)
echo "Ganzer Bericht: $(ms "$t0" "$t1") ms, $full Bytes gedruckt"
keys Space
sleep 0.3
keys M-c
waitfor "paused..."
text n
echo "beendet: Status $(ended)"

# Again, five times, Alt-C at 1/10 ... 5/10 of the report's time, each in a
# fresh program: the first report read a cold table, and a later one can be
# so much faster that a later fraction would find it ended.
fullms=$(ms "$t0" "$t1")
answers=()
for k in 1 2 3 4 5; do
  rm -f "$printer"
  start
  mainmenu
  fullReport
  keys Enter
  t0=$(now)
  until [ $(( ($(now) - t0) / 1000000 )) -ge $(( fullms * k / 10 )) ]; do sleep 0.001; done
  tc=$(now)
  keys M-c
  waitfor "paused..." 30
  ta=$(now)
  at=$(size)
  sleep 0.5
  later=$(size)
  row0=$(screen | head -1 | sed 's/ *$//')
  text n
  status=$(ended)
  answers+=("$(ms "$tc" "$ta")")
  echo "Alt-C nach $(ms "$t0" "$tc") ms: Antwort nach $(ms "$tc" "$ta") ms (\"$row0\"); gedruckt" \
    "$at Bytes ($(( at * 100 / full )) %), 0,5 s später $later; n: Status $status," \
    "\"$(cat "$work/stderr")\""
  if [ "$at" -ge "$full" ] || [ "$later" -ne "$at" ] || [ "$status" -ne 1 ]; then
    echo "story_alt_c: der Bericht stand nicht sofort" >&2
    exit 1
  fi
done
sorted=$(printf '%s\n' "${answers[@]}" | sort -n)
echo "Antwort auf Alt-C: Median $(echo "$sorted" | sed -n 3p) ms," \
  "$(echo "$sorted" | head -1)-$(echo "$sorted" | tail -1) ms"
