#!/usr/bin/env bash
# Builds the URL fuzz targets with clang (libFuzzer, ASan, UBSan) in the given build directory
# and runs each on a copy of its seed corpus for a bounded time. Exits non-zero on any finding.
#   fuzz/run.sh BUILD_DIR            (FUZZ_SECONDS=20 per target by default)
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build_dir=$(mkdir -p "$1" && cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-20}
cxx=${CXX_FUZZ:-clang++}

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I"$repo"
       -fsanitize=address,undefined -fno-sanitize-recover=undefined)
read -r -a icu_cflags <<<"$(pkg-config --cflags icu-uc)"
read -r -a icu_libs <<<"$(pkg-config --libs icu-uc)"

mkdir -p "$build_dir/obj"
objects=()
for source in "$repo"/platform/url/*.cpp "$repo"/platform/common/*.cpp; do
  object="$build_dir/obj/$(basename "$(dirname "$source")")_$(basename "${source%.cpp}").o"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link "${icu_cflags[@]}" -c "$source" -o "$object"
  objects+=("$object")
done

status=0
for target in url_parse_fuzzer url_pattern_fuzzer; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$repo/fuzz/$target.cpp" "${objects[@]}" "${icu_libs[@]}" \
    -o "$build_dir/$target"
  corpus="$build_dir/corpus/$target"
  mkdir -p "$corpus" "$build_dir/findings/$target"
  echo "== $target: ${seconds}s"
  if ! "$build_dir/$target" "$corpus" "$repo/fuzz/corpus/$target" \
      -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=4096 \
      -artifact_prefix="$build_dir/findings/$target/" -print_final_stats=1 \
      >"$build_dir/$target.log" 2>&1; then
    echo "!! $target found a problem; see $build_dir/$target.log and $build_dir/findings/$target/"
    tail -40 "$build_dir/$target.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$build_dir/$target.log" || true
  fi
done
exit $status
