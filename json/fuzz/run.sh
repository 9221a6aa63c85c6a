#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for a while.
# Usage: run.sh SECONDS BUILD_DIR. Exits non-zero when a target finds a crash.
set -uo pipefail
duration=${1:-30}
build_dir=${2:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
cxx=${FUZZ_CXX:-clang++}
mkdir -p "$build_dir/obj" || exit 1
build_dir=$(cd "$build_dir" && pwd)

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -I"$src")

pids=()
for f in "$src"/*.cpp; do
  case "$f" in *_test.cpp) continue ;; esac
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$f" -o "$build_dir/obj/$(basename "${f%.cpp}").o" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || { echo "fuzz: library build failed" >&2; exit 1; }; done

failed=0
for t in fuzz_parse fuzz_path fuzz_iso_guid; do
  if ! "$cxx" "${flags[@]}" -fsanitize=fuzzer "$here/$t.cpp" "$build_dir"/obj/*.o -o "$build_dir/$t"; then
    echo "fuzz: building $t failed" >&2
    exit 1
  fi
  work="$build_dir/corpus/$t"
  mkdir -p "$work"
  cp -n "$here/corpus/$t/"* "$work/" 2>/dev/null || true
  echo "fuzz: running $t for ${duration}s"
  if ! (cd "$build_dir" && "./$t" -max_total_time="$duration" -max_len=4096 -timeout=10 \
          -rss_limit_mb=2048 -print_final_stats=1 "$work" "$here/corpus/$t" > "$build_dir/$t.log" 2>&1); then
    echo "fuzz: $t failed; see $build_dir/$t.log" >&2
    tail -40 "$build_dir/$t.log" >&2
    failed=1
  fi
done
exit $failed
