#!/usr/bin/env python3
"""Checks that two builds give the same bytes: every program, every output.

Runs each of the suite's programs, with a table of option sets, on every
image given and on synthetic images (every half in every channel, every half
as a grey, a smooth sweep of colours from 2^-24 to 2^16), once with the
reference build (--versus) and once with this build for each processor
path (the widest it has, AVX2 with AVX-512 switched off, and the portable
path with AVX2 switched off too, through glibc's tunables), and compares
exit status, standard output, standard error and the output file byte for
byte. For an EXR output that differs it shows the samples that differ
(bench/exrsame) with the input pixels they came from. The derived inputs
(blurred companions, PNG, JPEG, PPM and raw files) are made once with the
reference build and oiiotool. It measures nothing; it prints what differs.

    python3 bench/identical.py --build build --versus ../main/build \\
        --images data/forest.exr,/path/to/more.exr
"""
import argparse
import os
import shutil
import subprocess
import sys

# The processor paths this build is run on: name and GLIBC_TUNABLES.
PATHS = [("widest", None), ("avx2", "glibc.cpu.hwcaps=-AVX512F"),
         ("portable", "glibc.cpu.hwcaps=-AVX512F,-AVX2")]

# program: option sets. {in} the image, {blur} its companion, {out} an EXR
# output, {png} {png16} {png16a} {jpg} {ppm} {ppm16} {raw} converter inputs,
# {pngout} {txt} other outputs.
RUNS = {
    "radreceptor": ["{in} {out}", "-f 1.5 -m 0.6 -a 0.3 {in} {out}"],
    "radreceptor-rgb": ["{in} {out}", "-f -1 -m 0.5 -c 0.7 -a 0.4 {in} {out}"],
    "radreceptor-cone": ["{in} {out}", "-f 2 -m 0.4 -c 0.3 -a 0.6 {in} {out}"],
    "radconereceptor": ["{in} {out}", "-f 2 -m 0.8 {in} {out}"],
    "radhybrid": ["{in} {blur} {out}", "-f 1 -m 0.7 {in} {blur} {out}"],
    "radhybrid-inverse": ["{in} {blur} {out}", "-f -1 -m 0.3 {in} {blur} {out}"],
    "radmask": ["{in} {blur} {out}"],
    "radmask-cone": ["{in} {blur} {out}"],
    "radmask-modes": ["{in} {blur} {out} %d %d" % (t, u) for t in range(3) for u in range(3)],
    "radappear": ["{in} {blur} {out}", "-m 100 -c 10 -k 0.8 -l 0.1 {in} {blur} {out}"],
    "radappear-cone": ["{in} {blur} {out}", "-m 1000 -c 50 -k 0.3 -l 0.2 {in} {blur} {out}"],
    "radappear-sigmoid": ["{in} {blur} {out}"],
    "radadapt": ["{in} {blur} {out}"],
    "radadapt-degree": ["{in} {blur} {out} 0.5", "{in} {blur} {out} 1", "{in} {blur} {out} 0"],
    "radsoften": ["{in} {out} 0.05", "{in} {out} 0.01"],
    "radrescale": ["{in} {out}", "{in} {out} 0.01"],
    "radrescale-max": ["{in} {out}", "{in} {out} 2.5"],
    "radclamp": ["{in} {out}"],
    "radconegamma": ["{in} {out}", "-n 0.5 {in} {out}", "-n 2 {in} {out}"],
    "radbright": ["{in} {out}"],
    "radtristim": ["{in} {out}"],
    "radmean": ["{in} {out}"],
    "radexport": ["{in} {pngout}"],
    "raddiff": ["{in} {blur}"],
    "radsurvey": ["{in} {txt} 100", "{in} {txt} 1000"],
    "radraster": ["{png} {out}", "{png16} {out}", "{png16a} {out}"],
    "radjfif": ["{jpg} {out}"],
    "radpixmap": ["{ppm} {out}", "{ppm16} {out}"],
    "radraster-raw": ["{raw} {out}"],
}


def run(argv, env=None):
    proc = subprocess.run(argv, capture_output=True, env=env)
    return proc.returncode, proc.stdout, proc.stderr


