#!/usr/bin/env bash
# Load run of "/getCliente" for a demo customer under wrk, next to the same three statements
# (branch URL, person by CPF, customer row) run straight through ODBC with the same
# concurrency: once on long-lived connections and once opening a connection per request,
# as the service does.
#
#   bench/customers/run.sh [CONNECTIONS=50] [SECONDS=30]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
connections="${1:-50}"
seconds="${2:-30}"
port="${KORVANE_BENCH_PORT:-18086}"
cpf=12345678909

# No LinkPag: every request reads the branch URL, the first of the three statements.
start_service "$port"
url="http://127.0.0.1:$port/getCliente?cpf=$cpf"
reply="$(curl -s -H "Token: $token" "$url")"
case "$reply" in
  *'"codigo":'*) ;;
  *) echo "unexpected reply of /getCliente: $reply" >&2; exit 1 ;;
esac

echo "concurrency $connections, ${seconds}s per run, loopback, customer CPF $cpf"
report "GET /getCliente" "$(wrk -t4 -c"$connections" -d"${seconds}s" --latency -H "Token: $token" "$url")"
echo "floor, long-lived connections:"
"$build/bin/bench_customer_floor" "$connection" "$connections" "$seconds" "$cpf"
echo "floor, a new connection per request:"
"$build/bin/bench_customer_floor" "$connection" "$connections" "$seconds" "$cpf" reconnect
