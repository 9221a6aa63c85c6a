#!/usr/bin/env bash
# What bodies in one-byte chunks cost the service (bench_http_chunks): CPU per million chunks,
# and "/getCliente" at 8 kept-alive clients alone and next to 8 clients sending such bodies.
#
#   bench/load/chunks.sh [SECONDS=8]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
port="${KORVANE_BENCH_PORT:-18105}"
bench_log=1
start_service "$port"
"$build/bin/bench_http_chunks" "$port" "$service_pid" "/getCliente?cpf=12345678909" "$token" "${1:-8}"
