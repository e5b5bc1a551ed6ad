#!/usr/bin/env python3
"""Replays every program run of the command-line tests with two builds.

capture: runs the command-line tests of this build (ctest, the families'
labels) with each program replaced by this script, which keeps a copy of
the test's scratch folder and the command line before it runs the real
program. The replacement happens in a mount namespace of its own (unshare
-m, as root), so nothing else that uses the build sees it.

replay: runs every captured command line with the reference build (--versus)
and with this build on each processor path (widest, AVX2 with AVX-512
switched off, portable, through glibc's tunables), each on a fresh copy of
its scratch folder at one fixed path, and compares exit status, both
streams and every file the folder holds afterwards, byte for byte.

    sudo python3 bench/fixtures.py capture --build build
    python3 bench/fixtures.py replay --build build --versus ../main/build
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

PATHS = [("widest", None), ("avx2", "glibc.cpu.hwcaps=-AVX512F"),
         ("portable", "glibc.cpu.hwcaps=-AVX512F,-AVX2")]
REPLAY_ROOT = "/tmp/radsuite-test.REPLAY"


def record(store, real):
    """As a program: keeps the run's scratch folder and command line in
    store (unless the folder holds links or special files, which the tests
    of failures make), then runs the real program."""
    prog = os.path.basename(sys.argv[0])
    args = sys.argv[1:]
    roots = {m.group(1) for a in args
             for m in [re.match(r"(/tmp/radsuite-test\.[A-Za-z0-9]+)", a)] if m}
    if len(roots) == 1:
        root = roots.pop()
        plain = all(os.path.isfile(os.path.join(d, f)) and not os.path.islink(os.path.join(d, f))
                    for d, dirs, files in os.walk(root) for f in files) and \
            not any(os.path.islink(os.path.join(d, x)) for d, dirs, _ in os.walk(root) for x in dirs)
        if plain:
            d = os.path.join(store, "%d-%d" % (time.time_ns(), os.getpid()))
            try:
                shutil.copytree(root, os.path.join(d, "dir"))
                with open(os.path.join(d, "run.json"), "w") as f:
                    json.dump({"program": prog, "args": args, "root": root}, f)
            except OSError:
                shutil.rmtree(d, ignore_errors=True)
    os.execv(os.path.join(real, prog), [os.path.join(real, prog)] + args)


def capture(args):
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    bindir, real, store = (os.path.join(work, x) for x in ("bin", "real", "store"))
    os.makedirs(store)
    shutil.copytree(build + "/bin", real, symlinks=True)
    shutil.copytree(build + "/bin", bindir, symlinks=True)
    programs = [p for p in os.listdir(real) if p.startswith("rad") and p != "radphoto"]
    for p in programs:
        os.unlink(os.path.join(bindir, p))
        with open(os.path.join(bindir, p), "w") as f:
            f.write("#!/bin/sh\nexec %s %s --record %s %s %s \"$@\"\n"
                    % (sys.executable, os.path.abspath(__file__), store, real, p))
        os.chmod(os.path.join(bindir, p), 0o755)
    labels = "tonemap|local|filters|convert|measure|suite"
    subprocess.run(["unshare", "-m", "sh", "-c", "mount --bind %s %s/bin && cd %s && ctest -j2 -L '%s'"
                    % (bindir, build, build, labels)])
    print("captured %d runs in %s" % (len(os.listdir(store)), store))


def snapshot(folder):
    files = {}
    for d, _, names in os.walk(folder):
        for n in names:
            with open(os.path.join(d, n), "rb") as f:
                files[os.path.relpath(os.path.join(d, n), folder)] = f.read()
    return files


def replay_one(build, store, rid, run, tunables=None):
    shutil.rmtree(REPLAY_ROOT, ignore_errors=True)
    shutil.copytree(os.path.join(store, rid, "dir"), REPLAY_ROOT)
    env = dict(os.environ)
    if tunables:
        env["GLIBC_TUNABLES"] = tunables
    argv = [os.path.join(build, "bin", run["program"])] + \
        [a.replace(run["root"], REPLAY_ROOT) for a in run["args"]]
    p = subprocess.run(argv, capture_output=True, stdin=subprocess.DEVNULL, env=env, timeout=600)
    return p.returncode, p.stdout, p.stderr, snapshot(REPLAY_ROOT)


def replay(args):
    build, ref = os.path.abspath(args.build), os.path.abspath(args.versus)
    store = os.path.join(os.path.abspath(args.work), "store")
    runs = same = 0
    programs = set()
    for rid in sorted(os.listdir(store)):
        try:
            with open(os.path.join(store, rid, "run.json")) as f:
                run = json.load(f)
        except OSError:
            continue
        programs.add(run["program"])
        want = replay_one(ref, store, rid, run)
        for name, tunables in PATHS:
            got = replay_one(build, store, rid, run, tunables)
            runs += 1
            parts = [part for part, a, b in zip(("status", "stdout", "stderr", "files"), want, got)
                     if a != b]
            if parts:
                files = sorted(f for f in set(want[3]) | set(got[3])
                               if want[3].get(f) != got[3].get(f))
                print("DIFFERS %s %s | %s: %s %s" % (run["program"], " ".join(run["args"]), name,
                                                   ", ".join(parts), " ".join(files)), flush=True)
            else:
                same += 1
    print("%d replays of the tests' runs of %d programs, on %d processor paths: %d identical, "
          "%d differ" % (runs, len(programs), len(PATHS), same, runs - same))
    return 0 if same == runs else 1


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--record":
        store, real, prog = sys.argv[2:5]
        sys.argv = [prog] + sys.argv[5:]
        record(store, real)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("step", choices=["capture", "replay"])
    ap.add_argument("--build", default="build", help="this build (default build)")
    ap.add_argument("--versus", help="the reference build, for replay")
    ap.add_argument("--work", default="/tmp/radsuite-fixtures", help="scratch folder")
    args = ap.parse_args()
    if args.step == "capture":
        capture(args)
        return 0
    return replay(args)


if __name__ == "__main__":
    sys.exit(main())
