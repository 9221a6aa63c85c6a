#!/usr/bin/env bash
# Build-time credentials: drawn at random where not given, kept on reconfiguring, checked
# for their form, never one of the values once published with the sources, carried to a new
# build folder as the README says, and readable by the build folder's owner only.
#   secrets_test.sh SOURCE_DIR BUILD_DIR (the build folder this test belongs to)
set -euo pipefail
source_dir="$1"
build_dir="$2"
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
# Carried to a new build folder as the README's upgrade says: the six lines of the cache, each
# given back with -D, whatever characters the values hold.
configure d '-DKORVANE_AUTH_PASSWORD=a b$c`d;e!f*g' "-DKORVANE_AUTH_USER=x'y z&(1)<2>#" || fail "configure d"
wanted="$(grep -E '^KORVANE_(AUTH_USER|AUTH_PASSWORD|CLIENT_SECRET|MASTER_TOKEN|ADMIN_TOKEN|AES_KEY):' \
  "$work/d/CMakeCache.txt")"
[ "$(echo "$wanted" | wc -l)" = 6 ] || fail "the six values are not in the cache: $wanted"
(umask 077; echo "$wanted" >"$work/credentials")
mapfile -t keep <"$work/credentials"
configure e "${keep[@]/#/-D}" || fail "configure e: $(cat "$work/e.out")"
for n in $names; do
  [ "$(value e "$n")" = "$(value d "$n")" ] || fail "$n not carried: [$(value e "$n")] for [$(value d "$n")]"
done

# --- Modes: the build folder is its owner's only, whatever the umask, and so is all it holds.
# Run by root, another account tries to read.
other_reads() {
  [ "$(id -u)" = 0 ] || return 1
  setpriv --reuid=65534 --regid=65534 --clear-groups -- head -c 1 "$1" >/dev/null 2>&1
}
mode() { stat -c %a "$1"; }
umask 022
configure f || fail "configure f"
[ "$(mode "$work/f")" = 700 ] || fail "a plain cmake -B made the build folder $(mode "$work/f")"
if [ "$(id -u)" = 0 ]; then
  chmod 711 "$work"  # only the build folder itself may keep the other account out
  # The check itself: another account does read what the folder no longer hides.
  chmod 755 "$work/f"
  other_reads "$work/f/CMakeCache.txt" || fail "another account cannot read even an open cache"
fi
# A folder of an older build, open to all, narrows on its next configure.
configure f || fail "reconfigure f"
[ "$(mode "$work/f")" = 700 ] || fail "reconfiguring left the build folder $(mode "$work/f")"
! other_reads "$work/f/CMakeCache.txt" || fail "another account reads the cache"

# scripts/build on a fresh folder (the target help builds nothing): the folder and every file
# it makes are the owner's, the generated header too.
fresh="$work/fresh"
"$source_dir/scripts/build" "$fresh" --target help >/dev/null || fail "scripts/build: $(cat "$fresh/build.log")"
[ "$(mode "$fresh")" = 700 ] || fail "scripts/build made the build folder $(mode "$fresh")"
for f in CMakeCache.txt service/generated/build_secrets.h build.ninja; do
  [ "$(mode "$fresh/$f")" = 600 ] || fail "scripts/build made $f $(mode "$fresh/$f")"
done
umask 077

# The build folder this test belongs to: none of what holds the values is read by another.
[ "$(mode "$build_dir")" = 700 ] || fail "$build_dir is $(mode "$build_dir")"
for f in CMakeCache.txt service/generated/build_secrets.h bin/veltrakorvane bin/veltrakorvane-config; do
  [ ! -e "$build_dir/$f" ] || ! other_reads "$build_dir/$f" || fail "another account reads $build_dir/$f"
done
echo "build secrets: ok"
