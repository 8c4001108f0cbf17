#!/usr/bin/env python3
"""Tessary_Vexa's wall time for documents made here, to a stamped and encrypted PDF: two
50-page .docx files, one of text and one whose every page also holds a picture with an alpha
channel, and a 91-slide presentation (.ppt, printed through the shell's "printto") whose
master shows a full-slide photograph and each of whose slides has a shape with a translucent
shadow.
Beside each, what a user would otherwise run for the same result: LibreOffice's own PDF
export, then qpdf overlaying the stamp and encrypting. Everything in one run, median of N
runs, with the program's time broken down by stage (each stage timed alone on the same
input).

    python3 bench/vexa.py [--build DIR] [--runs N] [--pages N] [--slides N] [--work DIR]
"""
import argparse
import base64
import os
import shutil
import signal
import statistics
import subprocess
import struct
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

PARA = ("Tessary benchmark 한글 문단 {page}-{n}: the quick brown fox jumps over the lazy dog, "
        "다람쥐 헌 쳇바퀴에 타고파.")


# The start of a flat ODF document of a kind ("text", "presentation").
DOCUMENT = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document '
            'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
            'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
            'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
            'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
            'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.%s">')


def picture():
    """A 480 x 300 PNG with an alpha channel: a coloured disc fading out into transparency."""
    w, h = 480, 300
    rows = []
    for y in range(h):
        row = bytearray(b"\0")
        for x in range(w):
            d = ((x - w / 2) ** 2 + (y - h / 2) ** 2) ** 0.5
            row += bytes((40 + x * 200 // w, 90, 220 - y * 150 // h, max(0, 255 - int(d * 1.7))))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def fodt(pages, pictures=False):
    image = ""
    if pictures:
        image = ('<text:p><draw:frame text:anchor-type="as-char" svg:width="8cm" svg:height="5cm">'
                 '<draw:image><office:binary-data>%s</office:binary-data></draw:image></draw:frame>'
                 '</text:p>' % base64.b64encode(picture()).decode())
    body = []
    for p in range(pages):
        style = ' text:style-name="Break"' if p else ""
        body.append("<text:p%s>Page %d</text:p>" % (style, p + 1))
        body += ["<text:p>%s</text:p>" % PARA.format(page=p + 1, n=n) for n in range(6)]
        body.append(image)
        body += ["<text:p>%s</text:p>" % PARA.format(page=p + 1, n=n) for n in range(6, 12)]
    return (DOCUMENT % "text" +
            '<office:automatic-styles><style:style style:name="Break" style:family="paragraph">'
            '<style:paragraph-properties fo:break-before="page"/></style:style>'
            '</office:automatic-styles><office:body><office:text>%s</office:text></office:body>'
            '</office:document>\n' % "".join(body))


def photograph(work, w=2880, h=2160):
    """A JPEG of w x h pixels that looks like a photograph to a compressor: overlapping soft
    discs of many colours, drawn by Ghostscript."""
    discs = []
    seed = 12345
    for _ in range(900):
        vals = []
        for _ in range(6):
            seed = (seed * 1103515245 + 12345) % (1 << 31)
            vals.append(seed / float(1 << 31))
        x, y, r, cr, cg, cb = vals
        discs.append("%.3f %.3f %.3f setrgbcolor %.1f %.1f %.1f 0 360 arc fill"
                     % (cr, cg, cb, x * w, y * h, 20 + r * 260))
    ps = os.path.join(work, "photo.ps")
    with open(ps, "w") as f:
        f.write("<< /PageSize [%d %d] >> setpagedevice\n%s\nshowpage\n" % (w, h, "\n".join(discs)))
    out = os.path.join(work, "photo.jpg")
    run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-r72", "-dJPEGQ=80",
         "-dGraphicsAlphaBits=4", "-sOutputFile=" + out, ps])
    with open(out, "rb") as f:
        return f.read()


