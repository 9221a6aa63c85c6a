#!/usr/bin/env bash
# Memory of the service while "/v2" relays a huge reply of the DMS REST API stand-in (streamed,
# chunked, over HTTPS): peak and resident size of the service before and after, the reply's
# status and how long it took, for each reply size given (MB) and the reply limit of the
# settings (TamanhoMaximoResposta, its default unless LIMIT is set).
#
#   bench/relay/memory.sh [SIZES_MB...=300 1024]      LIMIT=<bytes> to set the limit
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
source "$(dirname "$0")/api.sh"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(300 1024)
port="${KORVANE_BENCH_PORT:-18088}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"

"$root/scripts/setup"
"$root/scripts/build" "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
streams=()
for mb in "${sizes[@]}"; do streams+=(--stream "/Geral/Enorme$mb=$((mb * 1024 * 1024))"); done
start_api "${streams[@]}"

start_service "$port" "LinkPag=$api_url
ArquivoCA=$api_ca
TempoLimite=600000
TempoLimiteAcao=600000${LIMIT:+
TamanhoMaximoResposta=$LIMIT}"

kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$service_pid/status"; }
echo "reply limit: ${LIMIT:-default}"
printf '%-10s %8s %10s %16s %16s %16s\n' "reply" "status" "seconds" "peak before KB" "peak after KB" "resident after KB"
for mb in "${sizes[@]}"; do
  peak_before="$(kb VmHWM)"
  started="$(date +%s.%N)"
  status="$(curl -s -o /dev/null -w '%{http_code}' -H "Token: $token" \
    "http://127.0.0.1:$port/v2?function=Geral/Enorme$mb&method=GET")"
  ended="$(date +%s.%N)"
  printf '%-10s %8s %10.2f %16s %16s %16s\n' "${mb} MB" "$status" "$(awk -v a="$started" -v b="$ended" 'BEGIN {print b - a}')" \
    "$peak_before" "$(kb VmHWM)" "$(kb VmRSS)"
done
