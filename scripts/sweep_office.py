#!/usr/bin/env python3
"""A sweep of real office documents through the document converter, each conversion checked
for what it leaves behind: once it has ended there must be no process of it, no work file
beside its target, nothing in the machine's C:\\Windows\\Temp, no job file, no job in the
spooler, no lock held, no entry in the record of running conversions, and the user's printer
and the hand-off record as they were.

    python3 scripts/sweep_office.py [--build DIR] [--corpus DIR] [--jobs N] [--mode normal|kill|term]
                                    [--limit N] [--work DIR] [--timeout S]

--mode kill ends each conversion with kill -9 at a random moment and then starts the program
once more (with nothing to do): that start must put back everything the killed one left.
--mode term does the same with SIGTERM, after which nothing may be left even before a next
start. Each worker has a machine root of its own, installed by scripts/install.sh. The
corpus defaults to ../shared/corpus/office beside the checkout. Exit status 0 when every
check held.
"""
import argparse
import collections
import fcntl
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
USER_PRINTER = "Office Laser,winspool,LPT1:"


def processes_of(machine):
    """The processes whose environment names the machine root (what a run started)."""
    mark = ("TESSARY_MACHINE=" + machine).encode()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                env = f.read().split(b"\0")
            with open("/proc/%s/comm" % pid) as f:
                comm = f.read().strip()
            with open("/proc/%s/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if mark in env and state != "Z":
            found.append("%s %s" % (pid, comm))
    return found


def held_locks(machine):
    """Lock files of the machine root that another process holds (flock or a byte-range lock)."""
    held = []
    for folder in ("locks", "locks/files"):
        path = os.path.join(machine, folder)
        for name in sorted(os.listdir(path)) if os.path.isdir(path) else []:
            full = os.path.join(path, name)
            if not os.path.isfile(full) or os.path.islink(full):
                continue
            try:
                fd = os.open(full, os.O_RDWR | os.O_NOFOLLOW | os.O_NONBLOCK)
            except OSError:
                continue
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                held.append(os.path.join(folder, name))
            finally:
                os.close(fd)
    return held


def registry_value(machine, name):
    try:
        with open(os.path.join(machine, "registry", "HKEY_LOCAL_MACHINE.reg"), encoding="utf-8",
                  errors="replace") as f:
            for line in f:
                if line.startswith('"%s"=' % name):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def default_printer(machine):
    try:
        with open(os.path.join(machine, "drive_c", "Windows", "win.ini"), encoding="latin-1") as f:
            section = ""
            for line in f:
                line = line.strip()
                if line.startswith("["):
                    section = line.lower()
                elif section == "[windows]" and line.lower().startswith("device="):
                    return line.split("=", 1)[1]
    except OSError:
        pass
    return None


def leftovers(machine, folder, allowed):
    """What a finished run left, as a list of texts (empty when nothing)."""
    found = []
    for _ in range(50):  # a child that was just ended may take a moment to go
        procs = processes_of(machine)
        if not procs:
            break
        time.sleep(0.1)
    found += ["process " + p for p in procs]
    found += ["file beside the target: " + n for n in sorted(os.listdir(folder)) if n not in allowed]
    temp = os.path.join(machine, "drive_c", "Windows", "Temp")
    found += ["in C:\\Windows\\Temp: " + n for n in sorted(os.listdir(temp))]
    for job in ("temp.ps", "temp.pst"):
        if os.path.lexists(os.path.join(machine, "drive_c", "Windows", job)):
            found.append("job file " + job)
    jobs = os.path.join(machine, "spooler", "jobs")
    if os.path.isdir(jobs):
        found += ["spooled job " + n for n in sorted(os.listdir(jobs)) if n.endswith((".part", ".spl"))]
    record = os.path.join(machine, "recovery", "vexa-runs.txt")
    if os.path.exists(record) and os.path.getsize(record) > 0:
        with open(record, errors="replace") as f:
            found.append("record: " + f.read().strip().replace("\n", " | "))
    found += ["lock held: " + l for l in held_locks(machine)]
    if default_printer(machine) != USER_PRINTER:
        found.append("default printer: %r" % default_printer(machine))
    ask = registry_value(machine, "Ask Name")
    if ask not in (None, "dword:00000001"):
        found.append("Ask Name: " + ask)
    return found


def outcome_of(err):
    if "변환이 성공적으로 완료되었습니다." in err:
        return "converted", ""
    lines = err.splitlines()
    for i, line in enumerate(lines):
        if "변환에 실패하였습니다." in line:
            reason = lines[i + 1].strip() if i + 1 < len(lines) else ""
            return "failed", reason
    return "other", (lines[-1] if lines else "")


class Worker:
    def __init__(self, args, index, work):
        self.args = args
        self.machine = os.path.join(work, "machine%d" % index)
        self.folder = os.path.join(work, "docs%d" % index)
        os.makedirs(self.machine)
        os.makedirs(self.folder)
        self.env = dict(os.environ, TESSARY_MACHINE=self.machine, TESSARY_UI="headless", LC_ALL="C.UTF-8")
        r = subprocess.run(["bash", os.path.join(ROOT, "scripts", "install.sh"), args.build], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            sys.exit("installation failed:\n" + r.stdout.decode(errors="replace"))
        self.program = os.path.join(args.build, "converter", "Tessary_Vexa")
        self.set_printer()

    def set_printer(self):
        """The user's own default printer in win.ini, which every run must put back."""
        ini = os.path.join(self.machine, "drive_c", "Windows", "win.ini")
        lines = []
        if os.path.exists(ini):
            with open(ini, encoding="latin-1") as f:
                lines = f.read().splitlines()
        out, section, done = [], "", False
        for line in lines + ["[end]"]:
            s = line.strip()
            if s.startswith("[") and section == "[windows]" and not done:
                out.append("device=" + USER_PRINTER)
                done = True
            if s.startswith("["):
                section = s.lower()
            if section == "[windows]" and s.lower().startswith("device="):
                continue
            out.append(line)
        out.pop()  # the "[end]" marker
        if not done:
            out += ["[windows]", "device=" + USER_PRINTER]
        with open(ini, "w", encoding="latin-1", newline="") as f:
            f.write("\r\n".join(out) + "\r\n")

    def run_program(self, script_lines, kill_after=None, sig=signal.SIGKILL):
        script = os.path.join(self.folder, ".script.txt")
        with open(script, "w", encoding="utf-8") as f:
            f.write("\n".join(script_lines) + "\n")
        env = dict(self.env, TESSARY_UI_SCRIPT=script)
        start = time.monotonic()
        p = subprocess.Popen([self.program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        killed = False
        try:
            if kill_after is not None:
                try:
                    out, err = p.communicate(timeout=kill_after)
                except subprocess.TimeoutExpired:
                    p.send_signal(sig)
                    killed = True
                    out, err = p.communicate(timeout=self.args.timeout)
            else:
                out, err = p.communicate(timeout=self.args.timeout)
            status = p.returncode
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            status = "hang"
        os.unlink(script)
        return status, err.decode(errors="replace"), time.monotonic() - start, killed

    def convert(self, source_path):
        name = os.path.basename(source_path)
        source = os.path.join(self.folder, name)
        shutil.copy(source_path, source)
        target = os.path.join(self.folder, "result.pdf")
        lines = ["click 1003", "file " + source, "click 1004", "file " + target, "click 1014", "answer OK", "close"]
        kill_after = None
        if self.args.mode != "normal":
            kill_after = random.uniform(0.2, self.args.kill_within)
        status, err, seconds, killed = self.run_program(
            lines, kill_after, signal.SIGKILL if self.args.mode == "kill" else signal.SIGTERM)
        outcome, reason = outcome_of(err)
        if outcome == "other":
            reason = "exit status %s%s" % (status, (": " + reason) if reason else "")
        if status == "hang":
            outcome, reason = "hang", "no end within %d s" % self.args.timeout
        elif killed:
            outcome = "killed" if self.args.mode == "kill" else "signalled"
            if self.args.mode == "kill":
                # The next start of the program puts back what the killed one left.
                self.run_program([])
        allowed = {name, "result.pdf"}
        left = leftovers(self.machine, self.folder, allowed)
        # Clean for the next document, whatever was left.
        for n in os.listdir(self.folder):
            path = os.path.join(self.folder, n)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            else:
                os.unlink(path)
        if left:
            self.set_printer()
        return {"name": name, "outcome": outcome, "reason": reason, "seconds": seconds, "left": left}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "corpus", "office"))
    ap.add_argument("--jobs", type=int, default=3, help="workers, each on a machine root of its own")
    ap.add_argument("--mode", choices=("normal", "kill", "term"), default="normal")
    ap.add_argument("--kill-within", type=float, default=8.0, help="kill at a random moment within S seconds")
    ap.add_argument("--limit", type=int, default=0, help="at most N documents")
    ap.add_argument("--timeout", type=int, default=600, help="a conversion that runs longer hangs")
    ap.add_argument("--work", help="folder for the machine roots (default: a temporary one, removed)")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    random.seed(args.seed)
    if not os.path.isdir(args.corpus):
        sys.exit("no corpus folder at %s" % args.corpus)
    documents = sorted(os.path.join(args.corpus, n) for n in os.listdir(args.corpus)
                       if os.path.isfile(os.path.join(args.corpus, n)))
    if args.limit:
        documents = documents[:args.limit]
    work = args.work or tempfile.mkdtemp(prefix="tessary-sweep-")
    os.makedirs(work, exist_ok=True)
    workers = [Worker(args, i, work) for i in range(max(1, args.jobs))]
    queue = collections.deque(documents)
    results, lock = [], threading.Lock()

    def serve(worker):
        while True:
            with lock:
                if not queue:
                    return
                doc = queue.popleft()
            r = worker.convert(doc)
            with lock:
                results.append(r)
                mark = "LEFT " if r["left"] else ""
                print("%s%-10s %6.1fs %s %s" % (mark, r["outcome"], r["seconds"], r["name"], r["reason"]), flush=True)
                for l in r["left"]:
                    print("      left: " + l, flush=True)

    started = time.monotonic()
    threads = [threading.Thread(target=serve, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.monotonic() - started
    outcomes = collections.Counter(r["outcome"] for r in results)
    reasons = collections.Counter(r["reason"] for r in results if r["outcome"] == "failed")
    dirty = [r for r in results if r["left"]]
    times = [r["seconds"] for r in results if r["outcome"] in ("converted", "failed")]
    print()
    print("documents: %d (mode %s, %d workers, %.0f s in all)" % (len(results), args.mode, len(workers), wall))
    for k, v in sorted(outcomes.items()):
        print("  %-10s %d" % (k, v))
    if times:
        print("seconds per finished conversion: median %.1f, longest %.1f" % (statistics.median(times), max(times)))
    for reason, n in reasons.most_common():
        print("  failed %3d: %s" % (n, reason))
    print("runs that left something behind: %d" % len(dirty))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if not dirty and outcomes.get("hang", 0) == 0 and outcomes.get("other", 0) == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
