#!/usr/bin/env python3
"""How much of a document's text can be found in Tessary_Vexa's PDF: for every office document
of a folder, the words that pdftotext finds in LibreOffice's own PDF of it, and the share of
them that it finds in the converter's PDF (stamped and encrypted, read with the owner
password; copying is allowed). The same for the characters outside ASCII. Characters of the
private use area (the codes of symbol fonts, which stand for no text) and control characters
are left out of both texts before they are compared.

Prints one line a document and, for each road of the converter (the Word server for .doc and
.rtf, the Excel server for .xls, the shell's "print" for .docx, .xlsx, .pptx, .odt ..., the
shell's "printto" for .ppt), the documents with text, the lowest and the median word recall
and the recall of the characters outside ASCII, with the median time of the converter beside
LibreOffice's own export and what carrying the fonts' text costs in the print (marking the
fonts of LibreOffice's PDF and adding their maps to the PostScript, timed by bench_office).

    python3 bench/recall.py [--build DIR] [--corpus DIR] [--work DIR] [--jobs N] [FILE ...]

The corpus defaults to ../shared/corpus/office beside the repository. The conversions run on
N machine roots at once (3 by default), each set up by scripts/install.sh.
"""
import argparse
import collections
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from vexa import clicks, timed  # noqa: E402

ROADS = {".doc": "Word server (.doc, .rtf)", ".rtf": "Word server (.doc, .rtf)",
         ".xls": "Excel server (.xls)", ".ppt": "printto (.ppt)"}
SHELL = "shell print (.docx, .xlsx, .pptx, .odt ...)"
DOCUMENTS = (".doc", ".rtf", ".xls", ".ppt", ".docx", ".xlsx", ".pptx", ".odt", ".ods", ".odp")


def road(path):
    return ROADS.get(os.path.splitext(path)[1].lower(), SHELL)


def text_of(pdf, password=None):
    argv = ["pdftotext", "-q"] + (["-opw", password] if password else []) + [pdf, "-"]
    out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    text = unicodedata.normalize("NFKC", out.decode("utf-8", "replace"))
    keep = []
    for c in text:
        if c.isspace():
            keep.append(" ")
        elif unicodedata.category(c) not in ("Co", "Cc", "Cs"):
            keep.append(c)
    return "".join(keep)


