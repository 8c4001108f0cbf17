#!/usr/bin/env bash
# Builds bench_raster in a release build and runs it: the raster operations and
# device pixmap conversions beside memcpy on a 4,000 x 4,000 pixmap.
#   bench/raster.sh [side] [passes]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DTESSARY_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j6 --target bench_raster >/dev/null
build-bench/bench/bench_raster "$@"
