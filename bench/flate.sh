#!/usr/bin/env bash
# Builds bench_flate and runs it: decodes a large Flate stream through the
# engine's file stream and through zlib's own inflate, and prints the ratio.
#   bench/flate.sh [decoded-megabytes] [file]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DTESSARY_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target bench_flate >/dev/null
build-bench/bench/bench_flate "$@"
