#!/usr/bin/env bash
# What readers of a long list who take their reply slowly, or never, cost everybody else. The
# demo database is grown by 100,000 customers who accept contact, all born in March, so that
# "/getClientesAniversario" of March is about 17 MB. Then, each case on a service just started:
# 25 or 60 connections ask for that list, from one address (127.0.0.1) or spread over six
# (127.0.0.2 to 127.0.0.7), and either read it at 4,096 bytes a second (a 4,096-byte receive
# buffer asked) or send the request and read nothing. Three more cases ("spool") take the spool
# where it runs short, each with silent readers from 127.0.0.1: 200 of them (their replies pass
# the 2 GB an address may keep on disk), and 30 with TMPDIR naming a folder that does not exist
# or an 8 MB tmpfs (mounted for the case, so run as root; skipped, and said so, if it cannot be).
# For WINDOW seconds after they start (20 by default: the whole run, the database's set-up
# included, takes about 3 minutes, 4 with the spool cases) it measures:
#  - "/getCliente" from 127.0.0.9, one after another: how many, how many got the overload
#    reply or no answer within 30 s, p50, p99 and max;
#  - the service's resident memory just before the readers (after one "/getCliente"), at the end
#    of the window, the most sampled, and its peak (VmHWM), in MB and per byte of one reply;
#  - the service user's database sessions, sampled every second: the idle level (after one
#    "/getCliente" before the readers), the most, and the first second back at the idle level
#    (the pool keeps up to 32 sessions given back open, so the count falls only when one closes);
#  - what the service keeps in its spool folder (TMPDIR, a fresh folder per case): the blocks of
#    the folder's files plus those of files there unlinked but still open, the most sampled;
#  - what the readers got: the list's head, the overload reply, or nothing yet (a silent reader
#    looks at what waits in its socket only when the window ends), and whether the service
#    closed or reset the connection;
#  - how many lists' requests ended, and when the last one did (from the service log's end
#    lines): from then on the readers hold no worker, place or session;
#  - the service's notices of the spool folder, on its stderr or in its log.
# Then whether the goals are met (bench/README.md), the readers closed and the service stopped.
#
#   [CASES=all|base|spool] bench/records/slow_readers.sh [SERVICE_PROGRAM] [WINDOW_SECONDS]
# CASES=base runs the eight cases of slow and silent readers alone, CASES=spool the three where
# the spool runs short alone. SERVICE_PROGRAM judges another build of the same credentials (e.g.
# the one before). Needs python3 (the readers).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
port="${KORVANE_BENCH_PORT:-18097}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"
[ -n "${1:-}" ] && export KORVANE_BENCH_SERVICE="$1"
window="${2:-20}"
cases="${CASES:-all}"
case "$cases" in all | base | spool) ;; *) echo "slow_readers: CASES is all, base or spool" >&2; exit 2 ;; esac
command -v python3 >/dev/null || { echo "slow_readers: needs python3" >&2; exit 1; }
# 200 readers, their spool files and the service's own: past a low default limit
[ "$(ulimit -n)" -ge 4096 ] || ulimit -n 4096 2>/dev/null || true

bench_log=1  # the requests' end lines tell when each list was written and its request over
start_service "$port"
# A tmpfs left mounted would outlive the work folder's removal.
tmpfs=""
unmount_spool() { [ -z "$tmpfs" ] || umount "$tmpfs" 2>/dev/null || umount -l "$tmpfs" 2>/dev/null || true; tmpfs=""; }
trap '[ -z "${service_pid:-}" ] || { kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null; service_pid=""; } || true
  unmount_spool; cleanup' EXIT
socket="$(grep -oP 'SOCKET=\K[^;]*' <<<"$connection")"
user="$(grep -oP 'UID=\K[^;]*' <<<"$connection")"
password="$(grep -oP 'PWD=\K[^;]*' <<<"$connection")"
dbclient() { mariadb --socket="$socket" -u"$user" -p"$password" "$@"; }
dbclient dms <<'SQL'
INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, EMPRESA_ORIGEM, REVENDA_ORIGEM, DDD_TELEFONE, TELEFONE, DDD_CELULAR, CELULAR, E_MAIL_CASA, RECEBE_EMAIL, TIPOCLI, ACEITA_CONTATADO, ACEITA_CONTATO_FLYCHAT) SELECT 1000000 + seq, 'CLIENTE ANIVERSARIANTE ' || seq, 'F', 1, 1, 19, 30000000 + seq, 19, 990000000 + seq, 'cliente' || seq || '@exemplo.com.br', 'S', 'F', 'S', 'S' FROM seq_1_to_100000;
INSERT INTO FAT_PESSOA_FISICA (CLIENTE, CPF, DTA_NASCIMENTO, CONTADOR) SELECT 1000000 + seq, 80000000000 + seq, DATE '1980-03-01' + INTERVAL MOD(seq, 31) DAY, 0 FROM seq_1_to_100000;
SQL
list_path=/getClientesAniversario
list_body='{"mes":"3"}'

