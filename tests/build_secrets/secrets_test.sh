#!/usr/bin/env bash
# Build-time credentials: drawn at random where not given, kept on reconfiguring, checked
# for their form, and never one of the values once published with the sources.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

configure() {  # DIR [cmake args...]
  local dir="$1"; shift
  cmake -S "$source_dir/tests/build_secrets" -B "$work/$dir" -DKORVANE_SOURCE_DIR="$source_dir" "$@" >"$work/$dir.out" 2>&1
}
value() { sed -n "s/^$2:STRING=//p" "$work/$1/CMakeCache.txt"; }
names="KORVANE_AUTH_USER KORVANE_AUTH_PASSWORD KORVANE_CLIENT_SECRET KORVANE_MASTER_TOKEN KORVANE_ADMIN_TOKEN KORVANE_AES_KEY"
guid='^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$'

configure a || fail "configure a: $(cat "$work/a.out")"
configure b || fail "configure b"
grep -q "drawn at random" "$work/a.out" || fail "no word of where the values are"
for n in $names; do
  a="$(value a "$n")"; b="$(value b "$n")"
  [ -n "$a" ] || fail "$n empty"
  [ "$a" != "$b" ] || fail "$n the same in two builds: $a"
done
for n in KORVANE_CLIENT_SECRET KORVANE_MASTER_TOKEN KORVANE_ADMIN_TOKEN; do
  [[ "$(value a "$n")" =~ $guid ]] || fail "$n not a GUID: $(value a "$n")"
done
[[ "$(value a KORVANE_AUTH_USER)" =~ ^[A-Za-z0-9]{13}$ ]] || fail "user: $(value a KORVANE_AUTH_USER)"
[[ "$(value a KORVANE_AUTH_PASSWORD)" =~ ^[A-Za-z0-9]{13}$ ]] || fail "password"
[[ "$(value a KORVANE_AES_KEY)" =~ ^[A-Za-z0-9]{32}$ ]] || fail "key: $(value a KORVANE_AES_KEY)"

# Reconfiguring keeps them; a value given is taken as it is.
before="$(value a KORVANE_AES_KEY)"
configure a -DKORVANE_AUTH_PASSWORD='Outra senha!1' || fail "reconfigure"
[ "$(value a KORVANE_AES_KEY)" = "$before" ] || fail "key changed on reconfiguring"
[ "$(value a KORVANE_AUTH_PASSWORD)" = 'Outra senha!1' ] || fail "given password not taken"

# A value published with the sources is replaced, whoever gives it.
configure c -DKORVANE_AUTH_PASSWORD='Korvane#2026!' -DKORVANE_ADMIN_TOKEN=a7d3e9f1-4c2b-4e6d-8b1a-9f0c3e5d7b28 \
  || fail "configure c"
[ "$(value c KORVANE_AUTH_PASSWORD)" != 'Korvane#2026!' ] || fail "published password kept"
[ "$(value c KORVANE_ADMIN_TOKEN)" != a7d3e9f1-4c2b-4e6d-8b1a-9f0c3e5d7b28 ] || fail "published admin token kept"

# Values of the wrong form stop the configuration with the variable's name.
while IFS='|' read -r arg expected; do
  if configure bad "$arg"; then fail "accepted $arg"; fi
  grep -q "$expected" "$work/bad.out" || fail "$arg: $(cat "$work/bad.out")"
  rm -rf "$work/bad"
done <<'CASES'
-DKORVANE_AUTH_PASSWORD=short|KORVANE_AUTH_PASSWORD must have 13 characters
-DKORVANE_AUTH_PASSWORD=abc"defghijkl|KORVANE_AUTH_PASSWORD may hold printable ASCII
-DKORVANE_AES_KEY=abcdefghijklmnopqrstuvwxyz12345\|KORVANE_AES_KEY may hold printable ASCII
-DKORVANE_AUTH_USER=abc:defghijkl|KORVANE_AUTH_USER may hold printable ASCII
-DKORVANE_CLIENT_SECRET=not-a-guid|KORVANE_CLIENT_SECRET must be a GUID
-DKORVANE_MASTER_TOKEN=0c9e4a7b-2d1f-4b6a-9e3c-7a5d8f1b2c6|KORVANE_MASTER_TOKEN must be a GUID
CASES
echo "build secrets: ok"
