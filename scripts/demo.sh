#!/usr/bin/env bash
# The main job on the bundled sample: the PostScript in samples/ becomes a PDF
# through Ghostscript, then the engine stamps mark.gif on every page and
# encrypts the result (user password "user", owner password "owner").
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
tessary_ensure_packages
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target pdfjob
out=out/demo
mkdir -p "$out"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$out/sample.pdf" samples/sample.ps
build/bench/pdfjob stamp "$out/sample.pdf" "$out/stamped.pdf" converter/res/mark.gif
# Print allowed (-60) and copying allowed (+16).
build/bench/pdfjob encrypt "$out/stamped.pdf" "$out/sample-final.pdf" user owner -44
pages=$(build/bench/pdfjob pages "$out/sample-final.pdf" --password user)
echo
echo "Done: $out/sample-final.pdf ($pages pages, stamped and encrypted)."
echo "  user password: user   owner password: owner"
echo "Open it with a PDF viewer, or check it with:"
echo "  qpdf --show-encryption --password=user $out/sample-final.pdf"
echo "  pdftoppm -r 50 -png -upw user $out/sample-final.pdf $out/page"
