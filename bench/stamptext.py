#!/usr/bin/env python3
"""Times the text watermark (pstextjob: every page, its objects shared as the converter shares
them, and every page with objects of its own) beside qpdf overlaying a one-page PDF that holds
the same watermark, on the generated 2,000-page text document, in one run; prints medians,
their ratio and the size each output adds to the input.

    python3 bench/stamptext.py [--pstextjob PATH] [--runs N] [--work DIR] [--text T]
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import ROOT, make_text, measure, write_pdf  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pstextjob", default=os.path.join(ROOT, "build", "bench", "pstextjob"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default=None)
    ap.add_argument("--text", default="CONFIDENTIAL DRAFT")
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="tessary-bench-")
    os.makedirs(work, exist_ok=True)

    text = os.path.join(work, "text.pdf")
    if not os.path.exists(text):
        make_text(text)
    # The peer's overlay: a blank page carrying the same watermark, made by the same job.
    one = os.path.join(work, "blank.pdf")
    write_pdf(one, [b"<</Type/Catalog/Pages 2 0 R>>",
                    b"<</Type/Pages/MediaBox[0 0 612 792]/Count 1/Kids[3 0 R]>>",
                    b"<</Type/Page/Parent 2 0 R>>"])
    overlay = os.path.join(work, "watermark.pdf")
    measure([args.pstextjob, one, overlay, args.text], 1, overlay)

    base = os.path.getsize(text)
    jobs = [
        ("stamptext shared", [args.pstextjob, text, "OUT", args.text]),
        ("stamptext per page", [args.pstextjob, "--per-page", text, "OUT", args.text]),
        ("qpdf --overlay", ["qpdf", "--overlay", overlay, "--repeat=1", "--", text, "OUT"]),
    ]
    results = []
    for name, argv in jobs:
        out = os.path.join(work, name.replace(" ", "-") + ".pdf")
        argv = [out if a == "OUT" else a for a in argv]
        # Every side writes a fresh output file each run.
        t, m, c = measure(argv, args.runs, out)
        results.append((name, t, c, m, os.path.getsize(out) - base))
    peer = results[-1]
    print("%-22s %8s %6s %9s %6s %8s %10s" % ("job (text-2000p)", "wall s", "ratio", "cpu s", "ratio",
                                            "MiB", "KB added"))
    for name, t, c, m, added in results:
        print("%-22s %8.3f %6.2f %9.2f %6.2f %8.1f %10.0f" %
              (name, t, t / peer[1], c, c / peer[2] if peer[2] else 0.0, m, added / 1024.0))
    print("ratios: to qpdf, medians of %d runs (lower is better); KB added: output size less "
          "the input's (%d KB)." % (args.runs, base // 1024))


if __name__ == "__main__":
    main()
