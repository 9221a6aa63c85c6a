#!/usr/bin/env bash
# Memory that request bodies make the service hold (bench_http_bodies): bodies held open
# without a token, maximal JSON bodies parsed at once with one, the body budget, 16 MB bodies
# relayed through "/v2" to the DMS REST API stand-in answering in 2 s, small POSTs answered
# beside eight partners holding 16 MB bodies announced and stalled, and beside one address
# holding all it can.
#
#   bench/load/bodies.sh [SMALL_SECONDS=5]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/../relay/api.sh"
port="${KORVANE_BENCH_PORT:-18095}"
"$root/scripts/setup"
"$root/scripts/build" "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
start_api --slow "/Geral/Corpo=2000"
start_service "$port" "LinkPag=$api_url
ArquivoCA=$api_ca"
"$build/bin/bench_http_bodies" "$port" "$service_pid" "$token" "$admin" 1048576 "${1:-5}"
