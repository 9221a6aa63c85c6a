#!/usr/bin/env bash
# Load run of "/getCliente" for a demo customer under wrk, next to the same three statements
# (branch URL, person by CPF, customer row) run straight through ODBC with the same
# concurrency: once on long-lived connections and once opening a connection per request,
# as the service does.
#
#   bench/customers/run.sh [CONNECTIONS=50] [SECONDS=30]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
connections="${1:-50}"
seconds="${2:-30}"
port="${KORVANE_BENCH_PORT:-18086}"
build="$root/build/bench"
work="$(mktemp -d /tmp/korvane-bench-customers.XXXXXX)"
cpf=12345678909

"$root/scripts/setup"
"$root/scripts/build" "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null

cleanup() {
  [ -n "${service_pid:-}" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  "$root/scripts/dms-db" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

connection="$("$root/scripts/dms-db" start "$work/db" --demo | tail -n 1)"
mkdir -p "$work/config"
# No LinkPag: every request reads the branch URL, the first of the three statements.
cat > "$work/config/VeltraKorvane.ini" <<INI
[Config]
Empresa=1
Revenda=1
LogAtivo=0
[Database]
Banco=ORACLE
Conexao=$connection
INI
"$build/bin/veltrakorvane" --config-dir "$work/config" --port "$port" >/dev/null &
service_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/getversao" && break; sleep 0.1; done

cache="$build/CMakeCache.txt"
value() { grep -oP "$1:STRING=\K.*" "$cache"; }
token="$(curl -s -X POST -u "$(value KORVANE_AUTH_USER):$(value KORVANE_AUTH_PASSWORD)" \
  -H "Secret: $(value KORVANE_CLIENT_SECRET)" "http://127.0.0.1:$port/auth" | sed 's/.*"token" : "\([^"]*\)".*/\1/')"
url="http://127.0.0.1:$port/getCliente?cpf=$cpf"
reply="$(curl -s -H "Token: $token" "$url")"
case "$reply" in
  *'"codigo":'*) ;;
  *) echo "unexpected reply of /getCliente: $reply" >&2; exit 1 ;;
esac

echo "concurrency $connections, ${seconds}s per run, loopback, customer CPF $cpf"
out="$(wrk -t4 -c"$connections" -d"${seconds}s" --latency -H "Token: $token" "$url")"
printf '%-28s %10s req/s   p50 %-9s p90 %-9s p99 %-9s %s\n' "GET /getCliente" \
  "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" "$(awk '$1=="50%" {print $2}' <<<"$out")" \
  "$(awk '$1=="90%" {print $2}' <<<"$out")" "$(awk '$1=="99%" {print $2}' <<<"$out")" \
  "$(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr '\n' ' ' || true)"
echo "floor, long-lived connections:"
"$build/bin/bench_customer_floor" "$connection" "$connections" "$seconds" "$cpf"
echo "floor, a new connection per request:"
"$build/bin/bench_customer_floor" "$connection" "$connections" "$seconds" "$cpf" reconnect
