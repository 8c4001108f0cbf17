#!/usr/bin/env python3
"""Tessary_Vexa on every office document of a folder, beside what a user would otherwise run
for the same result: LibreOffice's own PDF export, then qpdf overlaying the stamp and
encrypting. For each document: the wall time of both (one after the other, so that the
machine's load falls on both alike), their ratio, the size of our PDF beside LibreOffice's
own PDF, and the page counts. Ends with the medians, the worst ratios and the totals.

    python3 bench/vexa_corpus.py FOLDER [--build DIR] [--work DIR] [--only NAME...]
                                 [--runs N] [--csv FILE]

Documents that LibreOffice cannot convert are listed and left out of the figures. With
--runs N each document is timed N times and the medians are used.
"""
import argparse
import csv
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from vexa import clicks, programs, timed  # noqa: E402
KINDS = (".doc", ".docx", ".rtf", ".xls", ".xlsx", ".ppt", ".pptx", ".odt", ".ods", ".odp")


def pages(pdf, password=None):
    argv = ["qpdf", "--show-npages"] + (["--password=" + password] if password else []) + [pdf]
    r = subprocess.run(argv, capture_output=True, text=True)
    try:
        return int(r.stdout.strip())
    except ValueError:
        return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--work")
    ap.add_argument("--only", nargs="*")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--csv")
    a = ap.parse_args()
    b = os.path.abspath(a.build)
    vexa, pdfjob = programs(b)
    work = os.path.abspath(a.work or tempfile.mkdtemp(prefix="vexa-corpus-"))
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, TESSARY_MACHINE=os.path.join(work, "machine"), TESSARY_UI="headless")
    subprocess.run(["bash", os.path.join(ROOT, "scripts", "install.sh"), b], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    mark = os.path.join(ROOT, "converter", "res", "mark.gif")
    profile = "file://" + os.path.join(work, "lo-profile")
    names = sorted(n for n in os.listdir(a.folder) if n.lower().endswith(KINDS))
    if a.only:
        names = [n for n in names if n in a.only]

    # LibreOffice and qpdf start once before the runs, so that neither pays its first start.
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--version"],
                   capture_output=True)
    subprocess.run(["qpdf", "--version"], capture_output=True)

    # The stamp, ready beforehand as a user of qpdf would have it: the picture in the corner of
    # a blank A4 page.
    blank, stamp = os.path.join(work, "blank.pdf"), os.path.join(work, "stamp.pdf")
    subprocess.run(["gs", "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sPAPERSIZE=a4",
                    "-sOutputFile=" + blank, "-c", "showpage"], check=True)
    subprocess.run([pdfjob, "stamp", blank, stamp, mark], check=True)

    def peer(src, out):
        """LibreOffice's export, then the stamp overlaid and the file encrypted by qpdf."""
        t0 = time.monotonic()
        outdir = os.path.join(work, "lo")
        shutil.rmtree(outdir, ignore_errors=True)
        dt, _, _, _ = timed(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf",
                       "--outdir", outdir, src], limit=900)
        made = [f for f in os.listdir(outdir) if f.endswith(".pdf")] if os.path.isdir(outdir) else []
        if not made:
            return None, None
        plain = os.path.join(work, "lo.pdf")
        shutil.move(os.path.join(outdir, made[0]), plain)
        timed(["qpdf", "--allow-weak-crypto", plain, "--overlay", stamp, "--repeat=1", "--", "--encrypt",
               "user", "owner", "128", "--print=full", "--extract=y", "--modify=none", "--", out])
        return time.monotonic() - t0, plain

    def ours(src, out):
        script = os.path.join(work, "clicks.txt")
        clicks(script, src, out)
        if os.path.exists(out):
            os.unlink(out)
        dt, _, _, _ = timed([vexa], env=dict(env, TESSARY_UI_SCRIPT=script), limit=900)
        return dt if os.path.exists(out) else None

    rows, refused = [], []
    for name in names:
        src = os.path.join(a.folder, name)
        mine, theirs, plain, ok = [], [], None, True
        for i in range(a.runs):
            t, plain = peer(src, os.path.join(work, "peer.pdf"))
            if t is None:
                ok = False
                break
            theirs.append(t)
            t = ours(src, os.path.join(work, "ours.pdf"))
            if t is None:
                ok = False
                break
            mine.append(t)
        if not ok:
            refused.append(name)
            print("%-60s not converted (%s)" % (name[:60], "by LibreOffice" if not theirs else "by Tessary_Vexa"),
                  flush=True)
            continue
        v, p = statistics.median(mine), statistics.median(theirs)
        ours_pdf = os.path.join(work, "ours.pdf")
        row = {"document": name, "pages": pages(plain), "our_pages": pages(ours_pdf, "user"),
               "vexa_s": v, "peer_s": p, "ratio": v / p, "our_bytes": os.path.getsize(ours_pdf),
               "lo_bytes": os.path.getsize(plain)}
        row["size_ratio"] = row["our_bytes"] / row["lo_bytes"]
        rows.append(row)
        print("%-60s %4d pages%s  %6.2f s / %6.2f s = %5.2f x   size %9d / %9d = %5.2f x" % (
            name[:60], row["pages"], "" if row["pages"] == row["our_pages"] else " (ours %d)" % row["our_pages"],
            v, p, row["ratio"], row["our_bytes"], row["lo_bytes"], row["size_ratio"]), flush=True)
    if a.csv:
        with open(a.csv, "w", newline="") as f:
            w = csv.DictWriter(f, fieldnames=list(rows[0].keys()) if rows else ["document"])
            w.writeheader()
            w.writerows(rows)
    if rows:
        ratios = [r["ratio"] for r in rows]
        sizes = [r["size_ratio"] for r in rows]
        worst = max(rows, key=lambda r: r["ratio"])
        big = max(rows, key=lambda r: r["size_ratio"])
        ours_total = sum(r["our_bytes"] for r in rows)
        lo_total = sum(r["lo_bytes"] for r in rows)
        print()
        print("%d documents converted by both, %d left out" % (len(rows), len(refused)))
        print("time  Tessary_Vexa / (LibreOffice + qpdf stamp and encryption): median %.2f x, worst %.2f x (%s)"
              % (statistics.median(ratios), worst["ratio"], worst["document"]))
        print("      over 2 x: %s" % (", ".join("%s %.2f" % (r["document"], r["ratio"]) for r in rows
                                              if r["ratio"] > 2) or "none"))
        print("size  ours / LibreOffice's PDF: total %.2f x (%d / %d bytes), median %.2f x, worst %.2f x (%s)"
              % (ours_total / lo_total, ours_total, lo_total, statistics.median(sizes), big["size_ratio"],
                 big["document"]))
        mismatched = [r["document"] for r in rows if r["pages"] != r["our_pages"]]
        print("page counts differ: %s" % (", ".join(mismatched) or "none"))
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
