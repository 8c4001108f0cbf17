#!/usr/bin/env bash
# Builds bench_decode and runs it: the fax and DCT decoders through the
# engine's filter chain beside libtiff and libjpeg on the same data, each half
# in a process of its own (one run's heap and caches shift the other's ratio).
#   bench/decode.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DTESSARY_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j6 --target bench_decode >/dev/null
build-bench/bench/bench_decode "${1:-15}" fax
build-bench/bench/bench_decode "${1:-15}" dct
