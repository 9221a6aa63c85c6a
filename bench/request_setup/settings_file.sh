#!/usr/bin/env bash
# The service's settings file as administrators have left it, on the demo database with the log
# on: 1,000,000 lines of "x" appended (the first /getCliente after it, the growth of the peak
# memory, the bytes added to the standard error and the log); 150,000 such lines with one more
# line put at the top (4 /getCliente at once after it); and the file saved in place (emptied,
# then written line by line) 20 times a second for SECONDS while 16 clients ask /getCliente
# (the replies that are not the customer's); /getCliente from 8 kept-alive clients (wrk) for
# SECONDS, alone and while the file is saved in place again and again without a pause (replies
# per second); and 5 saves by a writer that pauses 100 ms half way, clients asking all the while
# (the replies that are not the customer's: the half file lacks the database's settings).
#
#   bench/request_setup/settings_file.sh [SECONDS=10] [SERVICE_PROGRAM]
#
# SERVICE_PROGRAM (default: the program of this Release build) judges another build of the same
# credentials (configured with this build's KORVANE_* values).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
seconds="${1:-10}"
port="${KORVANE_BENCH_PORT:-18098}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"

bench_log=1 start_service "$port"
program="${2:-$build/bin/veltrakorvane}"
ini="$work/config/VeltraKorvane.ini"
cp "$ini" "$work/good.ini"

# The program judged, its standard error kept.
restart() {
  kill "$service_pid"
  wait "$service_pid" 2>/dev/null || true
  cp "$work/good.ini" "$work/config/new.ini"
  mv "$work/config/new.ini" "$ini"
  "$program" --config-dir "$work/config" --port "$port" >/dev/null 2>"$work/stderr" &
  service_pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/getversao" && break; sleep 0.1; done
  ask >/dev/null  # the first request's allocations made
}
ask() { curl -s -o /dev/null -w '%{time_total}\n' -H "Token: $token" "http://127.0.0.1:$port/getCliente?cpf=12345678909"; }
# COUNT clients ask URL until the writer ($writer) ends: replies and others (not the customer's
# reply, $expected) are what they got.
ask_while_writing() {
  rm -f "$work"/client.*
  local clients=() client
  for client in $(seq "$1"); do
    (while kill -0 "$writer" 2>/dev/null; do curl -s -w '\n' -H "Token: $token" "$2"; done >"$work/client.$client") &
    clients+=($!)
  done
  wait "$writer" "${clients[@]}"
  replies="$(cat "$work"/client.* | grep -c . || true)"
  others="$(cat "$work"/client.* | grep . | grep -vcxF -- "$expected" || true)"
}
kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$service_pid/status"; }
told_bytes() { echo $(($(stat -c %s "$work/stderr") + $(du -cb "$work/log" | tail -n 1 | cut -f 1))); }

echo "program: $program"
restart
peak="$(kb VmHWM)"
told="$(told_bytes)"
awk 'BEGIN { for (i = 0; i < 1000000; i++) print "x" }' >>"$ini"
first="$(ask)"
printf '1,000,000 lines appended:  first /getCliente %.3f s; peak %d -> %d KB (+%d KB); stderr and log +%d bytes\n' \
  "$first" "$peak" "$(kb VmHWM)" $(($(kb VmHWM) - peak)) $(($(told_bytes) - told))

restart
peak="$(kb VmHWM)"
awk 'BEGIN { for (i = 0; i < 150000; i++) print "x" }' >>"$ini"
first="$(ask)"
sed -i '1i ; uma linha a mais' "$ini"
asked=()
for i in 1 2 3 4; do
  ask >"$work/at-once.$i" &
  asked+=($!)
done
wait "${asked[@]}"
printf '150,000 lines appended:    first /getCliente %.3f s; one line put on top, 4 at once: %s s; peak +%d KB\n' \
  "$first" "$(sort -n "$work"/at-once.* | tail -n 1)" $(($(kb VmHWM) - peak))

restart
expected="$(curl -s -H "Token: $token" "http://127.0.0.1:$port/getCliente?cpf=12345678909")"
(
  end=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$end" ]; do
    # As a script saves: the file emptied, then written a line at a time.
    while IFS= read -r line; do printf '%s\n' "$line"; done <"$work/good.ini" >"$ini"
    sleep 0.05
  done
) &
writer=$!
ask_while_writing 16 "http://127.0.0.1:$port/getCliente?cpf=12345678909&n=[1-20]"
printf 'saved in place 20/s, %ss: %d replies to 16 clients, %d not the customer'"'"'s' "$seconds" "$replies" "$others"
[ "$others" = 0 ] && echo || { echo ":"; cat "$work"/client.* | grep . | grep -vxF -- "$expected" | sort | uniq -c | head -n 5; }

url="http://127.0.0.1:$port/getCliente?cpf=12345678909"
rps() { awk '/Requests\/sec/ {print $2}' <<<"$1"; }
alone="$(wrk -t8 -c8 -d"${seconds}s" -H "Token: $token" "$url")"
(
  end=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$end" ]; do
    while IFS= read -r line; do printf '%s\n' "$line"; done <"$work/good.ini" >"$ini"
  done
) &
writer=$!
saving="$(wrk -t8 -c8 -d"${seconds}s" -H "Token: $token" "$url")"
wait "$writer"
printf '8 clients, %ss: %s replies/s alone, %s while saved in place without a pause%s\n' "$seconds" "$(rps "$alone")" \
  "$(rps "$saving")" "$(grep -E 'Non-2xx|Socket errors' <<<"$saving" | tr '\n' ' ' | sed 's/^/; /')"

ask >/dev/null
sed -n '/^\[Database\]/,$!p' "$work/good.ini" >"$work/half.ini"
sed -n '/^\[Database\]/,$p' "$work/good.ini" >"$work/rest.ini"
(
  for _ in 1 2 3 4 5; do
    { cat "$work/half.ini"; sleep 0.1; cat "$work/rest.ini"; } >"$ini"
    sleep 0.3
  done
) &
writer=$!
ask_while_writing 8 "$url&n=[1-5]"
printf '5 saves pausing 100 ms half way: %d replies to 8 clients, %d not the customer'"'"'s\n' "$replies" "$others"
