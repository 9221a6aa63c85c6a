#!/usr/bin/env bash
# The service's start line carries a fingerprint of the build's credentials that the README's
# upgrade step can compute from the kept cache lines, and never the values themselves:
#   fingerprint_test.sh SERVICE_BINARY BUILD_DIR (the build folder of that binary)
set -euo pipefail
service="$1"
build_dir="$2"
source "$(dirname "$0")/../service_process.sh"

# The lines the README keeps, and the fingerprint as its upgrade step computes it from them.
(umask 077; grep -E '^KORVANE_(AUTH_USER|AUTH_PASSWORD|CLIENT_SECRET|MASTER_TOKEN|ADMIN_TOKEN|AES_KEY):' \
  "$build_dir/CMakeCache.txt" >"$work/credentials")
[ "$(wc -l <"$work/credentials")" = 6 ] || fail "the six values are not in $build_dir/CMakeCache.txt"
expected="$(sed 's/:STRING=/=/' "$work/credentials" | LC_ALL=C sort | sha256sum | cut -c1-8)"

mkdir "$work/cfg"
start fingerprint --config-dir "$work/cfg"
grep -qE "ouvindo na porta [0-9]+ \(configuracao: .*, credenciais da compilacao: $expected\)$" "$work/fingerprint.out" ||
  fail "the start line does not carry the fingerprint $expected"
stop
while IFS= read -r line; do
  value="${line#*:STRING=}"
  ! grep -qF -- "$value" "$work/fingerprint.out" "$work/fingerprint.err" || fail "the output shows a value: ${line%%:*}"
done <"$work/credentials"
echo "fingerprint: ok"
