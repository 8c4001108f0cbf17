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

# ---- Ravlin: the PostScript-to-PDF converter, headless, on the same sample ----
# A machine root of its own, whose Ghostscript folder (lib, fonts and Resource side by side)
# is chosen through Ravlin's own Configuration dialog, driven by a script of user actions.
cmake --build build -j"$(nproc)" --target Ravlin >/dev/null
ravlin_machine="$PWD/$out/ravlin-machine"
rm -rf "$ravlin_machine"
mkdir -p "$ravlin_machine/drive_c/gs"
gs_data=$(ls -d /usr/share/ghostscript/[0-9]* | sort -V | tail -1)
ln -s "$gs_data/lib" "$ravlin_machine/drive_c/gs/lib"
ln -s /usr/share/ghostscript/fonts "$ravlin_machine/drive_c/gs/fonts"
ln -s "$gs_data/Resource" "$ravlin_machine/drive_c/gs/Resource"
printf 'menu 32775\nclick 1017\nfolder C:\\gs\\lib\nclick 1018\nfolder C:\\gs\\fonts\nclick 1\nclose\n' \
  > "$out/ravlin-config.txt"
export TESSARY_UI=headless
TESSARY_MACHINE="$ravlin_machine" TESSARY_UI_SCRIPT="$out/ravlin-config.txt" build/psconvert/Ravlin \
  2>/dev/null
# Watermark "DRAFT" in red, 60 points, bold, 60 % opaque, in the centre; print and copy allowed.
TESSARY_MACHINE="$ravlin_machine" build/psconvert/Ravlin "$out/ravlin.pdf" /source samples/sample.ps \
  /watermark DRAFT "DejaVu Sans" 255 60 0 0 0 0 1 2 0 /security user owner 1010 x
unset TESSARY_UI
echo
echo "Done: $out/ravlin.pdf (Ravlin: watermarked and encrypted)."
echo "  user password: user   owner password: owner"
echo "  pdftoppm -r 50 -png -upw user $out/ravlin.pdf $out/ravlin-page"
