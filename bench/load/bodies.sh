#!/usr/bin/env bash
# Memory that request bodies make the service hold (bench_http_bodies): bodies held open
# without a token, maximal JSON bodies parsed at once with one, and the body budget.
#
#   bench/load/bodies.sh
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
port="${KORVANE_BENCH_PORT:-18095}"
start_service "$port"
"$build/bin/bench_http_bodies" "$port" "$service_pid" "$token" "$admin"
