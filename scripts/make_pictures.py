#!/usr/bin/env python3
"""Writes the document converter's pictures into converter/res/: the main dialog's banner
(bitmap 155, 512 x 100) and the program icon (icon 156, 32 x 32, with transparency), drawn
here in PostScript and rendered by Ghostscript, as banner.png and icon.png, and
pictures.inc, the same files as C arrays for the program's resources.

    python3 scripts/make_pictures.py [OUTPUT_FOLDER]
"""
import os
import subprocess
import sys
import tempfile

# A sheet of paper with a folded corner, lines of text and a red PDF band, at (x, y) with
# the sheet's width w; the height is 1.3 w.
SHEET = """
/sheet { % x y w
  /w exch def /y exch def /x exch def /h w 1.3 mul def /f w 0.28 mul def
  gsave x y translate
  % shadow
  shadow aload pop setrgbcolor
  w 0.06 mul w -0.06 mul translate
  newpath 0 0 moveto w 0 lineto w h f sub lineto w f sub h lineto 0 h lineto closepath fill
  w -0.06 mul w 0.06 mul translate
  % the sheet
  1 1 1 setrgbcolor
  newpath 0 0 moveto w 0 lineto w h f sub lineto w f sub h lineto 0 h lineto closepath fill
  % the folded corner
  0.78 0.84 0.93 setrgbcolor
  newpath w f sub h moveto w f sub h f sub lineto w h f sub lineto closepath fill
  % lines of text
  0.62 0.68 0.78 setrgbcolor w 0.045 mul setlinewidth 1 setlinecap
  0 1 3 { /i exch def
    newpath w 0.16 mul h 0.72 mul i w 0.13 mul mul sub moveto
    w i 0 eq { 0.62 } { 0.84 } ifelse mul h 0.72 mul i w 0.13 mul mul sub lineto stroke } for
  % the PDF band
  0.84 0.15 0.16 setrgbcolor
  newpath w -0.12 mul h 0.1 mul moveto w 0.86 mul 0 rlineto 0 w 0.36 mul rlineto w -0.86 mul 0 rlineto closepath fill
  1 1 1 setrgbcolor /Helvetica-Bold findfont w 0.3 mul scalefont setfont
  w 0.31 mul (PDF) stringwidth pop 2 div sub h 0.1 mul w 0.085 mul add moveto (PDF) show
  grestore
} def
"""

BANNER = "/shadow [0.04 0.09 0.24] def" + SHEET + """
% A deep blue field, lighter to the right, with thin rings.
/steps 128 def
0 1 steps 1 sub { /i exch def
  i steps div dup 0.09 mul 0.07 add exch dup 0.26 mul 0.16 add exch 0.40 mul 0.38 add setrgbcolor
  i 512 steps div mul 0 512 steps div 1 add 100 rectfill } for
0.30 0.50 0.86 setrgbcolor 1.2 setlinewidth
newpath 470 20 90 0 360 arc stroke
newpath 470 20 70 0 360 arc stroke
newpath 520 95 60 0 360 arc stroke
0.26 0.45 0.80 setrgbcolor
newpath 405 -30 55 0 360 arc stroke
% A thin light line along the foot.
0.55 0.75 1.0 setrgbcolor 0 0 512 2 rectfill
% The emblem: a sheet turning into PDF, with an arrow.
24 14 44 sheet
0.90 0.94 1.0 setrgbcolor 2.4 setlinewidth 1 setlinecap 1 setlinejoin
newpath 80 43 moveto 94 43 lineto stroke
newpath 89 49 moveto 95 43 lineto 89 37 lineto stroke
% The product's name and what it does.
1 1 1 setrgbcolor /Helvetica-Bold findfont 31 scalefont setfont
108 51 moveto (Tessary Lumora) show
0.78 0.87 1.0 setrgbcolor /Helvetica findfont 13 scalefont setfont
109 30 moveto (Office documents to stamped, secure PDF) show
showpage
"""

ICON = "/shadow [0.08 0.20 0.46] def" + SHEET + """
% A rounded blue tile with the sheet on it.
/r 6 def
0.16 0.36 0.74 setrgbcolor
newpath 1 r add 1 moveto 31 1 31 31 r arcto 4 {pop} repeat 31 31 1 31 r arcto 4 {pop} repeat
1 31 1 1 r arcto 4 {pop} repeat 1 1 31 1 r arcto 4 {pop} repeat closepath fill
0.30 0.55 0.92 setrgbcolor
newpath 1 r add 31 moveto 31 31 31 1 r arcto 4 {pop} repeat 31 18 lineto 1 14 lineto
1 31 1 r add 31 r arcto 4 {pop} repeat closepath fill
9 4 16 sheet
showpage
"""


def render(program, device, width, height, out):
    with tempfile.NamedTemporaryFile("w", suffix=".ps", delete=False) as f:
        f.write(program)
        source = f.name
    try:
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device, "-r72",
                        "-dDEVICEWIDTHPOINTS=%d" % width, "-dDEVICEHEIGHTPOINTS=%d" % height, "-dFIXEDMEDIA",
                        "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + out, source], check=True)
    finally:
        os.unlink(source)


def c_array(name, data):
    lines = ["static const unsigned char %s[] = {" % name]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines) + "\n"


def main(folder):
    banner, icon = os.path.join(folder, "banner.png"), os.path.join(folder, "icon.png")
    render(BANNER, "png16m", 512, 100, banner)
    render(ICON, "pngalpha", 32, 32, icon)
    with open(banner, "rb") as f:
        banner_data = f.read()
    with open(icon, "rb") as f:
        icon_data = f.read()
    with open(os.path.join(folder, "pictures.inc"), "w") as f:
        f.write("// The banner (512 x 100) and the program icon (32 x 32) as PNG files: made by\n"
                "// scripts/make_pictures.py from banner.png and icon.png beside this file.\n")
        f.write(c_array("kBannerPng", banner_data))
        f.write(c_array("kIconPng", icon_data))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "converter", "res"))
