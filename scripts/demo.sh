#!/usr/bin/env bash
# The main job on the bundled sample: the document converter Tessary_Vexa, run headless by a
# script of the clicks a user would make, prints a Korean and English document (made from
# samples/sample-document.fodt) through the virtual printer, turns it into PDF with
# Ghostscript, stamps mark.gif on every page and encrypts it (user password "user", owner
# password "owner", printing and copying allowed). The demo uses a machine root of its own
# under out/demo, installed by scripts/install.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
tessary_ensure_packages
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target Tessary_Vexa TessarySetup Pressgate officeprint HwpView pdfjob >/dev/null
out=$PWD/out/demo
mkdir -p "$out"
export TESSARY_MACHINE=$out/machine
bash scripts/install.sh build

# The sample document, as a user would have it: a .docx made by LibreOffice.
rm -f "$out/sample-document.docx" "$out/sample-document.pdf"
soffice -env:UserInstallation="file://$out/lo-profile" --headless --convert-to docx \
  --outdir "$out" samples/sample-document.fodt >/dev/null 2>&1
[ -s "$out/sample-document.docx" ] || { echo "LibreOffice could not make the sample document"; exit 1; }

# The user's clicks: choose the document and the PDF, type both passwords, allow printing
# (1029) and copying (1031), start (1014), acknowledge the result, close.
cat > "$out/clicks.txt" <<CLICKS
click 1003
file $out/sample-document.docx
click 1004
file $out/sample-document.pdf
set 1027 user
set 1028 owner
click 1029
click 1031
click 1014
answer OK
close
CLICKS
# The program's exit status tells a batch caller whether the conversion succeeded.
if ! TESSARY_UI=headless TESSARY_UI_SCRIPT="$out/clicks.txt" build/converter/Tessary_Vexa; then
  echo "The conversion failed."
  exit 1
fi
pages=$(build/bench/pdfjob pages "$out/sample-document.pdf" --password user)
echo
echo "Done: $out/sample-document.pdf ($pages pages, stamped and encrypted)."
echo "  user password: user   owner password: owner"
echo "Open it with a PDF viewer, or check it with:"
echo "  qpdf --show-encryption --password=user $out/sample-document.pdf"
echo "  pdftoppm -r 50 -png -upw user $out/sample-document.pdf $out/page"

# ---- Ravlin: the PostScript-to-PDF converter, headless, on samples/sample.ps ----
# On the same installed machine: a red "DRAFT" watermark (60 points, bold, 60 % opaque, in the
# centre of every page), then encryption with printing and copying allowed.
cmake --build build -j"$(nproc)" --target Ravlin >/dev/null
rm -f "$out/ravlin.pdf"
TESSARY_UI=headless build/psconvert/Ravlin "$out/ravlin.pdf" /source samples/sample.ps \
  /watermark DRAFT "DejaVu Sans" 255 60 0 0 0 0 1 2 0 /security user owner 1010 x
[ -s "$out/ravlin.pdf" ] || { echo "Ravlin's conversion failed."; exit 1; }
echo
echo "Done: $out/ravlin.pdf (Ravlin: watermarked and encrypted)."
echo "  user password: user   owner password: owner"
echo "  pdftoppm -r 50 -png -upw user $out/ravlin.pdf $out/ravlin-page"
