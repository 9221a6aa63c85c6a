#!/usr/bin/env bash
# The service program takes its settings file only when it read it whole: rewritten in place
# (emptied, then written, as many editors save) 20 times a second, or back to back, while
# clients ask, no request runs with anything but the settings written; an emptied file and a
# FIFO in its place leave the last good settings in force, each told once; mended, that is told
# once too; a writer that stops half way has the settings of before stand until it closes the
# file:
#   whole_settings_test.sh SERVICE_BINARY
set -euo pipefail
service="$1"
source "$(dirname "$0")/../service_process.sh"

mkdir "$work/cfg"
ini="$work/cfg/VeltraKorvane.ini"
err="$work/whole.err"
good='[Config]\nEmpresa=7\nRevenda=3\n; gravado por um editor\n'
printf "$good" >"$ini"
start whole --config-dir "$work/cfg"
port="$(sed -n 's/.*ouvindo na porta \([0-9]*\).*/\1/p' "$work/whole.out")"

# The company and branch /getversao shows, one line per request of COUNT.
settings() {
  curl -s "http://127.0.0.1:$port/getversao?n=[1-${1:-1}]" |
    grep -o '"sistema" : "Empresa: [0-9]* - Revenda: [0-9]*' | sed 's/.*"\(Empresa.*\)/\1/'
}
[ "$(settings)" = "Empresa: 7 - Revenda: 3" ] || fail "not the settings written: $(settings)"

# CLIENTS (16) ask while the writer WRITER_PID saves: every reply has the settings written, and
# nothing is told of a save under way.
#   asked_while_saved WRITER_PID HOW [CLIENTS]
asked_while_saved() {
  local writer="$1" how="$2" clients=() client
  rm -f "$work"/client*
  for client in $(seq "${3:-16}"); do
    (while kill -0 "$writer" 2>/dev/null; do settings 20; done >"$work/client$client") &
    clients+=($!)
  done
  wait "$writer" "${clients[@]}"
  local replies others
  replies="$(cat "$work"/client* | wc -l)"
  others="$(cat "$work"/client* | grep -vcx 'Empresa: 7 - Revenda: 3' || true)"
  echo "$how: $replies replies, $others with other settings"
  [ "$replies" -ge 1000 ] || fail "$how: too few replies to tell: $replies"
  [ "$others" = 0 ] || fail "$how: $others of $replies replies ran with other settings: $(sort "$work"/client* | uniq -c)"
  ! grep -qF 'está vazio' "$err" || fail "$how: a save under way was told"
  ! grep -qF 'mudou enquanto era lido' "$err" || fail "$how: a save under way was told"
}

# Saved in place 20 times a second for 3 s.
(
  for _ in $(seq 60); do
    printf "$good" >"$ini"
    sleep 0.05
  done
) &
asked_while_saved $! "rewritten in place"

# Saved in place back to back for 3 s, each save in two writes a moment apart: a request that
# saw one save closed must not take the part of the next one written since (its missing branch
# would be the default 0). Fewer clients leave the writer more turns, so more saves to race.
mkfifo "$work/pause"
(
  exec 9<>"$work/pause"
  end=$((SECONDS + 3))
  while [ "$SECONDS" -lt "$end" ]; do
    { printf '[Config]\nEmpresa=7\n'; read -r -t 0.00005 -u 9 _ || true; printf 'Revenda=3\n; gravado por um editor\n'; } >"$ini"
  done
) &
asked_while_saved $! "saved back to back" 8

# Emptied: the last good settings stand, told once it stayed empty for a second.
: >"$ini"
for i in 1 2 3; do
  [ "$(settings)" = "Empresa: 7 - Revenda: 3" ] || fail "emptied, request $i: $(settings)"
done
sleep 1.2
[ "$(settings)" = "Empresa: 7 - Revenda: 3" ] || fail "emptied, later: $(settings)"
shows "$err" "veltrakorvane: Configuração: arquivo $ini está vazio; mantidos os valores da última leitura" ||
  fail "the emptied file was not told"
printf "$good" >"$ini"
[ "$(settings)" = "Empresa: 7 - Revenda: 3" ] || fail "written again: $(settings)"
shows "$err" "veltrakorvane: Configuração $ini lida sem problemas de novo" || fail "the all-clear was not told"

# A FIFO in its place: no request waits on it, nor takes it for an empty file.
rm "$ini"
mkfifo "$ini"
for i in 1 2 3; do
  [ "$(settings)" = "Empresa: 7 - Revenda: 3" ] || fail "fifo, request $i: $(settings)"
done
shows "$err" "veltrakorvane: Configuração: arquivo $ini não é um arquivo comum (um FIFO ou um dispositivo?); mantidos os valores da última leitura" ||
  fail "the FIFO was not told"
printf '[Config]\nEmpresa=8\nRevenda=4\n' >"$work/cfg/new.ini"
mv "$work/cfg/new.ini" "$ini"
[ "$(settings)" = "Empresa: 8 - Revenda: 4" ] || fail "the file given back is not read: $(settings)"

# A writer that stops half way, 5 saves: while it has not closed the file, requests run with the
# settings of before (not the half written, whose missing branch would be the default 0); its
# close makes the whole file the settings.
mkfifo "$work/go"
for save in 1 2 3 4 5; do
  (
    printf '[Config]\nEmpresa=9\n'
    read -r -t 10 _ <>"$work/go"
    printf 'Revenda=5\n'
  ) >"$ini" &
  writer=$!
  sleep 0.1
  [ "$(settings 3 | sort -u)" = "Empresa: 8 - Revenda: 4" ] || fail "save $save, half written: $(settings)"
  echo >"$work/go"
  wait "$writer"
  [ "$(settings)" = "Empresa: 9 - Revenda: 5" ] || fail "save $save, closed: $(settings)"
  printf '[Config]\nEmpresa=8\nRevenda=4\n' >"$ini"
  [ "$(settings)" = "Empresa: 8 - Revenda: 4" ] || fail "save $save, written back: $(settings)"
done
stop

for told in 'está vazio' 'não é um arquivo comum'; do
  [ "$(grep -cF -- "$told" "$err")" = 1 ] || fail "told more than once: $told"
done
[ "$(grep -cF -- 'lida sem problemas de novo' "$err")" = 2 ] || fail "the all-clear not told once per mending"
! grep -qF '/./' "$err" || fail "a path shown with ./"
echo "whole_settings: 5 passed, 0 failed"
