#!/usr/bin/env bash
# Relayed requests per second through "/v2" against the DMS REST API stand-in (HTTPS), next
# to the stand-in called directly with the same concurrency (the floor). The service keeps
# its connections to the API and its API token between requests.
#
#   bench/relay/run.sh [SECONDS=20] [CONNECTIONS...=25 100]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/api.sh"
seconds="${1:-20}"
shift || true
levels=("$@")
[ ${#levels[@]} -eq 0 ] && levels=(25 100)
port="${KORVANE_BENCH_PORT:-18087}"

"$root/scripts/setup"
"$root/scripts/build" "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
start_api

start_service "$port" "LinkPag=$api_url
ArquivoCA=$api_ca"
relay="http://127.0.0.1:$port/v2?function=Geral/Cadastros/Usuarios&method=GET"
reply="$(curl -s -H "Token: $token" "$relay")"
case "$reply" in
  *'"Funcao":"/Geral/Cadastros/Usuarios"'*) ;;
  *) echo "unexpected reply of /v2: $reply" >&2; exit 1 ;;
esac

echo "${seconds}s per run, loopback, API over HTTPS (self-signed certificate)"
for c in "${levels[@]}"; do
  report "/v2 GET, $c connections" "$(wrk -t4 -c"$c" -d"${seconds}s" --latency -H "Token: $token" "$relay")"
  report "API directly, $c connections" "$(wrk -t4 -c"$c" -d"${seconds}s" --latency "$api_url/Geral/Cadastros/Usuarios")"
done
