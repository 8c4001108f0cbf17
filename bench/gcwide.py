#!/usr/bin/env python3
"""Garbage collection on wide containers: pdfjob rewrite (open, load the
pages, save; every save marks everything the trailer reaches) beside qpdf
rewriting the same file, in one run. The inputs are small generated files
whose object stream inflates to one object the catalog names: an array of N
empty arrays, or a dictionary of N keys each holding an empty array. Prints
the median wall time and peak memory of each side and their ratio.

    python3 bench/gcwide.py [--pdfjob PATH] [--runs N] [--work DIR] [--widths N,N,...]
"""
import argparse
import os
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from compare import measure  # noqa: E402


def write_wide(path, body):
    """Catalog, page tree and one page as plain objects; object 4 (`body`) in
    the object stream 5; a cross-reference stream 6."""
    objs = [b"<</Type/Catalog/Pages 2 0 R/Wide 4 0 R>>", b"<</Type/Pages/Kids[3 0 R]/Count 1>>",
            b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>"]
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    head = b"4 0 "
    data = zlib.compress(head + body, 9)
    offsets.append(len(out))
    out += (b"5 0 obj\n<</Type/ObjStm/N 1/First %d/Filter/FlateDecode/Length %d>>stream\n" % (len(head), len(data))
            + data + b"\nendstream\nendobj\n")
    offsets.append(len(out))
    rows = [(0, 0, 255), (1, offsets[0], 0), (1, offsets[1], 0), (1, offsets[2], 0), (2, 5, 0),
            (1, offsets[3], 0), (1, offsets[4], 0)]
    table = zlib.compress(b"".join(bytes([t]) + f.to_bytes(4, "big") + bytes([g]) for t, f, g in rows))
    out += (b"6 0 obj\n<</Type/XRef/Size 7/W[1 4 1]/Root 1 0 R/Filter/FlateDecode/Length %d>>stream\n" % len(table)
            + table + b"\nendstream\nendobj\n")
    out += b"startxref\n%d\n%%%%EOF\n" % offsets[4]
    with open(path, "wb") as f:
        f.write(out)
    return len(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pdfjob", default=os.path.join(ROOT, "build", "bench", "pdfjob"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default=None)
    ap.add_argument("--widths", default="25000,50000,100000,150000,300000")
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="tessary-gcwide-")
    os.makedirs(work, exist_ok=True)
    out = os.path.join(work, "out.pdf")
    forms = [("array", lambda n: b"[" + b"[]" * n + b"]"),
             ("dictionary", lambda n: b"<<" + b"".join(b"/k%d[]" % i for i in range(n)) + b">>")]
    print("%-10s %8s %8s %8s %8s %6s %9s %9s" % ("form", "width", "bytes", "ours s", "qpdf s", "ratio",
                                                  "ours MiB", "qpdf MiB"))
    for form, body in forms:
        for n in (int(w) for w in args.widths.split(",")):
            path = os.path.join(work, "%s-%d.pdf" % (form, n))
            size = write_wide(path, body(n))
            t_ours, m_ours, _ = measure([args.pdfjob, "rewrite", path, out], args.runs, out)
            t_peer, m_peer, _ = measure(["qpdf", path, out], args.runs, out)
            print("%-10s %8d %8d %8.3f %8.3f %6.2f %9.1f %9.1f" % (form, n, size, t_ours, t_peer, t_ours / t_peer,
                                                                m_ours, m_peer))
            sys.stdout.flush()
    print("medians of %d runs; ratio: ours / qpdf (lower is better). Each side writes a new output each run." %
          args.runs)


if __name__ == "__main__":
    main()
