#!/bin/sh
# Usage: run.sh SECONDS BUILD_DIR
# Builds the translator's fuzz target with clang and runs it for SECONDS on the seed corpus.
# Exits non-zero on a crash, a hang (-timeout) or excessive memory (-rss_limit_mb).
set -eu
if [ $# -ne 2 ]; then
    echo "usage: $0 SECONDS BUILD_DIR" >&2
    exit 2
fi
seconds=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wall -Wextra -I"$here/.." "$here/sql_dialect_fuzz.cpp" "$here/../sql_dialect.cpp" \
    -o "$build/sql_dialect_fuzz"
# New inputs go to the build dir; the checked-in seeds stay as they are.
exec "$build/sql_dialect_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -max_len=8192 -dict="$here/sql.dict" -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/" \
    "$build/fuzz-corpus" "$here/corpus"
