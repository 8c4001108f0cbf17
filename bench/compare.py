#!/usr/bin/env python3
"""Runs the engine's jobs (pdfjob) and the nearest qpdf jobs on the same
generated inputs, in one run, and prints median time and peak memory of each
with their ratio, beside the time of a plain `cp` of the input (the least a
job that writes the whole file can take) and the ratio to it.

    python3 bench/compare.py [--pdfjob PATH] [--runs N] [--work DIR]
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def write_pdf(path, objects, root=1):
    """objects: list of bytes bodies, numbered from 1."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<</Size %d/Root %d 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, root, xref)
    with open(path, "wb") as f:
        f.write(out)


def stream(d, data):
    return b"<<" + d + b"/Length %d>>stream\n" % len(data) + data + b"\nendstream"


def make_text(path, pages=2000):
    """A text document: every page a Flate content stream of 50 lines."""
    objs = [b"<</Type/Catalog/Pages 2 0 R>>", None, b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"]
    kids = []
    for p in range(pages):
        lines = b"".join(b"BT /F1 10 Tf 50 %d Td (Line %d of page %d: the quick brown fox jumps over the lazy dog) Tj ET\n"
                         % (750 - 14 * i, i, p + 1) for i in range(50))
        objs.append(b"<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 3 0 R>>>>/Contents %d 0 R>>" % (len(objs) + 2))
        kids.append(len(objs))
        objs.append(stream(b"/Filter/FlateDecode", zlib.compress(lines)))
    objs[1] = (b"<</Type/Pages/MediaBox[0 0 612 792]/Count %d/Kids[" % pages +
               b" ".join(b"%d 0 R" % k for k in kids) + b"]>>")
    write_pdf(path, objs)


def make_images(path, pages=8, side=1600):
    """Pages with large RGB images whose data barely compresses (tens of MB)."""
    rnd = random.Random(7)
    objs = [b"<</Type/Catalog/Pages 2 0 R>>", None]
    kids = []
    for p in range(pages):
        raw = bytes(rnd.getrandbits(8) for _ in range(side * side * 3 // 16)) * 16
        img = stream(b"/Type/XObject/Subtype/Image/Width %d/Height %d/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/FlateDecode"
                     % (side, side), zlib.compress(raw, 1))
        objs.append(img)
        imgnum = len(objs)
        objs.append(stream(b"", b"q 500 0 0 500 50 150 cm /Im Do Q"))
        contents = len(objs)
        objs.append(b"<</Type/Page/Parent 2 0 R/Resources<</XObject<</Im %d 0 R>>>>/Contents %d 0 R>>" % (imgnum, contents))
        kids.append(len(objs))
    objs[1] = (b"<</Type/Pages/MediaBox[0 0 612 792]/Count %d/Kids[" % pages +
               b" ".join(b"%d 0 R" % k for k in kids) + b"]>>")
    write_pdf(path, objs)


def measure(argv, runs, fresh):
    """Median wall time (s), the largest peak RSS (MiB) and the median CPU time
    (user + system, s) over the runs. The output `fresh` is removed before
    every run, so that each side writes a new file and does the same work.
    Peak memory comes from GNU time, which forks a small process: the rusage
    of a child forked from this script would count this script's own memory."""
    times, peaks, cpus = [], [], []
    for _ in range(runs):
        if os.path.exists(fresh):
            os.remove(fresh)
        with tempfile.NamedTemporaryFile("r", suffix=".time") as tf:
            t0 = time.perf_counter()
            p = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", tf.name] + argv,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            times.append(time.perf_counter() - t0)
            if p.returncode not in (0, 3):  # qpdf exits 3 for warnings
                raise SystemExit("failed (%d): %s\n%s" % (p.returncode, " ".join(argv),
                                                           p.stderr.decode(errors="replace")))
            user, system, peak = tf.read().split()[-3:]
            cpus.append(float(user) + float(system))
            peaks.append(int(peak) / 1024.0)
    return statistics.median(times), max(peaks), statistics.median(cpus)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pdfjob", default=os.path.join(ROOT, "build", "bench", "pdfjob"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default=None)
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="tessary-bench-")
    os.makedirs(work, exist_ok=True)
    mark = os.path.join(ROOT, "converter", "res", "mark.gif")

    inputs = {"text-2000p": os.path.join(work, "text.pdf"), "images": os.path.join(work, "images.pdf")}
    if not os.path.exists(inputs["text-2000p"]):
        make_text(inputs["text-2000p"])
    if not os.path.exists(inputs["images"]):
        make_images(inputs["images"])
    # qpdf's stamping peer overlays a one-page PDF holding the picture.
    stamp_pdf = os.path.join(work, "stamp.pdf")
    one = os.path.join(work, "one.pdf")
    write_pdf(one, [b"<</Type/Catalog/Pages 2 0 R>>",
                    b"<</Type/Pages/MediaBox[0 0 612 792]/Count 1/Kids[3 0 R]>>",
                    b"<</Type/Page/Parent 2 0 R>>"])
    subprocess.run([args.pdfjob, "stamp", one, stamp_pdf, mark], check=True, stdout=subprocess.DEVNULL)

    out = os.path.join(work, "out.pdf")
    jobs = [
        ("open+save", [args.pdfjob, "rewrite", "{in}", out], ["qpdf", "{in}", out]),
        ("open+encrypt+save", [args.pdfjob, "encrypt", "{in}", out, "user", "owner", "-44"],
         ["qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--", "{in}", out]),
        ("open+stamp+save", [args.pdfjob, "stamp", "{in}", out, mark],
         ["qpdf", "--overlay", stamp_pdf, "--repeat=1", "--", "{in}", out]),
    ]
    # A plain copy of each input, timed the same way.
    copies = {label: measure(["cp", path, out], args.runs, out)[0] for label, path in inputs.items()}
    print("%-18s %-10s %8s %8s %6s %8s %6s %9s %9s %6s %8s %8s" % ("job", "input", "ours s", "qpdf s", "ratio",
                                                                "cp s", "/cp", "ours cpu", "qpdf cpu", "ratio",
                                                                "ours MiB", "qpdf MiB"))
    for name, ours, peer in jobs:
        for label, path in inputs.items():
            fill = lambda argv: [a.replace("{in}", path) for a in argv]
            t_ours, m_ours, c_ours = measure(fill(ours), args.runs, out)
            t_peer, m_peer, c_peer = measure(fill(peer), args.runs, out)
            t_cp = copies[label]
            print("%-18s %-10s %8.3f %8.3f %6.2f %8.3f %6.2f %9.2f %9.2f %6.2f %8.1f %8.1f" %
                  (name, label, t_ours, t_peer, t_ours / t_peer, t_cp, t_ours / t_cp, c_ours, c_peer,
                   c_ours / c_peer if c_peer else 0.0, m_ours, m_peer))
            sys.stdout.flush()
    print("ratios: ours / qpdf and ours / cp, medians of %d runs (lower is better). Every side writes a new" % args.runs)
    print("output file each run; ours goes to a temporary file renamed into place, without fsync (nothing is")
    print("replaced). cp copies the input as it is.")


if __name__ == "__main__":
    main()
