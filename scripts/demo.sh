#!/usr/bin/env bash
# The main job on a bundled sample. For now: builds the engine and runs its
# self-check (the object-layer tests).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
tessary_ensure_packages
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build -R '^(Dict|Containers|Accessors|RefCount)' --output-on-failure
