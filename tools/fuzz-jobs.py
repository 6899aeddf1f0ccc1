#!/usr/bin/env python3
"""Whole-job fuzz campaign: runs the program (the sanitizer build) on mutated
jobs of every task, each with its files beside it, and counts the outcomes.

A seed is a job file of tests/fuzz/corpus or tests/fuzz/jobs_corpus; text after
a line "%%FILE" becomes the file fuzz.dat; after "%%LMPOUT", "%%GRD", "%%XYZ"
what the stand-in lmp_serial.exe prints and leaves as the force and
trajectory dumps; after "%%G09LOG" the log of the stand-in g09 (both first on
PATH, in build-asan/fuzz-jobs/bin). Each run mutates the job and its files
(bytes, words of the dictionary tests/fuzz/torvan.dict, numbers such as NaN,
Inf, 1e300 and 2147483647, lines dropped, doubled or cut, the file cut short),
runs `torvan fuzz` in a folder of its own under /dev/shm with a time limit
(TIME s) and a memory limit (1 GB: ASan's hard_rss_limit_mb, or the fork
server's), and sorts the end into one class:

  sanitizer     an ASan or UBSan report (a finding)
  crash         killed by a signal, or exit status other than 0 and 1 (a finding)
  error-silent  exit 1 without " ERROR!" in the console or the job report (a finding)
  error-exit0   exit 0 with a line beginning " ERROR!" in the console or the job
                report that the job's own text does not hold (a finding)
  nonfinite     exit 0 with NaN or Inf in a report and no WARNING naming
                values that are not numbers (a finding)
  timeout       over the time limit
  error         exit 1 with " ERROR!"
  ok            exit 0

Usage: tools/fuzz-jobs.py RUNS [JOBS [TIME]]   (e.g. nice -n 10 tools/fuzz-jobs.py 100000 5 2)
Run n uses seed n modulo the number of seeds and mutates it with random
seed n; FUZZ_FIRST=k starts at run k (a second stage). TORVAN_FUZZ_BIN
names the program (default build-asan/torvan); TORVAN_FUZZ_SERVER names a
fork server instead (build-jobfuzz/torvan_jobserver, see
tests/fuzz/job_forkserver.cpp), which spares each run the sanitizers'
start-up. Findings and timeouts are kept in
build-asan/fuzz-jobs/findings/CLASS-RUN-SEED (FUZZ_OUT names another folder
than build-asan/fuzz-jobs); the counts go to stdout.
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
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("TORVAN_FUZZ_BIN", os.path.join(ROOT, "build-asan", "torvan"))
SERVER_BIN = os.environ.get("TORVAN_FUZZ_SERVER")
OUT = os.environ.get("FUZZ_OUT", os.path.join(ROOT, "build-asan", "fuzz-jobs"))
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
# The same in C: a run of LAMMPS or Gaussian then costs one start of a
# program, not five (sh, cp, cp, cat).
STANDIN_C = r"""
#include <stdio.h>
#include <string.h>
static void copy(const char* from, FILE* to) {
  FILE* f = fopen(from, "rb");
  char buf[65536];
  size_t n;
  if (!f) return;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) fwrite(buf, 1, n, to);
  fclose(f);
}
static void copy_to(const char* from, const char* name) {
  FILE* probe = fopen(from, "rb");
  FILE* to;
  if (!probe) return;
  fclose(probe);
  to = fopen(name, "wb");
  if (!to) return;
  copy(from, to);
  fclose(to);
}
int main(int argc, char** argv) {
  const char* me = strrchr(argv[0], '/');
  me = me ? me + 1 : argv[0];
  if (strcmp(me, "g09") == 0) {
    char name[4096];
    size_t n;
    snprintf(name, sizeof name, "%s", argc > 1 ? argv[1] : "");
    n = strlen(name);
    if (n >= 4 && strcmp(name + n - 4, ".gjf") == 0) name[n - 4] = 0;
    strncat(name, ".log", sizeof name - strlen(name) - 1);
    copy_to("fuzz.g09log", name);
  } else {
    copy_to("fuzz.grd", "geo_opt_lammps.grd");
    copy_to("fuzz.xyz", "geo_opt_lammps.xyz");
    copy("fuzz.lmpout", stdout);
  }
  return 0;
}
"""
MARK = re.compile(r"^%%([A-Z0-9]+)\n", re.M)
# A value that is not a number, as the reports print one (not a name such as "INF =" or "A-INF",
# nor a word of a message: "LMs discarded due to NaN data").
NONFINITE = re.compile(r"(?<![\w.=+-])[-+]?(nan|inf|infinity)(?![\w=(])(?!\s*=)(?!\s+(?-i:[a-z]))", re.I)
FINDINGS = ("sanitizer", "crash", "error-silent", "error-exit0", "nonfinite")
ERROR_LINE = re.compile(r"(?m)^ ERROR!")


def load_words():
    words = []
    with open(os.path.join(ROOT, "tests", "fuzz", "torvan.dict")) as f:
        for line in f:
            m = re.match(r'\s*\w+="(.*)"\s*$', line)
            if m:
                words.append(m.group(1).encode().decode("unicode_escape"))
    return words + NUMBERS


def load_seeds():
    """(name, text) of every seed."""
    seeds = []
    for d in ("corpus", "jobs_corpus"):
        folder = os.path.join(ROOT, "tests", "fuzz", d)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                seeds.append((name, f.read().decode("latin-1")))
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


def sanitizer_env(limit):
    env = dict(os.environ)
    # No leak check and no allocation stacks in the reports (reproduce a finding
    # with the defaults): a run's start and its allocations cost most of its time.
    env["ASAN_OPTIONS"] = ("detect_leaks=0:allocator_may_return_null=0:exitcode=86:abort_on_error=0"
                           ":malloc_context_size=0:max_malloc_fill_size=0"
                           + (":hard_rss_limit_mb=%d" % limit if limit else ""))
    env["UBSAN_OPTIONS"] = "halt_on_error=1:exitcode=86:print_stacktrace=1"
    return env


SERVER = None
STANDINS = os.path.join(OUT, "bin")


def make_standins():
    """lmp_serial.exe and g09 in STANDINS: compiled from STANDIN_C, or the shell script."""
    os.makedirs(STANDINS, exist_ok=True)
    lmp, g09 = os.path.join(STANDINS, "lmp_serial.exe"), os.path.join(STANDINS, "g09")
    for p in (lmp, g09):
        if os.path.lexists(p):
            os.remove(p)
    src = os.path.join(STANDINS, "standin.c")
    with open(src, "w") as f:
        f.write(STANDIN_C)
    if subprocess.run(["cc", "-O2", "-o", lmp, src], capture_output=True).returncode != 0:
        with open(lmp, "w") as f:
            f.write(STANDIN)
        os.chmod(lmp, 0o755)
    os.symlink("lmp_serial.exe", g09)


def run_job(d, limit):
    """Runs `torvan fuzz` in the folder d: (exit status or None on a timeout, console)."""
    global SERVER
    if not SERVER_BIN:
        env = sanitizer_env(limit)
        env["PATH"] = STANDINS + ":" + env.get("PATH", "")
        try:
            p = subprocess.run([BIN, "fuzz"], cwd=d, env=env, capture_output=True, timeout=TIME)
            return p.returncode, (p.stdout + p.stderr).decode("latin-1")
        except subprocess.TimeoutExpired:
            return None, ""
    if SERVER is None or SERVER.poll() is not None:
        env = sanitizer_env(0)
        env["PATH"] = STANDINS + ":" + env.get("PATH", "")
        SERVER = subprocess.Popen([SERVER_BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True,
                                  bufsize=1)
    SERVER.stdin.write("%s %g %d\n" % (d, TIME, limit))
    SERVER.stdin.flush()
    end = SERVER.stdout.readline().split()
    with open(os.path.join(d, ".console"), encoding="latin-1") as f:
        console = f.read(4 << 20)
    if not end:
        return -1, console + "\nfuzz-jobs: the fork server ended"
    if end[0] == "timeout":
        return None, console
    if end[0] == "memory":
        return -9, console + "\nfuzz-jobs: over the memory limit of %d MB" % limit
    return (int(end[1]) if end[0] == "exit" else -int(end[1])), console


def unnamed(reports, job):
    """The reports without the structure names of the job (a structure may be called NAN), each
    replaced where it stands as a word of its own (a structure O leaves the O of INFO)."""
    for name in set(re.findall(r"^@\s*(\S+)", job, re.M)):
        for spelling in {name.upper(), name}:
            reports = re.sub(r"(?<![\w])" + re.escape(spelling) + r"(?![\w])", "@", reports)
    return reports


def run_one(args):
    n, (name, seed), words, limit = args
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
        rc, console = run_job(d, limit)
        reports = ""
        for f_name in os.listdir(d):
            if f_name.endswith((".out", ".opt", ".gpt", ".gro", ".lm", ".slm")) or ".lm-" in f_name:
                with open(os.path.join(d, f_name), encoding="latin-1") as f:
                    reports += f.read(4 << 20)
        if rc is None:
            cls = "timeout"
        elif rc == 86 or "Sanitizer" in console or "runtime error:" in console:
            cls = "sanitizer"
        elif rc < 0 or rc not in (0, 1):
            cls = "crash"
        elif rc == 1:
            cls = "error" if ("ERROR!" in console or "ERROR!" in reports) else "error-silent"
        elif (ERROR_LINE.search(console) or ERROR_LINE.search(job_report(d))) and "ERROR!" not in parts["job"]:
            cls = "error-exit0"
        elif NONFINITE.search(unnamed(reports, parts["job"])) and "WARNING" not in reports:
            cls = "nonfinite"
        else:
            cls = "ok"
        # The timeouts are kept too (they are few): a hang on bad input is a finding.
        if cls in FINDINGS or cls == "timeout":
            keep = os.path.join(OUT, "findings", "%s-%d-%s" % (cls, n, name.replace(".inp", "")))
            shutil.copytree(d, keep, dirs_exist_ok=True)
            with open(os.path.join(keep, "console.txt"), "w") as f:
                f.write(console)
        return cls
    finally:
        shutil.rmtree(d, ignore_errors=True)


def job_report(d):
    """The job report fuzz.out, empty when there is none."""
    try:
        with open(os.path.join(d, "fuzz.out"), encoding="latin-1") as f:
            return f.read(4 << 20)
    except OSError:
        return ""


TIME = 10


def main():
    global TIME
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    TIME = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    if not os.access(SERVER_BIN or BIN, os.X_OK):
        sys.exit("fuzz-jobs: build the sanitizer build first (cmake --build build-asan --target torvan)")
    os.makedirs(os.path.join(OUT, "findings"), exist_ok=True)
    make_standins()
    seeds, words = load_seeds(), load_words()
    first = int(os.environ.get("FUZZ_FIRST", "0"))
    todo = ((n, seeds[n % len(seeds)], words, 1024) for n in range(first, first + runs))
    counts = collections.Counter()
    done, start = 0, time.time()
    # SIGINT (or SIGTERM) ends the campaign early with the counts so far.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    pool = multiprocessing.Pool(jobs, initializer=signal.signal, initargs=(signal.SIGINT, signal.SIG_IGN))
    try:
        for cls in pool.imap_unordered(run_one, todo, chunksize=4):
            counts[cls] += 1
            done += 1
            if done % 1000 == 0:
                print("%d runs, %.0f s: %s" % (done, time.time() - start, dict(counts)), flush=True)
        pool.close()
    except KeyboardInterrupt:
        pool.terminate()
    pool.join()
    print("runs: %d in %.0f s" % (done, time.time() - start))
    for cls in ("ok", "error", "timeout") + FINDINGS:
        print("%-13s %d" % (cls, counts[cls]))
    sys.exit(1 if any(counts[c] for c in FINDINGS) else 0)


if __name__ == "__main__":
    main()
