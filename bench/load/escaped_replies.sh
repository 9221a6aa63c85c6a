#!/usr/bin/env bash
# Memory of the service while requests at once ask "/getRevisoes" for the portal's test answer
# (the stand-in answering COUNT bytes of BYTE: by default 4,190,000 of 0x01, within the outside-
# reply limit, six times longer once escaped): growth of the peak and resident size, each
# reply's size and start, and how much the service log grew per request.
#
#   bench/load/escaped_replies.sh [COUNT=4190000] [BYTE=01] [REQUESTS=25]
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
count="${1:-4190000}"
byte="${2:-01}"
requests="${3:-25}"
port="${KORVANE_BENCH_PORT:-18097}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"

mkdir -p "$work/portal" "$work/log"
start_service "$port" "LogAtivo=1
ArquivoLog=$work/log/svc.log
BibliotecaPortal=$work/portal/libveltrasarvo.so"
# The log on (the service reads its settings again at the next request).
sed -i '/^LogAtivo=0$/d' "$work/config/VeltraKorvane.ini"
# A copy of the stand-in of its own, told what to answer; loaded on the first request.
cp "$(find "$build" -name libveltrasarvo.so -print -quit)" "$work/portal/"
echo "$count $byte" >"$work/portal/veltrasarvo_resposta_teste.txt"

body='{"empresaRevenda":"1.1","chassi":"9BGKS48U0RG700001","tipoBusca":"TESTASARVO"}'
ask() { curl -s -o "$1" -H "Token: $token" -d "$body" "http://127.0.0.1:$port/getRevisoes"; }
kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$service_pid/status"; }
log_bytes() { du -cb "$work/log" | tail -n 1 | cut -f 1; }

ask "$work/reply.0"   # the library loaded, the workers' first allocations made
peak_before="$(kb VmHWM)"
resident_before="$(kb VmRSS)"
log_before="$(log_bytes)"
started="$(date +%s.%N)"
asked=()
for i in $(seq "$requests"); do
  ask "$work/reply.$i" &
  asked+=($!)
done
wait "${asked[@]}"
ended="$(date +%s.%N)"

echo "portal answer: $count bytes of 0x$byte; $requests requests at once"
printf 'peak growth      %8d KB   (peak before %d KB, after %d KB; resident before %d KB, after %d KB)\n' \
  $(($(kb VmHWM) - resident_before)) "$peak_before" "$(kb VmHWM)" "$resident_before" "$(kb VmRSS)"
printf 'replies          %8d bytes each, in %.2f s: %s\n' "$(stat -c %s "$work/reply.1")" \
  "$(awk -v a="$started" -v b="$ended" 'BEGIN {print b - a}')" "$(head -c 120 "$work/reply.1")"
printf 'log growth       %8d bytes per request\n' $((($(log_bytes) - log_before) / requests))
