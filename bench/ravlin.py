#!/usr/bin/env python3
"""Ravlin beside bare Ghostscript on one large PostScript job made here, in one run.

Ravlin is run headless from the command line; Ghostscript alone (gs -sDEVICE=pdfwrite) gets the
same argument list, with the folders made native. Each is run --runs times; the median wall
time and the largest peak memory are printed with the ratio to Ghostscript alone, for Ravlin
without post-processing and with the watermark and security steps.

    python3 bench/ravlin.py [--ravlin PATH] [--pages N] [--runs N] [--work DIR]
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def make_job(path, pages):
    """A text-and-vector job: every page 60 lines of text, a grid and a filled circle."""
    with open(path, "w") as f:
        f.write("%!PS-Adobe-3.0\n%%Pages: {}\n%%EndComments\n".format(pages))
        f.write("/Helvetica findfont 9 scalefont setfont\n")
        for p in range(1, pages + 1):
            f.write("%%Page: {0} {0}\n".format(p))
            f.write("0.8 setgray 0.5 setlinewidth\n")
            for x in range(40, 580, 60):
                f.write("{0} 40 moveto {0} 750 lineto stroke\n".format(x))
            f.write("0 setgray\n")
            for i in range(60):
                f.write("50 {} moveto (Page {} line {}: the quick brown fox jumps over the lazy dog "
                        "0123456789) show\n".format(760 - 12 * i, p, i))
            f.write("{} 0.3 0.6 setrgbcolor 450 120 {} 0 360 arc fill\n".format(
                (p % 10) / 10.0, 20 + p % 30))
            f.write("showpage\n")
        f.write("%%EOF\n")


def gs_folders():
    version = sorted(d for d in glob.glob("/usr/share/ghostscript/[0-9]*") if os.path.isdir(d))
    if not version:
        sys.exit("Ghostscript's data folders are missing")
    return version[-1] + "/lib", "/usr/share/ghostscript/fonts", version[-1] + "/Resource"


def make_machine(root):
    """A machine root whose converter key names a Ghostscript folder laid out as the
    installation lays it out (lib, fonts and Resource side by side)."""
    lib, fonts, resource = gs_folders()
    gs = os.path.join(root, "drive_c", "gs")
    os.makedirs(gs)
    for name, target in (("lib", lib), ("fonts", fonts), ("Resource", resource)):
        os.symlink(target, os.path.join(gs, name))
    os.makedirs(os.path.join(root, "registry"))
    with open(os.path.join(root, "registry", "HKEY_LOCAL_MACHINE.reg"), "w") as f:
        f.write("[SOFTWARE]\n[SOFTWARE\\Corvane]\n[SOFTWARE\\Corvane\\Tessary]\n"
                "\"GSLibPath\"=\"C:\\\\gs\\\\lib\"\n\"GSFontPath\"=\"C:\\\\gs\\\\fonts\"\n")
    return gs


def timed(argv, env, stdin=None):
    """Wall seconds and peak resident memory (KiB) of one run, through /usr/bin/time."""
    out = tempfile.NamedTemporaryFile(delete=False)
    out.close()
    cmd = ["/usr/bin/time", "-f", "%e %M", "-o", out.name] + argv
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as inp:
        r = subprocess.run(cmd, env=env, stdin=inp, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit("failed ({}): {}\n{}".format(r.returncode, " ".join(argv), r.stderr.decode()))
    with open(out.name) as f:
        wall, rss = f.read().split()[-2:]
    os.unlink(out.name)
    return float(wall), int(rss)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ravlin", default=os.path.join(ROOT, "build", "psconvert", "Ravlin"))
    ap.add_argument("--pages", type=int, default=400)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work")
    args = ap.parse_args()
    if not os.path.exists(args.ravlin):
        sys.exit("build Ravlin first: cmake --build build --target Ravlin")
    work = args.work or tempfile.mkdtemp(prefix="ravlin-bench-")
    os.makedirs(work, exist_ok=True)
    machine = os.path.join(work, "machine")
    shutil.rmtree(machine, ignore_errors=True)
    gs = make_machine(machine)
    job = os.path.join(work, "job.ps")
    make_job(job, args.pages)
    out = os.path.join(work, "out.pdf")

    env = dict(os.environ, TESSARY_MACHINE=machine)
    env.pop("DISPLAY", None)  # headless
    # Ravlin's default preset (1) and the PostScript's own paper size: its argument list.
    gs_args = ["gs", "-q", "-I" + gs + "/lib:" + gs + "/fonts", "-sOutputFile=" + out,
               "-dNOPAUSE", "-dBATCH", "-sGenericResourceDir=" + gs + "/Resource/",
               "-dAutoRotatePages=/All", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook",
               "-dEmbedAllFonts=true", "-dORIENT1=true", "-r72", "-dColorImageResolution=150",
               "-dMonoImageResolution=300", "-dGrayImageResolution=150", job]
    watermark = ["/watermark", "DRAFT", "DejaVu Sans", "255", "72", "45", "0", "0", "0", "1",
                 "2", "0"]
    security = ["/security", "user", "owner", "1010", "x"]
    cases = [
        ("gs -sDEVICE=pdfwrite", gs_args, None),
        ("Ravlin /source", [args.ravlin, out, "/source", job], None),
        ("Ravlin standard input", [args.ravlin, out], job),
        ("Ravlin + watermark + security", [args.ravlin, out, "/source", job] + watermark + security,
         None),
    ]
    size = os.path.getsize(job)
    print("job: {} pages, {:.1f} MB of PostScript; {} runs each, median wall time".format(
        args.pages, size / 1e6, args.runs))
    results = {}
    for name, argv, stdin in cases:
        runs = [timed(argv, env, stdin) for _ in range(args.runs)]
        results[name] = (statistics.median(r[0] for r in runs), max(r[1] for r in runs))
    base_t, base_m = results[cases[0][0]]
    print("{:34s} {:>9s} {:>10s} {:>8s} {:>8s}".format("", "wall s", "peak MiB", "time x",
                                                        "memory x"))
    for name, _, _ in cases:
        t, m = results[name]
        print("{:34s} {:9.2f} {:10.1f} {:8.3f} {:8.3f}".format(name, t, m / 1024, t / base_t,
                                                              m / base_m))


if __name__ == "__main__":
    main()
