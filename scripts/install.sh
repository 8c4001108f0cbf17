#!/usr/bin/env bash
# The installation step of the converters on the stand-in machine (TESSARY_MACHINE, or the
# default machine root): the Ghostscript folder and its registry values for both programs,
# mark.gif and FontList.lst, the printer-driver files, the shell associations and the HWP
# viewer, and the virtual printer "Tessary Vexa". Builds the programs it needs when they are
# missing. Running it again changes nothing more; each step it could not do is reported.
#   scripts/install.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
need=("$build/converter/TessarySetup" "$build/printsetup/Pressgate"
      "$build/platform/print/officeprint" "$build/platform/print/HwpView")
for f in "${need[@]}"; do
  if [ ! -x "$f" ]; then
    [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" >/dev/null
    cmake --build "$build" -j"$(nproc)" --target TessarySetup Pressgate officeprint HwpView >/dev/null
    break
  fi
done
build=$(cd "$build" && pwd)
exec "$build/converter/TessarySetup" --resources "$PWD/converter/res" \
  --bindir "$build/platform/print" --pressgate "$build/printsetup/Pressgate"
