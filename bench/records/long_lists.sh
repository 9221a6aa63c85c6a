#!/usr/bin/env bash
# Memory and timing of the lists whose length is the database's, on the demo database grown
# by 200,000 customers who accept contact, all born in March: "/getClientesAniversario" of
# March alone and four at once, "/getClientesLetra" asking for 10,000,000 rows, and the free
# times of 100 consultants over 366 days (branch 1.7, added here). For each:
# the reply's size and framing, how much the service's peak resident memory rose (each run on
# a service just started), that rise per reply byte, the first and the last byte's time, and
# the latency of "/getCliente" asked meanwhile, one after another.
#
#   bench/records/long_lists.sh [SERVICE_PROGRAM]
# SERVICE_PROGRAM judges another build of the same credentials (e.g. the one before).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
port="${KORVANE_BENCH_PORT:-18089}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"
[ -n "${1:-}" ] && export KORVANE_BENCH_SERVICE="$1"

start_service "$port"
socket="$(grep -oP 'SOCKET=\K[^;]*' <<<"$connection")"
user="$(grep -oP 'UID=\K[^;]*' <<<"$connection")"
password="$(grep -oP 'PWD=\K[^;]*' <<<"$connection")"
mariadb --socket="$socket" -u"$user" -p"$password" dms <<'SQL'
INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, EMPRESA_ORIGEM, REVENDA_ORIGEM, DDD_TELEFONE, TELEFONE, DDD_CELULAR, CELULAR, E_MAIL_CASA, RECEBE_EMAIL, TIPOCLI, ACEITA_CONTATADO, ACEITA_CONTATO_FLYCHAT) SELECT 1000000 + seq, 'CLIENTE ANIVERSARIANTE ' || seq, 'F', 1, 1, 19, 30000000 + seq, 19, 990000000 + seq, 'cliente' || seq || '@exemplo.com.br', 'S', 'F', 'S', 'S' FROM seq_1_to_200000;
INSERT INTO FAT_PESSOA_FISICA (CLIENTE, CPF, DTA_NASCIMENTO, CONTADOR) SELECT 1000000 + seq, 80000000000 + seq, DATE '1980-03-01' + INTERVAL MOD(seq, 31) DAY, 0 FROM seq_1_to_200000;
SQL
# Branch 1.7: 100 channel consultants with the workshop's reception hours and no appointment.
consultants="$(seq -s, 701 800)"
hour() { echo "TO_DATE('30/12/1899 $1:00','dd/mm/yyyy HH24:MI:SS')"; }
mariadb --socket="$socket" -u"$user" -p"$password" dms <<SQL
INSERT INTO GER_REVENDA (EMPRESA, REVENDA, NOME_FANTASIA, VENDEDORES_FLYCHAT) VALUES (1, 7, 'CEM CONSULTORES', '$consultants');
INSERT INTO OFI_HORARIO_RECEPCAO (EMPRESA, REVENDA, HORARIO_RECEPCAO, HORA_INICIO, HORA_FIM, TEMPO_ATENDIMENTO, INTERVALO1_INI, INTERVALO1_FIM) VALUES (1, 7, 1, $(hour 08:00), $(hour 18:00), $(hour 00:20), $(hour 12:00), $(hour 13:00));
INSERT INTO OFI_HORARIO_RECEPCAO (EMPRESA, REVENDA, HORARIO_RECEPCAO, HORA_INICIO, HORA_FIM, TEMPO_ATENDIMENTO) VALUES (1, 7, 2, $(hour 08:00), $(hour 12:00), $(hour 00:30));
INSERT INTO FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO, ATIVO, RECEBE_CONTATOS, HORARIO_RECEPCAO, HORARIO_RECEPCAO_SABADO) SELECT 1, 7, seq, 'CONSULTOR ' || seq, seq, 'S', 'S', 1, 2 FROM seq_701_to_800;
SQL

kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$service_pid/status"; }
small_latencies() {  # /getCliente one after another until $1 exists; prints p50 and max in ms
  local stop="$1" out="$work/small.txt"
  : >"$out"
  while [ ! -e "$stop" ]; do
    curl -s -o /dev/null -w '%{time_total}\n' -H "Token: $token" "http://127.0.0.1:$port/getCliente?cpf=12345678909" >>"$out"
  done
  sort -n "$out" | awk '{v[NR]=$1} END {printf "%d small requests: p50 %.1f ms, max %.1f ms", NR, v[int((NR+1)/2)]*1000, v[NR]*1000}'
}
run() {  # NAME COPIES PATH BODY
  local name="$1" copies="$2" path="$3" body="$4" stop="$work/stop" i
  rm -f "$stop"
  launch_service "$port"
  small_latencies "$stop" >"$work/small.out" &
  local small=$!
  sleep 0.3
  local before; before="$(kb VmHWM)"
  local pids=()
  for i in $(seq "$copies"); do
    curl -s -D "$work/head$i" -o "$work/body$i" -w '%{time_starttransfer} %{time_total}\n' -H "Token: $token" \
      -d "$body" "http://127.0.0.1:$port$path" >"$work/times$i" &
    pids+=($!)
  done
  wait "${pids[@]}"
  local after; after="$(kb VmHWM)"
  touch "$stop"; wait "$small"
  local bytes; bytes="$(stat -c %s "$work/body1")"
  local framing="Content-Length"; grep -qi '^transfer-encoding: chunked' "$work/head1" && framing="chunked"
  read -r first last <"$work/times1"
  printf '%-44s %10s bytes %-15s peak +%7.1f MB (%4.1f x one reply)  first byte %5.2f s of %5.2f s  %s\n' \
    "$name" "$bytes" "$framing" "$(awk -v a="$before" -v b="$after" 'BEGIN {print (b - a) / 1024}')" \
    "$(awk -v a="$before" -v b="$after" -v n="$bytes" 'BEGIN {print (b - a) * 1024 / n}')" "$first" "$last" \
    "$(cat "$work/small.out")"
}
echo "service: ${KORVANE_BENCH_SERVICE:-$build/bin/veltrakorvane}"
run "/getClientesAniversario (March), one" 1 /getClientesAniversario '{"mes":"3"}'
run "/getClientesAniversario (March), four at once" 4 /getClientesAniversario '{"mes":"3"}'
run "/getClientesLetra (10,000,000 rows asked)" 1 /getClientesLetra \
  '{"letraInicio":"C","registroInicial":"0","registroQuantidade":"10000000"}'
run "/getHorariosLivresOficina (100 consultants, 366 days)" 1 /getHorariosLivresOficina \
  "{\"empresaRevenda\":\"1.7\",\"data\":\"$(date -d 'next monday' +%d/%m/%Y)\",\"dias\":\"366\",\"consultorId\":\"-1\"}"
echo "resident after the last: $(kb VmRSS) KB"