def fodp(slides, jpeg):
    """A presentation of the given number of slides on a master with the photograph as its
    background; each slide has a title, five points and a shape with a translucent shadow."""
    pages = []
    for n in range(slides):
        shadow = ('<draw:custom-shape draw:style-name="shadowed" svg:x="18cm" svg:y="11cm" svg:width="7cm" '
                  'svg:height="4cm"><text:p>Shadowed %d</text:p><draw:enhanced-geometry draw:type="rectangle"/>'
                  '</draw:custom-shape>' % (n + 1))
        points = "".join("<text:p>Point %d of slide %d: %s</text:p>" % (k + 1, n + 1, PARA.format(page=n + 1, n=k))
                         for k in range(5))
        pages.append('<draw:page draw:name="s%d" draw:master-page-name="Photo">'
                     '<draw:frame draw:style-name="box" svg:x="1.5cm" svg:y="1cm" svg:width="25cm" svg:height="2.5cm">'
                     '<draw:text-box><text:p text:style-name="title">Slide %d of the benchmark</text:p></draw:text-box>'
                     '</draw:frame><draw:frame draw:style-name="box" svg:x="1.5cm" svg:y="4cm" svg:width="16cm" '
                     'svg:height="10cm"><draw:text-box>%s</draw:text-box></draw:frame>%s</draw:page>'
                     % (n + 1, n + 1, points, shadow))
    # Without an office:styles element LibreOffice drops the master's picture.
    return (DOCUMENT % "presentation" +
            '<office:styles/><office:automatic-styles>'
            '<style:style style:name="box" style:family="graphic"><style:graphic-properties draw:fill="none" '
            'draw:stroke="none"/></style:style>'
            '<style:style style:name="shadowed" style:family="graphic"><style:graphic-properties draw:fill="solid" '
            'draw:fill-color="#3060c0" draw:stroke="none" draw:shadow="visible" draw:shadow-offset-x="0.3cm" '
            'draw:shadow-offset-y="0.3cm" draw:shadow-color="#000000" draw:shadow-opacity="40%%"/></style:style>'
            '<style:style style:name="title" style:family="paragraph"><style:text-properties fo:font-size="32pt" '
            'fo:color="#ffffff"/></style:style></office:automatic-styles>'
            '<office:master-styles><style:master-page style:name="Photo">'
            '<draw:frame draw:layer="backgroundobjects" svg:x="0cm" svg:y="0cm" svg:width="28cm" svg:height="21cm">'
            '<draw:image><office:binary-data>%s</office:binary-data></draw:image></draw:frame>'
            '</style:master-page></office:master-styles>'
            '<office:body><office:presentation>%s</office:presentation></office:body></office:document>\n'
            % (base64.b64encode(jpeg).decode(), "".join(pages)))


def run(argv, env=None, **kw):
    t = time.monotonic()
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    dt = time.monotonic() - t
    if r.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (r.returncode, " ".join(argv), r.stderr.decode(errors="replace")))
    return dt


def timed(argv, env=None, limit=300):
    """Wall seconds, exit status, output and errors of argv, run in a process group of its own
    that is ended whole (LibreOffice's children too) after limit seconds."""
    t = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = p.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        err += b"\n(ended after %d s)" % limit
    return time.monotonic() - t, p.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def programs(build):
    """Tessary_Vexa and pdfjob of a build folder; exits when they are not built."""
    b = os.path.abspath(build)
    found = (os.path.join(b, "converter", "Tessary_Vexa"), os.path.join(b, "bench", "pdfjob"))
    for p in found:
        if not os.access(p, os.X_OK):
            sys.exit("missing %s: build it first" % p)
    return found


def clicks(path, src, out):
    """Writes the script of a user's clicks that converts src into out, with the passwords
    user and owner, printing and copying allowed."""
    with open(path, "w") as f:
        f.write("click 1003\nfile %s\nclick 1004\nfile %s\nset 1027 user\nset 1028 owner\n"
                "click 1029\nclick 1031\nclick 1014\nanswer OK\nclose\n" % (src, out))


