#!/usr/bin/env python3
"""Tessary_Vexa's wall time for a 50-page .docx, made here, to a stamped and encrypted PDF,
beside what a user would otherwise run for the same result: LibreOffice's own PDF export,
then qpdf overlaying the stamp and encrypting. Both in one run, median of N runs, with the
program's time broken down by stage (each stage timed alone on the same input).

    python3 bench/vexa.py [--build DIR] [--runs N] [--pages N] [--work DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

PARA = ("Tessary benchmark 한글 문단 {page}-{n}: the quick brown fox jumps over the lazy dog, "
        "다람쥐 헌 쳇바퀴에 타고파.")


def fodt(pages):
    body = []
    for p in range(pages):
        style = ' text:style-name="Break"' if p else ""
        body.append("<text:p%s>Page %d</text:p>" % (style, p + 1))
        body += ["<text:p>%s</text:p>" % PARA.format(page=p + 1, n=n) for n in range(12)]
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document '
            'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
            'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">'
            '<office:automatic-styles><style:style style:name="Break" style:family="paragraph">'
            '<style:paragraph-properties fo:break-before="page"/></style:style>'
            '</office:automatic-styles><office:body><office:text>%s</office:text></office:body>'
            '</office:document>\n' % "".join(body))


def run(argv, env=None, **kw):
    t = time.monotonic()
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    dt = time.monotonic() - t
    if r.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (r.returncode, " ".join(argv), r.stderr.decode(errors="replace")))
    return dt


def soffice(work, *args):
    return ["soffice", "-env:UserInstallation=file://%s/lo-profile" % work, "--headless"] + list(args)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--pages", type=int, default=50)
    ap.add_argument("--work")
    a = ap.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="vexa-bench-")
    os.makedirs(work, exist_ok=True)
    b = os.path.abspath(a.build)
    vexa = os.path.join(b, "converter", "Tessary_Vexa")
    pdfjob = os.path.join(b, "bench", "pdfjob")
    for p in (vexa, pdfjob):
        if not os.access(p, os.X_OK):
            sys.exit("missing %s: build it first" % p)

    env = dict(os.environ, TESSARY_MACHINE=os.path.join(work, "machine"), TESSARY_UI="headless")
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "install.sh"), b], env=env, check=True,
                   stdout=subprocess.DEVNULL)

    src = os.path.join(work, "bench.fodt")
    with open(src, "w") as f:
        f.write(fodt(a.pages))
    run(soffice(work, "--convert-to", "docx", "--outdir", work, src))
    docx = os.path.join(work, "bench.docx")
    pages = subprocess.run(["qpdf", "--show-npages", "x"], capture_output=True)  # warm qpdf
    mark = os.path.join(ROOT, "converter", "res", "mark.gif")

    def vexa_once(i):
        out = os.path.join(work, "vexa-%d.pdf" % i)
        script = os.path.join(work, "clicks.txt")
        with open(script, "w") as f:
            f.write("click 1003\nfile %s\nclick 1004\nfile %s\nset 1027 user\nset 1028 owner\n"
                    "click 1029\nclick 1031\nclick 1014\nanswer OK\nclose\n" % (docx, out))
        dt = run([vexa], env=dict(env, TESSARY_UI_SCRIPT=script))
        if not os.path.exists(out):
            sys.exit("Tessary_Vexa wrote no PDF")
        return dt

    def peer_once(i):
        t = time.monotonic()
        run(soffice(work, "--convert-to", "pdf", "--outdir", work, docx))
        plain = os.path.join(work, "bench.pdf")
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

    vexa_times, peer_times = [], []
    for i in range(a.runs):
        vexa_times.append(vexa_once(i))
        peer_times.append(peer_once(i))
    v, p = statistics.median(vexa_times), statistics.median(peer_times)
    n = subprocess.run(["qpdf", "--show-npages", "--password=user", os.path.join(work, "vexa-0.pdf")],
                       capture_output=True, text=True).stdout.strip()
    print("input: %s (%d pages of text; the PDF has %s pages)" % (docx, a.pages, n))
    print("%-44s %8.2f s  (runs: %s)" % ("Tessary_Vexa (print, Ghostscript, stamp, encrypt)", v,
                                         ", ".join("%.2f" % x for x in vexa_times)))
    print("%-44s %8.2f s  (runs: %s)" % ("soffice --convert-to pdf + qpdf overlay/encrypt", p,
                                         ", ".join("%.2f" % x for x in peer_times)))
    print("ratio Tessary_Vexa / peer: %.2f" % (v / p))

    # Where the program's time goes: each stage alone, once, on the same input.
    stages = []
    t = run(soffice(work, "--convert-to", "pdf", "--outdir", work, docx))
    stages.append(("LibreOffice renders the document to PDF", t))
    ps = os.path.join(work, "stage.ps")
    t = run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=ps2write", "-sOutputFile=" + ps,
             os.path.join(work, "bench.pdf")])
    stages.append(("ps2write turns it into PostScript (the print)", t))
    gspdf = os.path.join(work, "stage-gs.pdf")
    t = run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/printer",
             "-dEmbedAllFonts=true", "-dAutoRotatePages=/All", "-sOutputFile=" + gspdf, ps])
    stages.append(("Ghostscript pdfwrite (the conversion)", t))
    stamped = os.path.join(work, "stage-stamped.pdf")
    t = run([pdfjob, "stamp", gspdf, stamped, mark])
    stages.append(("engine: stamp every page", t))
    t = run([pdfjob, "encrypt", stamped, os.path.join(work, "stage-enc.pdf"), "user", "owner", "-44"])
    stages.append(("engine: encrypt", t))
    print("stages of the program, each timed alone:")
    for name, t in stages:
        print("  %-46s %6.2f s" % (name, t))
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
