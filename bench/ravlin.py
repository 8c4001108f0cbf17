#!/usr/bin/env python3
"""Ravlin beside bare Ghostscript on large PostScript jobs made here, in one run.

Ravlin is run headless from the command line; Ghostscript alone (gs -sDEVICE=pdfwrite) gets the
same argument list, with the folders made native. Each is run --runs times, the two in turn,
every run into a new output file; the median wall time and the largest peak memory are printed
with the ratio to Ghostscript alone. The jobs:
  text      --pages pages of text and vector graphics (Ravlin also from the standard input and
            with the watermark and security steps);
  large     --large-mb MB whose bulk Ghostscript reads at its fastest: every page carries a
            preview bitmap in comment lines, as EPS previews do, so the feeding shows;
  pictures  --large-mb MB of pages with a JPEG picture each (ASCII85), as print jobs with
            photographs come, which pdfwrite passes on.

    python3 bench/ravlin.py [--ravlin PATH] [--pages N] [--large-mb N] [--runs N] [--work DIR]
                            [--jobs text,large,pictures]
"""
import argparse
import base64
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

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


def make_large_job(path, megabytes):
    """Pages of a few lines of text, each with a hex preview bitmap in comment lines."""
    preview = "%" + "0123456789abcdef" * 4 + "\n"
    lines = 12000  # about 800 KB of preview a page
    pages = max(1, megabytes * 1000 * 1000 // (lines * len(preview)))
    with open(path, "w") as f:
        f.write("%!PS-Adobe-3.0\n%%Pages: {}\n%%EndComments\n".format(pages))
        f.write("/Helvetica findfont 14 scalefont setfont\n")
        for p in range(1, pages + 1):
            f.write("%%Page: {0} {0}\n%%BeginPreview: 256 {1} 1 {1}\n".format(p, lines))
            f.write(preview * lines)
            f.write("%%EndPreview\n")
            f.write("72 720 moveto (Page {} with its preview) show showpage\n".format(p))
        f.write("%%EOF\n")


def make_pictures_job(path, megabytes, work):
    """Pages with one 1200 x 900 JPEG picture each, every one its own (a comment in each file
    differs), so that none is kept only once. The picture is drawn by Ghostscript itself."""
    noise = os.path.join(work, "noise.ps")
    jpeg = os.path.join(work, "noise.jpg")
    with open(noise, "w") as f:
        f.write("%!PS\n<< /PageSize [1200 900] >> setpagedevice\n"
                "1 6 1200 { /x exch def 0 6 900 { /y exch def rand 100 mod 100 div "
                "rand 100 mod 100 div rand 100 mod 100 div setrgbcolor x y 6 6 rectfill } for } "
                "for showpage\n")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=jpeg", "-dJPEGQ=90",
                    "-r72", "-sOutputFile=" + jpeg, noise], check=True)
    with open(jpeg, "rb") as f:
        picture = f.read()
    size = 0
    page = 0
    with open(path, "w") as f:
        f.write("%!PS-Adobe-3.0\n%%EndComments\n")
        while size < megabytes * 1000 * 1000:
            page += 1
            note = b"page %d" % page
            data = picture[:2] + b"\xff\xfe" + (len(note) + 2).to_bytes(2, "big") + note + \
                picture[2:]
            text = base64.a85encode(data, wrapcol=78).decode()
            f.write("%%Page: {0} {0}\ngsave 36 36 translate 540 405 scale\n".format(page))
            f.write("<< /ImageType 1 /Width 1200 /Height 900 /BitsPerComponent 8 "
                    "/Decode [0 1 0 1 0 1] /ImageMatrix [1200 0 0 -900 0 900]\n"
                    "   /DataSource currentfile /ASCII85Decode filter /DCTDecode filter >>\n"
                    "/DeviceRGB setcolorspace image\n")
            f.write(text)
            f.write("~>\ngrestore showpage\n")
            size += len(text) + 300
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


