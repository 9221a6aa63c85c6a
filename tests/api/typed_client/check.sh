#!/usr/bin/env bash
# A typed client made from the partner reference as a partner would make it: types generated
# with openapi-typescript, the flows of flows.ts written with openapi-fetch against them and
# compiled with tsc in strict mode. A reference a generator cannot use, or whose types do not
# let the flows narrow a reply and read it without a cast, fails here.
#   check.sh REFERENCE WORK_DIR [BASE_URL FROM]
# With BASE_URL the compiled flows also run against the service there (run.mjs says how), so a
# call the types allow but a client cannot send, or a reply of no documented shape, fails too.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
reference="$1"
work="$2"
base_url="${3:-}"
from="${4:-}"
tools="$root/build/tools/openapi/node_modules"
[ -x "$tools/.bin/openapi-typescript" ] && [ -x "$tools/.bin/tsc" ] ||
  { echo "typed client: the OpenAPI tools are missing: run scripts/setup" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
# A warning of the generator is a fault of the reference.
"$tools/.bin/openapi-typescript" "$reference" -o "$work/openapi.d.ts" >"$work/generate.log" 2>&1 ||
  { cat "$work/generate.log" >&2; exit 1; }
if grep -Ei 'warn|error' "$work/generate.log" >&2; then exit 1; fi

cp "$here/flows.ts" "$here/refused.ts" "$work/"
cat >"$work/tsconfig.json" <<JSON
{
  "compilerOptions": {
    "strict": true,
    "outDir": "js",
    "target": "es2022",
    "lib": ["es2022", "dom"],
    "module": "esnext",
    "moduleResolution": "bundler",
    "skipLibCheck": false,
    "types": [],
    "paths": {
      "openapi-fetch": ["$tools/openapi-fetch"],
      "korvane-reference": ["./openapi.d.ts"]
    }
  },
  "files": ["flows.ts", "refused.ts"]
}
JSON
"$tools/.bin/tsc" -p "$work/tsconfig.json"
echo "typed client: the flows compile against the reference's types"
[ -n "$base_url" ] || exit 0

# The compiled flows as a partner's program runs them, openapi-fetch from the tools.
cp "$here/run.mjs" "$work/js/run.mjs"
echo '{ "type": "module" }' >"$work/js/package.json"
ln -s "$tools" "$work/node_modules"
node "$work/js/run.mjs" "$base_url" "$from"
echo "typed client: the flows run against $base_url"
