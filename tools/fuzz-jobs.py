#!/usr/bin/env python3
"""Whole-job fuzz campaign: runs the program (the sanitizer build) on mutated
jobs of every task, each with its files beside it, and counts the outcomes.

A seed is a job file of tests/fuzz/corpus or tests/fuzz/jobs_corpus; text after
a line "%%FILE" becomes the file fuzz.dat; after "%%LMPOUT", "%%GRD", "%%XYZ"
what the stand-in lmp_serial.exe of the run's folder prints and leaves as
the force and trajectory dumps; after "%%G09LOG" the log of the stand-in g09.
Each run mutates the job and its files (bytes, words of the dictionary
tests/fuzz/torvan.dict, numbers such as NaN, Inf, 1e300 and 2147483647,
lines dropped, doubled or cut, the file cut short), runs `torvan fuzz` in a
folder of its own under /dev/shm with a time limit (TIME s) and a memory
limit (ASan's hard_rss_limit_mb), and sorts the end into one class:

  sanitizer     an ASan or UBSan report (a finding)
  crash         killed by a signal, or exit status other than 0 and 1 (a finding)
  error-silent  exit 1 without " ERROR!" in the console or the job report (a finding)
  nonfinite     exit 0 with NaN or Inf in a report and no WARNING naming
                values that are not numbers (a finding)
  timeout       over the time limit
  error         exit 1 with " ERROR!"
  ok            exit 0

Usage: tools/fuzz-jobs.py RUNS [JOBS [TIME]]   (e.g. nice -n 10 tools/fuzz-jobs.py 100000 3 10)
Findings are kept in build-asan/fuzz-jobs/findings/; the counts go to stdout.
"""
import collections
import multiprocessing
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("TORVAN_FUZZ_BIN", os.path.join(ROOT, "build-asan", "torvan"))
OUT = os.path.join(ROOT, "build-asan", "fuzz-jobs")
NUMBERS = ["NaN", "Inf", "-Inf", "1e300", "-1e300", "1e400", "0", "-1", "2147483647", "-2147483648",
           "99999999999", "1e-300", "abc", "0.0", "()", "(", ")", ",", "=", "!"]
STANDIN = """#!/bin/sh
case "$0" in
  *g09) [ -f fuzz.g09log ] && cp fuzz.g09log "${1%.gjf}.log" ;;
  *) [ -f fuzz.grd ] && cp fuzz.grd geo_opt_lammps.grd
     [ -f fuzz.xyz ] && cp fuzz.xyz geo_opt_lammps.xyz
     [ -f fuzz.lmpout ] && cat fuzz.lmpout ;;
esac
exit 0
"""
MARK = re.compile(r"^%%([A-Z0-9]+)\n", re.M)
# A value that is not a number, as the reports print one (not a name such as "INF =").
NONFINITE = re.compile(r"(?<![\w.=])[-+]?(nan|inf|infinity)(?![\w=(])(?!\s*=)", re.I)
FINDINGS = ("sanitizer", "crash", "error-silent", "nonfinite")


def load_words():
    words = []
    with open(os.path.join(ROOT, "tests", "fuzz", "torvan.dict")) as f:
        for line in f:
            m = re.match(r'\s*\w+="(.*)"\s*$', line)
            if m:
                words.append(m.group(1).encode().decode("unicode_escape"))
    return words + NUMBERS


def load_seeds():
    seeds = []
    for d in ("corpus", "jobs_corpus"):
        folder = os.path.join(ROOT, "tests", "fuzz", d)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                seeds.append(f.read().decode("latin-1"))
    return seeds


def split(seed):
    """The job text and the files after its marks: {"job": .., "fuzz.dat": .., "fuzz.lmpout": ..}."""
    marks = list(MARK.finditer(seed))
    parts = {"job": seed[:marks[0].start()] if marks else seed}
    for k, m in enumerate(marks):
        name = "fuzz.dat" if m.group(1) == "FILE" else "fuzz." + m.group(1).lower()
        parts[name] = seed[m.end():marks[k + 1].start() if k + 1 < len(marks) else len(seed)]
    return parts


def mutate_text(rng, text, words, job):
    lines = text.split("\n")
    for _ in range(rng.randint(1, 4)):
        if not lines:
            lines = [""]
        i = rng.randrange(len(lines))
        op = rng.randrange(9)
        line = lines[i]
        if op == 0 and lines:
            del lines[i]
        elif op == 1:
            lines.insert(i, line)
        elif op == 2 and line:
            p = rng.randrange(len(line) + 1)
            lines[i] = line[:p] + rng.choice(words) + line[p:]
        elif op == 3:
            ws = line.split()
            if ws:
                ws[rng.randrange(len(ws))] = rng.choice(NUMBERS if rng.random() < 0.7 else words)
                lines[i] = " ".join(ws)
        elif op == 4 and line:
            p = rng.randrange(len(line))
            lines[i] = line[:p] + chr(rng.randrange(32, 127)) + line[p + 1:]
        elif op == 5 and line:
            lines[i] = line[:rng.randrange(len(line))]
        elif op == 6:
            nums = list(re.finditer(r"-?\d+\.?\d*", line))
            if nums:
                m = rng.choice(nums)
                lines[i] = line[:m.start()] + rng.choice(NUMBERS) + line[m.end():]
        elif op == 7 and not job:
            del lines[i:]
        else:
            j = rng.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
    # File names stay inside the run's folder.
    out = "\n".join(lines)
    return out.replace("/", "_") if job else out