def recall(reference, found):
    """(words, words found, characters outside ASCII, such characters found): multisets."""
    rw, fw = collections.Counter(reference.split()), collections.Counter(found.split())
    rc = collections.Counter(c for c in reference if ord(c) > 127 and not c.isspace())
    fc = collections.Counter(c for c in found if ord(c) > 127)
    return (sum(rw.values()), sum(min(n, fw[w]) for w, n in rw.items()),
            sum(rc.values()), sum(min(n, fc[c]) for c, n in rc.items()))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus", "office"))
    ap.add_argument("--work")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    vexa = os.path.join(build, "converter", "Tessary_Vexa")
    office = os.path.join(build, "bench", "bench_office")
    for p in (vexa, office):
        if not os.access(p, os.X_OK):
            sys.exit("missing %s: build it first" % p)
    # Whole paths without "..": a document that shows its own path shows the same in both PDFs.
    files = [os.path.realpath(f) for f in a.files] or sorted(
        os.path.realpath(os.path.join(a.corpus, f)) for f in os.listdir(a.corpus)
        if os.path.splitext(f)[1].lower() in DOCUMENTS)
    work = os.path.abspath(a.work or tempfile.mkdtemp(prefix="vexa-recall-"))
    os.makedirs(work, exist_ok=True)

    machines = []
    for i in range(max(1, a.jobs)):
        env = dict(os.environ, TESSARY_MACHINE=os.path.join(work, "machine%d" % i), TESSARY_UI="headless",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "install.sh"), build], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        machines.append(env)
    free = list(range(len(machines)))

    def convert(path):
        slot = free.pop()
        try:
            env = machines[slot]
            name = os.path.basename(path)
            base = os.path.splitext(name)[0]
            lodir = os.path.join(work, "lo%d" % slot)
            lo_time, _, _, _ = timed(["soffice", "-env:UserInstallation=file://%s/profile%d" % (work, slot), "--headless",
                                "--norestore", "--convert-to", "pdf", "--outdir", lodir, path])
            lo_pdf = os.path.join(work, "lo", base + ".pdf")
            os.makedirs(os.path.dirname(lo_pdf), exist_ok=True)
            made = os.path.join(lodir, base + ".pdf")
            if os.path.exists(made):
                os.replace(made, lo_pdf)
            ours = os.path.join(work, "vexa", name + ".pdf")
            os.makedirs(os.path.dirname(ours), exist_ok=True)
            if os.path.exists(ours):
                os.unlink(ours)
            script = os.path.join(work, "clicks%d.txt" % slot)
            clicks(script, path, ours)
            vexa_time, _, _, err = timed([vexa], env=dict(env, TESSARY_UI_SCRIPT=script))
            # What the fonts' text costs in the print of LibreOffice's PDF.
            cost = None
            if os.path.exists(lo_pdf):
                _, status, out, _ = timed([office, "--glyph-text", lo_pdf])
                if status == 0 and out.startswith("mark "):
                    f = out.split()
                    cost = (float(f[1]) + float(f[3]), float(f[5]))
            return path, lo_pdf, ours, lo_time, vexa_time, err, cost
        finally:
            free.append(slot)

    rows = []
    with concurrent.futures.ThreadPoolExecutor(len(machines)) as pool:
        for path, lo_pdf, ours, lo_time, vexa_time, err, cost in pool.map(convert, files):
            name = os.path.basename(path)
            if not os.path.exists(lo_pdf):
                print("%-60s LibreOffice made no PDF" % name[:60], flush=True)
                continue
            if not os.path.exists(ours):
                why = [l for l in err.splitlines() if l.strip()]
                print("%-60s the converter made no PDF: %s" % (name[:60], why[-1] if why else "?"), flush=True)
                continue
            words, hit, chars, chit = recall(text_of(lo_pdf), text_of(ours, "owner"))
            rows.append((road(path), name, words, hit, chars, chit, lo_time, vexa_time, cost))
            print("%-60s %6d words %6.3f   %6d non-ASCII %6.3f   %5.1f s / LibreOffice %5.1f s"
                  % (name[:60], words, hit / words if words else 1, chars, chit / chars if chars else 1,
                     vexa_time, lo_time), flush=True)

    print()
    for which in sorted(set(r[0] for r in rows)):
        mine = [r for r in rows if r[0] == which]
        texts = [r for r in mine if r[2] > 0]
        wr = [r[3] / r[2] for r in texts]
        non = [r for r in texts if r[4] > 0]
        cr = [r[5] / r[4] for r in non]
        pooled = sum(r[5] for r in non) / max(1, sum(r[4] for r in non))
        ratio = statistics.median(r[7] / r[6] for r in mine if r[6] > 0)
        print("%s: %d documents converted, %d with text" % (which, len(mine), len(texts)))
        if wr:
            print("  word recall: lowest %.3f, median %.3f" % (min(wr), statistics.median(wr)))
        if cr:
            print("  non-ASCII recall (%d documents, %d characters): lowest %.3f, median %.3f, all together %.3f"
                  % (len(non), sum(r[4] for r in non), min(cr), statistics.median(cr), pooled))
        print("  median time: converter %.2f s, LibreOffice's export %.2f s (median ratio %.2f)"
              % (statistics.median(r[7] for r in mine), statistics.median(r[6] for r in mine), ratio))
        costs = [r[8] for r in mine if r[8]]
        if costs:
            print("  the fonts' text: %.3f s of the prints' %.2f s (%.2f%%; the most on one document %.3f s)"
                  % (sum(c[0] for c in costs), sum(c[1] for c in costs),
                     100 * sum(c[0] for c in costs) / max(1e-9, sum(c[1] for c in costs)), max(c[0] for c in costs)))
    low = [r for r in rows if r[2] > 0 and (r[3] / r[2] < 0.95 or (r[4] and r[5] / r[4] < 0.95))]
    print("\nbelow 0.95: %s" % (", ".join(r[1] for r in low) or "none"))
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
