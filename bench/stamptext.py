#!/usr/bin/env python3
"""Times the text watermark (pstextjob: stamptext on every page) beside qpdf
overlaying a one-page PDF that holds the same watermark, on the generated
2,000-page text document, in one run; prints medians and their ratio.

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

    out = os.path.join(work, "out.pdf")
    # Both sides write a fresh output file each run.
    t_ours, m_ours, c_ours = measure([args.pstextjob, text, out, args.text], args.runs, out)
    t_peer, m_peer, c_peer = measure(["qpdf", "--overlay", overlay, "--repeat=1", "--", text, out], args.runs, out)
    print("%-22s %8s %8s %6s %9s %9s %6s %8s %8s" % ("job (text-2000p)", "ours s", "qpdf s", "ratio",
                                                  "ours cpu", "qpdf cpu", "ratio", "ours MiB", "qpdf MiB"))
    print("%-22s %8.3f %8.3f %6.2f %9.2f %9.2f %6.2f %8.1f %8.1f" %
          ("stamptext every page", t_ours, t_peer, t_ours / t_peer, c_ours, c_peer,
           c_ours / c_peer if c_peer else 0.0, m_ours, m_peer))
    print("ratios: ours / qpdf, medians of %d runs (lower is better)." % args.runs)


if __name__ == "__main__":
    main()
