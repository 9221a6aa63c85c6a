#!/usr/bin/env bash
# What request heads sent one byte per send() cost the service (bench_http_heads): a 60 KB head
# over SECONDS against the same bytes at once, FEW such heads at once against as many 4 KB
# heads at the same pace, and MANY such heads at once.
#
#   bench/load/heads.sh [SECONDS=8] [FEW=4] [MANY=16]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
port="${KORVANE_BENCH_PORT:-18106}"
start_service "$port"
"$build/bin/bench_http_heads" "$port" "$service_pid" "${1:-8}" "${2:-4}" "${3:-16}"
