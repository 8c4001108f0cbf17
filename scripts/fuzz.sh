#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs each briefly on its seeds.
#   scripts/fuzz.sh [SECONDS] [CORPUS] [TARGET...]
# SECONDS: the run of each target (default 20). CORPUS: a folder of further
# seed files (searched through, files over 64 KiB left out; the targets take
# small inputs), added to every target's committed seeds. TARGET: the targets
# to run (load or fuzz_load, ...); all of them when none is named.
set -euo pipefail
secs=20
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  secs=$1
  shift
fi
corpus=
if [ $# -gt 0 ] && [ -d "$1" ]; then
  corpus=$(cd "$1" && pwd)
  shift
fi
wanted=("$@")
cd "$(dirname "$0")/.."
for w in "${wanted[@]}"; do
  [ -f "fuzz/fuzz_${w#fuzz_}.cpp" ] || { echo "fuzz.sh: no target or folder $w" >&2; exit 2; }
done
. scripts/deps.sh
tessary_ensure_packages clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTESSARY_FUZZ=ON -DTESSARY_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
shopt -s nullglob
status=0
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  if [ ${#wanted[@]} -gt 0 ]; then
    found=0
    for w in "${wanted[@]}"; do
      [ "$w" = "$name" ] || [ "fuzz_$w" = "$name" ] && found=1
    done
    [ $found = 1 ] || continue
  fi
  seeds=fuzz/seeds/${name#fuzz_}
  work=$(mktemp -d)
  mkdir "$work/corpus" "$work/crashes"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/corpus"/ 2>/dev/null || true
  if [ -n "$corpus" ]; then
    # Named by a digest of their content, so that files of one name in
    # different folders are all kept.
    find "$corpus" -type f -size -65k -print0 | while IFS= read -r -d '' f; do
      cp "$f" "$work/corpus/$(sha1sum "$f" | cut -c1-40)"
    done
  fi
  echo "== $name ($secs s, $(ls "$work/corpus" | wc -l) seeds)"
  if ! "$target" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$work/crashes/" "$work/corpus" >"$work/log" 2>&1; then
    tail -50 "$work/log"
    mkdir -p build-fuzz/crashes
    cp "$work/crashes"/* build-fuzz/crashes/ 2>/dev/null && echo "inputs kept in build-fuzz/crashes" || true
    status=1
  else
    grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -1 || true
    grep -E '^stat::average_exec_per_sec' "$work/log" || true
  fi
  rm -rf "$work"
done
exit $status
