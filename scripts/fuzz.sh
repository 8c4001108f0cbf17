#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs each briefly on its seeds.
#   scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
tessary_ensure_packages clang libclang-rt-14-dev
secs=${1:-20}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTESSARY_FUZZ=ON -DTESSARY_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
shopt -s nullglob
status=0
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds=fuzz/seeds/${name#fuzz_}
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/ 2>/dev/null || true
  echo "== $name ($secs s)"
  if ! "$target" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
       "$work" >"$work.log" 2>&1; then
    tail -50 "$work.log"
    status=1
  else
    grep -E '^#[0-9]+ *DONE' "$work.log" | tail -1 || true
  fi
  rm -rf "$work" "$work.log"
done
exit $status