def run_one(args):
    n, seed, words, limit = args
    rng = random.Random(n)
    parts = split(seed)
    if rng.random() < 0.5 or len(parts) == 1:
        parts["job"] = mutate_text(rng, parts["job"], words, True)
    for k in parts:
        if k != "job" and rng.random() < 0.7:
            parts[k] = mutate_text(rng, parts[k], words, False)
    d = tempfile.mkdtemp(prefix="torvan-jobs-", dir="/dev/shm")
    try:
        for k, text in parts.items():
            with open(os.path.join(d, "fuzz.inp" if k == "job" else k), "w", encoding="latin-1") as f:
                f.write(text)
        os.makedirs(os.path.join(d, "bin"))
        for prog in ("lmp_serial.exe", "g09"):
            p = os.path.join(d, "bin", prog)
            with open(p, "w") as f:
                f.write(STANDIN)
            os.chmod(p, 0o755)
        env = dict(os.environ)
        env["PATH"] = os.path.join(d, "bin") + ":" + env.get("PATH", "")
        env["ASAN_OPTIONS"] = ("detect_leaks=0:hard_rss_limit_mb=%d:allocator_may_return_null=0:exitcode=86"
                               ":abort_on_error=0" % limit)
        env["UBSAN_OPTIONS"] = "halt_on_error=1:exitcode=86:print_stacktrace=1"
        try:
            p = subprocess.run([BIN, "fuzz"], cwd=d, env=env, capture_output=True, timeout=TIME)
            rc, console = p.returncode, (p.stdout + p.stderr).decode("latin-1")
        except subprocess.TimeoutExpired as e:
            rc, console = None, ""
        reports = ""
        for name in os.listdir(d):
            if name.endswith((".out", ".opt", ".gpt", ".gro", ".lm", ".slm")) or ".lm-" in name:
                with open(os.path.join(d, name), encoding="latin-1") as f:
                    reports += f.read(4 << 20)
        if rc is None:
            cls = "timeout"
        elif rc == 86 or "Sanitizer" in console or "runtime error:" in console:
            cls = "sanitizer"
        elif rc < 0 or rc not in (0, 1):
            cls = "crash"
        elif rc == 1:
            cls = "error" if ("ERROR!" in console or "ERROR!" in reports) else "error-silent"
        elif NONFINITE.search(reports) and "WARNING" not in reports:
            cls = "nonfinite"
        else:
            cls = "ok"
        if cls in FINDINGS:
            keep = os.path.join(OUT, "findings", "%s-%d" % (cls, n))
            shutil.copytree(d, keep, dirs_exist_ok=True, ignore=shutil.ignore_patterns("bin"))
            with open(os.path.join(keep, "console.txt"), "w") as f:
                f.write(console)
        return cls
    finally:
        shutil.rmtree(d, ignore_errors=True)


TIME = 10


def main():
    global TIME
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    TIME = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    if not os.access(BIN, os.X_OK):
        sys.exit("fuzz-jobs: build the sanitizer build first (cmake --build build-asan --target torvan)")
    os.makedirs(os.path.join(OUT, "findings"), exist_ok=True)
    seeds, words = load_seeds(), load_words()
    todo = ((n, seeds[n % len(seeds)], words, 1024) for n in range(runs))
    counts = collections.Counter()
    done = 0
    # SIGINT (or SIGTERM) ends the campaign early with the counts so far.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    pool = multiprocessing.Pool(jobs, initializer=signal.signal, initargs=(signal.SIGINT, signal.SIG_IGN))
    try:
        for cls in pool.imap_unordered(run_one, todo, chunksize=4):
            counts[cls] += 1
            done += 1
            if done % 1000 == 0:
                print("%d runs: %s" % (done, dict(counts)), flush=True)
        pool.close()
    except KeyboardInterrupt:
        pool.terminate()
    pool.join()
    print("runs: %d" % done)
    for cls in ("ok", "error", "timeout") + FINDINGS:
        print("%-13s %d" % (cls, counts[cls]))
    sys.exit(1 if any(counts[c] for c in FINDINGS) else 0)


if __name__ == "__main__":
    main()