# One process for all readers of a case, a thread each; prints what they got when the time is up.
cat >"$work/readers.py" <<'PY'
import errno, os, socket, sys, threading, time
mode, count, addresses, port, token, body, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(","), int(sys.argv[4]), sys.argv[5], sys.argv[6], float(sys.argv[7])
start = time.monotonic()  # the window counts from here, however long 200 connections take
request = (f"POST /getClientesAniversario HTTP/1.1\r\nHost: 127.0.0.1\r\nToken: {token}\r\n"
           f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n{body}").encode()
got = [b""] * count  # the first bytes of each reply
read = [0] * count
closed = [False] * count
socks = []
for i in range(count):
    s = socket.socket()
    # a small window, so that the kernel holds little of the reply on this side
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.bind((addresses[i % len(addresses)], 0))
    s.connect(("127.0.0.1", port))
    s.sendall(request)
    socks.append(s)
def slow(i):  # 4,096 bytes a second, in as many reads as the small window needs
    s, tick = socks[i], time.monotonic()
    while True:
        want = 4096
        while want:
            try:
                data = s.recv(want)
            except OSError:
                data = b""
            if not data:
                closed[i] = True
                return
            got[i] += data[:max(0, 512 - len(got[i]))]
            read[i] += len(data)
            want -= len(data)
        tick += 1
        time.sleep(max(0.0, tick - time.monotonic()))
if mode == "slow":
    for i in range(count): threading.Thread(target=slow, args=(i,), daemon=True).start()
time.sleep(max(0.0, start + seconds - time.monotonic()))
ends = ["open"] * count  # "closed" or "reset" once the service ended the connection
if mode == "silent":
    for i, s in enumerate(socks):
        try:
            got[i] = s.recv(512, socket.MSG_PEEK | socket.MSG_DONTWAIT)
        except OSError:
            pass
        # What waits behind the head tells how the connection ended; a little only, as the
        # service sends more as room comes.
        for _ in range(64):
            try:
                if not s.recv(65536, socket.MSG_DONTWAIT):
                    ends[i] = "closed"
                    break
            except BlockingIOError:
                break
            except OSError as e:
                ends[i] = "reset" if e.errno in (errno.ECONNRESET, errno.EPIPE) else "closed"
                break
else:
    ends = ["closed" if c else "open" for c in closed]
overload = b"Maximum number of concurrent"
listed = sum(1 for g in got if g.startswith(b"HTTP/1.1 200") and overload not in g)
refused = sum(1 for g in got if overload in g)
line = f"{listed} got the list, {refused} the overload reply, {count - listed - refused} nothing"
if mode == "slow":
    cut = sum(1 for g, e in zip(got, ends) if e != "open" and overload not in g)
    line += f" yet; {cut} cut off before the end of the list; {sum(read) / count / seconds:.0f} bytes/s read per reader"
else:
    line += (f" (what waits in their sockets); connections: {ends.count('open')} open, "
             f"{ends.count('closed')} closed, {ends.count('reset')} reset by the service")
print(line)
sys.stdout.flush()
os._exit(0)
PY

kb() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$service_pid/status"; }
sessions() {
  dbclient -N -B -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '$user' AND ID <> CONNECTION_ID()"
}
spool_kb() {  # the blocks of the folder's files plus those of its unlinked files the service keeps open
  local dir="$1" used deleted=0 link f
  used="$(find "$dir" -type f -printf '%b\n' 2>/dev/null | awk '{s += $1} END {print int(s / 2)}' || true)"  # 512-byte blocks
  for f in /proc/"$service_pid"/fd/*; do
    link="$(readlink "$f" 2>/dev/null)" || continue
    [[ "$link" == "$dir/"*" (deleted)" ]] || continue
    deleted=$((deleted + $(stat -L -c '%b * %B / 1024' "$f" 2>/dev/null || echo 0)))
  done
  echo $((used + deleted))
}
small() {  # /getCliente from 127.0.0.9, one after another, until $1 exists: seconds, 1 if refused, 1 if unanswered
  local stop="$1" reply last
  while [ ! -e "$stop" ]; do
    reply="$(curl -s --max-time 30 --interface 127.0.0.9 -w '\n%{http_code} %{time_total}' -H "Token: $token" \
      "http://127.0.0.1:$port/getCliente?cpf=12345678909" || true)"
    last="${reply##*$'\n'}"
    if [ "${last%% *}" != 200 ]; then echo "${last#* } 0 1"
    elif [[ "$reply" == *"Maximum number of concurrent"* ]]; then echo "${last#* } 1 0"
    else echo "${last#* } 0 0"; fi
  done
}
sampler() {  # every second until $1 exists: seconds since the readers began, VmRSS KB, sessions, spool KB
  local stop="$1" spool="$2" began="$3" k=0
  while [ ! -e "$stop" ]; do
    echo "$(awk -v b="$began" -v n="$(date +%s.%N)" 'BEGIN {printf "%.1f", n - b}') $(kb VmRSS) $(sessions) $(spool_kb "$spool")"
    k=$((k + 1))
    sleep "$(awk -v b="$began" -v k="$k" -v n="$(date +%s.%N)" 'BEGIN {d = b + k - n; print (d > 0 ? d : 0)}')"
  done
}

echo "service: ${KORVANE_BENCH_SERVICE:-$build/bin/veltrakorvane}"
launch_service "$port"
reply_bytes="$(curl -s -o /dev/null -w '%{size_download}' -H "Token: $token" -d "$list_body" "http://127.0.0.1:$port$list_path")"
echo "one reply: $reply_bytes bytes ($list_path of March, read at once); window $window s"

run() {  # MODE COUNT ADDRESSES [SPOOL_FOLDER WHAT_OF_IT]
  local mode="$1" count="$2" addresses="$3" stop="$work/stop" spool="${4:-$work/spool.$1.$2.${3%%,*}}" of="${5:-}"
  rm -f "$stop"; rm -f "$work/log/"*
  [ -n "${4:-}" ] || mkdir -p "$spool"
  # set for the function's run alone, and so inherited by the service it starts
  TMPDIR="$spool" launch_service "$port" 2>"$work/service.err"
  curl -s -o /dev/null -H "Token: $token" "http://127.0.0.1:$port/getCliente?cpf=12345678909"
  local idle; idle="$(sessions)"
  local before; before="$(kb VmRSS)"
  local began; began="$(date +%s.%N)"
  python3 "$work/readers.py" "$mode" "$count" "$addresses" "$port" "$token" "$list_body" "$window" >"$work/readers.out" &
  local readers=$!
  small "$stop" >"$work/small.txt" &
  local smalls=$!
  sampler "$stop" "$spool" "$began" >"$work/samples.txt" &
  local samples=$!
  sleep "$window"
  local rss hwm; rss="$(kb VmRSS)"; hwm="$(kb VmHWM)"
  touch "$stop"
  for _ in $(seq 50); do kill -0 "$readers" 2>/dev/null || break; sleep 0.1; done
  kill "$readers" 2>/dev/null || true
  wait "$readers" || true
  wait "$smalls" "$samples"
  kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  service_pid=""

  local where="one address"; [[ "$addresses" == *,* ]] && where="six addresses"
  local what="slow (4 KB/s)"; [ "$mode" = silent ] && what="silent"
  echo "== $count $what readers from $where${of:+, $of}"
  # Times of the requests that got a reply; those with none within 30 s are counted apart.
  # One after another, a long wait is one request however long it is: the time over 1 s tells.
  sort -n "$work/small.txt" | awk '{if ($3) {u++; next} v[++n] = $1; r += $2; if ($1 > 1) {l++; lt += $1}}
    END {if (n == 0) {printf "  /getCliente: none answered, %d without a reply\n", u; print "goal small: not met"; exit}
         p99 = v[int(n * 0.99 + 0.999)] * 1000
         printf "  /getCliente: %d, %d refused, %d without a reply; p50 %.1f ms, p99 %.1f ms, max %.1f ms; %d over 1 s, %.1f s in all\n",
           n + u, r, u, v[int((n + 1) / 2)] * 1000, p99, v[n] * 1000, l, lt
         printf "goal small: %s (the longest %.1f ms)\n", r == 0 && u == 0 && p99 <= 100 ? "met" : "not met", v[n] * 1000}' >"$work/small.report"
  grep -v '^goal' "$work/small.report"
  awk -v rss="$rss" -v hwm="$hwm" -v before="$before" -v n="$reply_bytes" '{if ($2 > m) m = $2}
    END {printf "  memory: resident %.1f MB before the readers, %.1f MB at the end (%.1f x one reply), most sampled %.1f MB, peak %.1f MB (%.1f x)\n",
           before / 1024, rss / 1024, rss * 1024 / n, m / 1024, hwm / 1024, hwm * 1024 / n
         printf "  memory while the readers hold their replies, above where it was: %.1f MB at the end (%.1f x one reply), %.1f MB most sampled (%.1f x)\n",
           (rss - before) / 1024, (rss - before) * 1024 / n, (m - before) / 1024, (m - before) * 1024 / n
         printf "goal memory: at the end %s, most sampled %s\n", (rss - before) * 1024 <= 6 * n ? "met" : "not met",
           (m - before) * 1024 <= 6 * n ? "met" : "not met"}' "$work/samples.txt" >"$work/memory.report"
  grep -v '^goal' "$work/memory.report"
  awk -v idle="$idle" '{s = s " " $3; if ($3 > m) m = $3; if (!back && $1 >= 1 && $3 <= idle) back = $1}
    END {printf "  database sessions: idle %d, most %d, back at idle %s; sampled:%s\n",
           idle, m, back ? "after " back " s" : "never within the window", s}' "$work/samples.txt"
  awk '{if ($4 > m) m = $4} END {printf "  spool (TMPDIR): peak %.1f MB\n", m / 1024}' "$work/samples.txt"
  # A list's request ends (its worker, database place and sessions given back) once its last
  # row is written, whatever its reader took, or once it is refused.
  local began_tod; began_tod="$(date -d "@$began" +%H:%M:%S.%N)"
  cat "$work/log/"* 2>/dev/null | iconv -f cp1252 -t utf-8 | grep "Finalizando requisição <getClientesAniversario>" |
    awk -v b="$began_tod" -v n="$count" 'function sec(t, p) {split(t, p, ":"); return p[1] * 3600 + p[2] * 60 + p[3]}
      {last = $2; k++}
      END {if (!k) {print "  list requests ended: none within the window"; exit}
           d = sec(last) - sec(b); if (d < 0) d += 86400
           printf "  list requests ended (worker, place, sessions back): %d of %d, the last %.1f s after the readers began\n", k, n, d}' || true
  echo "  readers: $(cat "$work/readers.out")"
  # The log is in the service's code page, stderr in UTF-8: bytes, and the accented letter left out.
  local notice='Pasta tempor[^ ]*ria das respostas longas' told logged
  told="$(LC_ALL=C grep -a -c "$notice" "$work/service.err" || true)"
  logged="$(cat "$work/log/"* 2>/dev/null | LC_ALL=C grep -a -c "$notice" || true)"
  echo "  spool folder notices: ${told:-0} on the service's stderr, ${logged:-0} in its log$( [ "${told:-0}" -gt 0 ] &&
    echo "; the first: $(LC_ALL=C grep -a -m1 "$notice" "$work/service.err")")"
  # Such lines are brief entries: 10 a minute per address, the rest told as a count.
  echo "  replies broken off (log): $(cat "$work/log/"* 2>/dev/null | LC_ALL=C grep -a -c 'resposta interrompida: sem espa' || true) told for want of room," \
    "$(cat "$work/log/"* 2>/dev/null | LC_ALL=C grep -a -c 'resposta interrompida: o cliente n' || true) for a reader silent too long;" \
    "brief entries omitted: $(cat "$work/log/"* 2>/dev/null | LC_ALL=C grep -a -oP '\d+(?= entradas breves omitidas)' | awk '{s += $1} END {print s + 0}')"
  LC_ALL=C grep -a -v "$notice" "$work/service.err" | sed 's/[0-9][0-9.:]*/N/g' | cut -c1-150 | sort | uniq -c | sort -rn | head -n 5 |
    sed 's/^ */  other lines on its stderr: /' || true
  echo "  goals: others' requests all answered, none refused, p99 within 100 ms: $(sed -n 's/^goal small: //p' "$work/small.report");" \
    "memory above where it was within 6 x one reply: $(sed -n 's/^goal memory: //p' "$work/memory.report")"
}
one=127.0.0.1
six=127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,127.0.0.7
if [ "$cases" != spool ]; then
  for mode in slow silent; do
    for count in 25 60; do
      for addresses in "$one" "$six"; do run "$mode" "$count" "$addresses"; done
    done
  done
fi
if [ "$cases" != base ]; then
  # 200 replies of 16 MB: more than the 2 GB one address may keep in the spool
  run silent 200 "$one"
  run silent 30 "$one" "$work/no-such-folder" "TMPDIR a folder that does not exist"
  mkdir -p "$work/spool.tmpfs"
  if trouble="$(mount -t tmpfs -o size=8m tmpfs "$work/spool.tmpfs" 2>&1)"; then
    tmpfs="$work/spool.tmpfs"
    run silent 30 "$one" "$tmpfs" "TMPDIR on an 8 MB tmpfs"
    unmount_spool
  else
    echo "== 30 silent readers from one address, TMPDIR on an 8 MB tmpfs: skipped, no tmpfs could be mounted (${trouble:-needs root})"
  fi
fi