def prepare(ref, work, name, image, companion):
    """The inputs of one image: itself, its companion (its blur, unless one
    is given) and the converters' formats, made with the reference build."""
    d = os.path.join(work, name)
    os.makedirs(d, exist_ok=True)
    f = {"in": os.path.join(d, "in.exr"), "blur": os.path.join(d, "blur.exr"),
         "out": os.path.join(d, "out.exr"), "pngout": os.path.join(d, "out.png"),
         "txt": os.path.join(d, "hist.txt")}
    if not os.path.exists(f["in"]):
        shutil.copyfile(image, f["in"])
        if companion:
            shutil.copyfile(companion, f["blur"])
        else:
            subprocess.run([ref + "/bin/radsoften", f["in"], f["blur"], "0.05"],
                           capture_output=True, check=True)
        stem = os.path.join(d, "in")
        subprocess.run([ref + "/bench/makeformats", f["in"], stem], capture_output=True, check=True)
        oiiotool = shutil.which("oiiotool")
        if oiiotool:
            for out, channels in (("in16.png", ["--ch", "R,G,B"]), ("in16a.png", []),
                                  ("in16.ppm", ["--ch", "R,G,B"])):
                subprocess.run([oiiotool, f["in"]] + channels + ["-d", "uint16", "-o",
                               os.path.join(d, out)], capture_output=True, check=True)
    for key, file in (("png", "in.png"), ("jpg", "in.jpg"), ("ppm", "in.ppm"), ("raw", "in.raw"),
                      ("png16", "in16.png"), ("png16a", "in16a.png"), ("ppm16", "in16.ppm")):
        f[key] = os.path.join(d, file)
    return f


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build", help="this build (default build)")
    ap.add_argument("--versus", required=True, help="the reference build folder")
    ap.add_argument("--images", default="", help="comma-separated EXR images")
    ap.add_argument("--no-ramps", action="store_true", help="leave out the synthetic images")
    ap.add_argument("--programs", default="", help="comma-separated subset")
    ap.add_argument("--work", default="/tmp/radsuite-identical", help="scratch folder")
    args = ap.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.join(root, args.build)
    ref = os.path.abspath(args.versus)
    os.makedirs(args.work, exist_ok=True)
    sets = []  # (name, image, companion or None)
    for path in [p for p in args.images.split(",") if p]:
        sets.append((os.path.splitext(os.path.basename(path))[0], os.path.abspath(path), None))
    if not args.no_ramps:
        ramps = {}
        for kind in ("halves", "grey", "sweep"):
            ramps[kind] = os.path.join(args.work, "ramp-%s.exr" % kind)
            subprocess.run([build + "/bench/makeramps", kind, ramps[kind]], check=True)
        # Each of the two ramps of every half is the other's companion.
        sets += [("halves", ramps["halves"], ramps["grey"]), ("grey", ramps["grey"], ramps["halves"]),
                 ("sweep", ramps["sweep"], None)]
    programs = [p for p in RUNS if not args.programs or p in args.programs.split(",")]

    runs = same = 0
    differing = []
    for name, image, companion in sets:
        f = prepare(ref, args.work, name, image, companion)
        for program in programs:
            for template in RUNS[program]:
                argv = template.format(**f).split()
                outputs = [a for a in argv if a in (f["out"], f["pngout"], f["txt"])]
                for o in outputs:
                    if os.path.exists(o):
                        os.unlink(o)
                want = run([ref + "/bin/" + program] + argv)
                kept = {}
                for o in outputs:
                    if os.path.exists(o):
                        kept[o] = o + ".ref"
                        os.replace(o, kept[o])
                for path, tunables in PATHS:
                    env = dict(os.environ)
                    if tunables:
                        env["GLIBC_TUNABLES"] = tunables
                    for o in outputs:
                        if os.path.exists(o):
                            os.unlink(o)
                    got = run([build + "/bin/" + program] + argv, env)
                    runs += 1
                    what = []
                    for part, a, b in (("status", want[0], got[0]), ("stdout", want[1], got[1]),
                                       ("stderr", want[2], got[2])):
                        if a != b:
                            what.append(part)
                    details = ""
                    for o in outputs:
                        had, has = o in kept, os.path.exists(o)
                        if had != has:
                            what.append("%s written by one build only" % os.path.basename(o))
                        elif had and open(kept[o], "rb").read() != open(o, "rb").read():
                            what.append(os.path.basename(o))
                            if o.endswith(".exr"):
                                details = subprocess.run(
                                    [build + "/bench/exrsame", "-n", "5", "-i", f["in"], "-i",
                                     f["blur"], kept[o], o], capture_output=True,
                                    text=True).stdout
                    label = "%s | %s %s | %s" % (name, program, template, path)
                    if what:
                        differing.append(label + ": " + ", ".join(what) + "\n" + details)
                        print("DIFFERS " + differing[-1], flush=True)
                    else:
                        same += 1
                for o in kept.values():
                    os.unlink(o)
        print("%s: done, %d runs so far, %d differing" % (name, runs, len(differing)), flush=True)

    print("\n%d runs (%d programs, %d option sets, %d images, %d processor paths): %d identical, "
          "%d differ" % (runs, len(programs), sum(len(RUNS[p]) for p in programs), len(sets),
                         len(PATHS), same, len(differing)))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
