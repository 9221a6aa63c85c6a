#!/usr/bin/env bash
# Load runs of the heaviest outreach list ("/getClientesRevisao": revisions due of 10,000
# customers over the next 28 days) and of the parts catalogue ("/getPecas", 10,000 items)
# under wrk, each next to the same statement run straight through ODBC with the same
# concurrency: once on long-lived connections and once opening a connection per request.
#
#   bench/records/run.sh [CONNECTIONS=8] [SECONDS=20]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
connections="${1:-8}"
seconds="${2:-20}"
port="${KORVANE_BENCH_PORT:-18087}"

start_service "$port" "LinkPag=http://127.0.0.1/VeltraDMS"
"$build/bin/bench_records_floor" "$connection" seed
hoje="$(date +%F)"
fim="$(date -d '+28 days' +%F)"
revisoes="{\"empresaRevenda\":\"1.1\",\"datainicial\":\"$hoje\",\"datafinal\":\"$fim\"}"

post() {  # wrk script that POSTs $1
  local script="$work/$2.lua"
  printf 'wrk.method = "POST"\nwrk.body = [[%s]]\nwrk.headers["Content-Type"] = "application/json"\n' "$1" > "$script"
  echo "$script"
}
for acao in getClientesRevisao getPecas; do
  corpo="$revisoes"; [ "$acao" = getPecas ] && corpo='{}'
  bytes="$(curl -s -X POST -H "Token: $token" -d "$corpo" "http://127.0.0.1:$port/$acao" | wc -c)"
  echo "POST /$acao: reply of $bytes bytes; concurrency $connections, ${seconds}s per run, loopback"
  report "POST /$acao" "$(wrk -t4 -c"$connections" -d"${seconds}s" --latency -H "Token: $token" \
    -s "$(post "$corpo" "$acao")" "http://127.0.0.1:$port/$acao")"
done
for floor in revisoes pecas; do
  corpo="$revisoes"; [ "$floor" = pecas ] && corpo='{}'
  echo "floor $floor, long-lived connections:"
  "$build/bin/bench_records_floor" "$connection" "$floor" "$connections" "$seconds" keep "$corpo"
  echo "floor $floor, a new connection per request:"
  "$build/bin/bench_records_floor" "$connection" "$floor" "$connections" "$seconds" reconnect "$corpo"
done