def soffice(work, *args):
    return ["soffice", "-env:UserInstallation=file://%s/lo-profile" % work, "--headless"] + list(args)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--pages", type=int, default=50)
    ap.add_argument("--slides", type=int, default=91)
    ap.add_argument("--work")
    a = ap.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="vexa-bench-")
    os.makedirs(work, exist_ok=True)
    b = os.path.abspath(a.build)
    vexa, pdfjob = programs(b)
    env = dict(os.environ, TESSARY_MACHINE=os.path.join(work, "machine"), TESSARY_UI="headless")
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "install.sh"), b], env=env, check=True,
                   stdout=subprocess.DEVNULL)

    docs = []
    for name, pictures in (("bench", False), ("pictures", True)):
        src = os.path.join(work, name + ".fodt")
        with open(src, "w") as f:
            f.write(fodt(a.pages, pictures))
        run(soffice(work, "--convert-to", "docx", "--outdir", work, src))
        docs.append(os.path.join(work, name + ".docx"))
    src = os.path.join(work, "slides.fodp")
    with open(src, "w") as f:
        f.write(fodp(a.slides, photograph(work)))
    run(soffice(work, "--convert-to", "ppt", "--outdir", work, src))
    docs.append(os.path.join(work, "slides.ppt"))
    about = {docs[0]: "%d pages of text" % a.pages,
             docs[1]: "%d pages of text and a picture with an alpha channel on each page" % a.pages,
             docs[2]: "%d slides on a photograph, each with a translucent shadow" % a.slides}

    def stem(d):
        return os.path.splitext(os.path.basename(d))[0]
    subprocess.run(["qpdf", "--show-npages", "x"], capture_output=True)  # warm qpdf
    mark = os.path.join(ROOT, "converter", "res", "mark.gif")

    def vexa_once(docx, i):
        out = os.path.join(work, "vexa-%s-%d.pdf" % (stem(docx), i))
        script = os.path.join(work, "clicks.txt")
        clicks(script, docx, out)
        dt = run([vexa], env=dict(env, TESSARY_UI_SCRIPT=script))
        if not os.path.exists(out):
            sys.exit("Tessary_Vexa wrote no PDF of %s" % docx)
        return dt

    def peer_once(docx, i):
        t = time.monotonic()
        run(soffice(work, "--convert-to", "pdf", "--outdir", work, docx))
        plain = os.path.splitext(docx)[0] + ".pdf"
        # The stamp page: the picture at the same place on a blank page of the document's size.
        blank = os.path.join(work, "blank.pdf")
        run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sPAPERSIZE=a4",
             "-sOutputFile=" + blank, "-c", "showpage"])
        stamp = os.path.join(work, "stamp.pdf")
        run([pdfjob, "stamp", blank, stamp, mark])
        out = os.path.join(work, "peer-%d.pdf" % i)
        run(["qpdf", "--allow-weak-crypto", plain, "--overlay", stamp, "--repeat=1", "--",
             "--encrypt", "user", "owner",
             "128", "--print=full", "--extract=y", "--modify=none", "--", out])
        return time.monotonic() - t

    # The runs of the two programs on the documents alternate, so that the machine's load
    # falls on all of them alike.
    times = {(d, who): [] for d in docs for who in ("vexa", "peer")}
    for i in range(a.runs):
        for d in docs:
            times[(d, "vexa")].append(vexa_once(d, i))
            times[(d, "peer")].append(peer_once(d, i))
    for d in docs:
        v, p = statistics.median(times[(d, "vexa")]), statistics.median(times[(d, "peer")])
        out = os.path.join(work, "vexa-%s-0.pdf" % stem(d))
        n = subprocess.run(["qpdf", "--show-npages", "--password=user", out],
                           capture_output=True, text=True).stdout.strip()
        fonts = subprocess.run(["pdffonts", "-upw", "user", out], capture_output=True, text=True).stdout
        print("input: %s (%s; the PDF has %s pages and %d fonts, %d bytes; LibreOffice's %d bytes)"
              % (d, about[d], n, max(0, len(fonts.splitlines()) - 2), os.path.getsize(out),
                 os.path.getsize(os.path.splitext(d)[0] + ".pdf")))
        print("  %-50s %8.2f s  (runs: %s)" % ("Tessary_Vexa (print, Ghostscript, stamp, encrypt)", v,
                                              ", ".join("%.2f" % x for x in times[(d, "vexa")])))
        print("  %-50s %8.2f s  (runs: %s)" % ("soffice --convert-to pdf + qpdf overlay/encrypt", p,
                                              ", ".join("%.2f" % x for x in times[(d, "peer")])))
        print("  ratio Tessary_Vexa / peer: %.2f" % (v / p))
    # Where the program's time goes: each stage alone, once, on the same input.
    for docx in docs[1:]:
        stages = []
        t = run(soffice(work, "--convert-to", "pdf", "--outdir", work, docx))
        stages.append(("LibreOffice renders the document to PDF", t))
        ps = os.path.join(work, "stage.ps")
        t = run([os.path.join(b, "bench", "bench_office"), "--print-pdf", os.path.splitext(docx)[0] + ".pdf", ps])
        stages.append(("the print stand-in's PostScript of it", t))
        gspdf = os.path.join(work, "stage-gs.pdf")
        t = run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/printer",
                 "-dEmbedAllFonts=true", "-dAutoRotatePages=/All", "-sOutputFile=" + gspdf, ps])
        stages.append(("Ghostscript pdfwrite (the conversion)", t))
        stamped = os.path.join(work, "stage-stamped.pdf")
        t = run([pdfjob, "stamp", gspdf, stamped, mark])
        stages.append(("engine: stamp every page", t))
        t = run([pdfjob, "encrypt", stamped, os.path.join(work, "stage-enc.pdf"), "user", "owner", "-44"])
        stages.append(("engine: encrypt", t))
        print("stages of the program on %s, each timed alone (PostScript: %d bytes):"
              % (os.path.basename(docx), os.path.getsize(ps)))
        for name, t in stages:
            print("  %-46s %6.2f s" % (name, t))
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