def timed(argv, env, stdin=None, output=None):
    """Wall seconds and peak resident memory (KiB, of the process and the children it waited
    for) of one run, into a new output file."""
    if output and os.path.exists(output):
        os.unlink(output)
    with open(stdin, "rb") if stdin else open(os.devnull, "rb") as inp:
        began = time.perf_counter()
        child = subprocess.Popen(argv, env=env, stdin=inp, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
        err = child.stderr.read()
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - began
        child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("failed ({}): {}\n{}".format(child.returncode, " ".join(argv), err.decode()))
    return wall, usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ravlin", default=os.path.join(ROOT, "build", "psconvert", "Ravlin"))
    ap.add_argument("--pages", type=int, default=400)
    ap.add_argument("--large-mb", type=int, default=60)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--jobs", default="text,large,pictures")
    ap.add_argument("--work")
    args = ap.parse_args()
    if not os.path.exists(args.ravlin):
        sys.exit("build Ravlin first: cmake --build build --target Ravlin")
    work = args.work or tempfile.mkdtemp(prefix="ravlin-bench-")
    os.makedirs(work, exist_ok=True)
    machine = os.path.join(work, "machine")
    shutil.rmtree(machine, ignore_errors=True)
    gs = make_machine(machine)
    out = os.path.join(work, "out.pdf")
    env = dict(os.environ, TESSARY_MACHINE=machine)
    env.pop("DISPLAY", None)  # headless
    watermark = ["/watermark", "DRAFT", "DejaVu Sans", "255", "72", "45", "0", "0", "0", "1",
                 "2", "0"]
    security = ["/security", "user", "owner", "1010", "x"]
    for name in args.jobs.split(","):
        job = os.path.join(work, name + ".ps")
        if name == "text":
            make_job(job, args.pages)
        elif name == "large":
            make_large_job(job, args.large_mb)
        elif name == "pictures":
            make_pictures_job(job, args.large_mb, work)
        else:
            sys.exit("unknown job: " + name)
        # Ravlin's default preset (1) and the PostScript's own paper size: its argument list.
        gs_args = ["gs", "-q", "-I" + gs + "/lib:" + gs + "/fonts", "-sOutputFile=" + out,
                   "-dNOPAUSE", "-dBATCH", "-sGenericResourceDir=" + gs + "/Resource/",
                   "-dAutoRotatePages=/All", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook",
                   "-dEmbedAllFonts=true", "-dORIENT1=true", "-r72", "-dColorImageResolution=150",
                   "-dMonoImageResolution=300", "-dGrayImageResolution=150", job]
        cases = [("gs -sDEVICE=pdfwrite", gs_args, None),
                 ("Ravlin /source", [args.ravlin, out, "/source", job], None)]
        if name == "text":
            cases += [("Ravlin standard input", [args.ravlin, out], job),
                      ("Ravlin + watermark + security",
                       [args.ravlin, out, "/source", job] + watermark + security, None)]
        size = os.path.getsize(job)
        print("{}: {:.1f} MB of PostScript; {} runs each, median wall time".format(
            name, size / 1e6, args.runs))
        runs = {c[0]: [] for c in cases}
        for _ in range(args.runs):
            for case, argv, stdin in cases:
                runs[case].append(timed(argv, env, stdin, out))
        results = {case: (statistics.median(r[0] for r in rs), max(r[1] for r in rs))
                   for case, rs in runs.items()}
        base_t, base_m = results[cases[0][0]]
        print("{:34s} {:>9s} {:>10s} {:>8s} {:>8s}".format("", "wall s", "peak MiB", "time x",
                                                            "memory x"))
        for case, _, _ in cases:
            t, m = results[case]
            print("{:34s} {:9.3f} {:10.1f} {:8.3f} {:8.3f}".format(case, t, m / 1024, t / base_t,
                                                                  m / base_m))
        os.unlink(job)


if __name__ == "__main__":
    main()
