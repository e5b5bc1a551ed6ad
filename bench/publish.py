#!/usr/bin/env python3
"""Times radpublish against peers writing the same formats, side by side.

For each size the runner tiles the bundled photograph into a scene-referred
test image, tone-maps it (radreceptor-cone -a 0) into a display-referred one,
and then, for each piece of work, runs radpublish and each peer alternately,
A B C A B C ..., on the same input: an 8-bit sRGB JPEG at quality 90 and a
PNG (oiiotool and vips read the display-referred EXR and convert it to sRGB
themselves), an HDR AVIF and JPEG XL in PQ (avifenc, vips and cjxl take a
16-bit PQ PNG that avifdec decoded from radpublish's own lossless AVIF, so
they only encode), and the gain-map JPEG, whose only measure is radpublish
against its own plain JPEG. It reports the median processor time (user and
system) of each, the median of the runs' ratios to radpublish, and each
one's peak resident memory. Every tool runs on one thread (OIIO --threads 1,
VIPS_CONCURRENCY=1, avifenc -j 1, cjxl --num_threads=0), as the suite's
programs do. It measures; it asserts nothing.

    python3 bench/publish.py --build build --sizes 2,8,32 --runs 5 --out publish.md
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

from run import machine

SIZES = {"tiny": (256, 128), "2": (2048, 1024), "8": (4096, 2048), "32": (8192, 4096)}


def run_once(argv, env=None):
    """Processor seconds (user and system) and peak resident KB of one run."""
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("failed: " + " ".join(argv))
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build", help="build folder (default build)")
    ap.add_argument("--sizes", default="2,8", help="image sizes in MP: tiny,2,8,32")
    ap.add_argument("--runs", type=int, default=5, help="rounds per piece of work (1 at 32 MP)")
    ap.add_argument("--work", default="/tmp/radsuite-publish", help="scratch folder")
    ap.add_argument("--out", default="", help="also write the table to this Markdown file")
    args = ap.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.join(root, args.build)
    bindir, bench, d = build + "/bin", build + "/bench", args.work
    publish = bindir + "/radpublish"
    os.makedirs(d, exist_ok=True)
    env = dict(os.environ, VIPS_CONCURRENCY="1")
    have = {tool: shutil.which(tool) is not None for tool in ("oiiotool", "vips", "avifenc", "avifdec", "cjxl")}

    lines = ["| size | work | tool | processor s | ratio to radpublish | peak MB | output MB |",
             "|---|---|---|---|---|---|---|"]
    for size in args.sizes.split(","):
        w, h = SIZES[size]
        scene, display = "%s/scene-%s.exr" % (d, size), "%s/display-%s.exr" % (d, size)
        pq_png = "%s/pq-%s.png" % (d, size)
        if not os.path.exists(display):
            subprocess.run([bench + "/makeimages", root + "/data/forest.exr", scene, str(w), str(h)],
                           check=True, stdout=subprocess.DEVNULL)
            subprocess.run([bindir + "/radreceptor-cone", "-a", "0", scene, display], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if have["avifdec"] and not os.path.exists(pq_png):
            lossless = d + "/lossless.avif"
            subprocess.run([publish, "-H", "pq", "-q", "100", "-c", "444", scene, lossless], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["avifdec", "-d", "16", lossless, pq_png], check=True, stdout=subprocess.DEVNULL)

        o = d + "/out"
        work = [
            ("JPEG q90 4:2:0 progressive", [
                ("radpublish", [publish, display, o + ".jpg"], o + ".jpg"),
                ("vips", ["vips", "colourspace", display,
                          o + "-vips.jpg[Q=90,interlace,optimize-coding,subsample-mode=on]", "srgb"], o + "-vips.jpg"),
                ("oiiotool", ["oiiotool", "--threads", "1", display, "--colorconvert", "linear", "sRGB", "-d", "uint8",
                              "--attrib", "Compression", "jpeg:90", "--attrib", "jpeg:progressive", "1",
                              "-o", o + "-oiio.jpg"], o + "-oiio.jpg"),
            ]),
            ("JPEG q90 4:2:0 baseline", [
                ("radpublish", [publish, "-p", "0", display, o + ".jpg"], o + ".jpg"),
                ("oiiotool", ["oiiotool", "--threads", "1", display, "--colorconvert", "linear", "sRGB", "-d", "uint8",
                              "--attrib", "Compression", "jpeg:90", "-o", o + "-oiio.jpg"], o + "-oiio.jpg"),
            ]),
            ("PNG 8-bit", [
                ("radpublish", [publish, display, o + ".png"], o + ".png"),
                ("radexport", [bindir + "/radexport", display, o + "-export.png"], o + "-export.png"),
                ("vips", ["vips", "colourspace", display, o + "-vips.png", "srgb"], o + "-vips.png"),
                ("oiiotool", ["oiiotool", "--threads", "1", display, "--colorconvert", "linear", "sRGB", "-d", "uint8",
                              "-o", o + "-oiio.png"], o + "-oiio.png"),
            ]),
            ("AVIF PQ 10-bit 4:2:0 q90", [
                ("radpublish", [publish, "-H", "pq", scene, o + ".avif"], o + ".avif"),
                ("avifenc", ["avifenc", "-j", "1", "-s", "6", "-d", "10", "-y", "420", "--min", "6", "--max", "6",
                             "--cicp", "9/16/9", "-r", "full", pq_png, o + "-avifenc.avif"], o + "-avifenc.avif"),
            ]),
            # vips 8.14 with libheif 1.15 (Debian 12) crashes writing 10 bits
            ("AVIF PQ 12-bit 4:2:0 q90", [
                ("radpublish", [publish, "-H", "pq", "-b", "12", scene, o + ".avif"], o + ".avif"),
                ("avifenc", ["avifenc", "-j", "1", "-s", "6", "-d", "12", "-y", "420", "--min", "6", "--max", "6",
                             "--cicp", "9/16/9", "-r", "full", pq_png, o + "-avifenc.avif"], o + "-avifenc.avif"),
                ("vips", ["vips", "heifsave", pq_png, o + "-vips.avif", "--compression", "av1", "--bitdepth", "12",
                          "--Q", "90", "--effort", "3", "--encoder", "aom"], o + "-vips.avif"),
            ]),
            ("JPEG XL PQ 10-bit q90", [
                ("radpublish", [publish, "-H", "pq", scene, o + ".jxl"], o + ".jxl"),
                ("cjxl", ["cjxl", pq_png, o + "-cjxl.jxl", "-d", "1", "-e", "7", "--num_threads=0",
                          "-x", "color_space=RGB_D65_202_Rel_PeQ"], o + "-cjxl.jxl"),
            ]),
            ("gain-map JPEG q90", [
                ("radpublish", [publish, scene, display, o + "-gain.jpg"], o + "-gain.jpg"),
                ("radpublish JPEG", [publish, display, o + ".jpg"], o + ".jpg"),
            ]),
        ]
        runs = 1 if size == "32" else args.runs
        for name, tools in work:
            tools = [t for t in tools if t[0].startswith("rad") or have.get(t[0], False)]
            times = {t[0]: [] for t in tools}
            peaks = {t[0]: 0 for t in tools}
            ratios = {t[0]: [] for t in tools}
            sizes = {}
            for _ in range(runs):
                ours = None
                for tool, argv, out in tools:
                    try:
                        seconds, peak = run_once(argv, env)
                    except RuntimeError as e:
                        print(e, file=sys.stderr)
                        continue
                    ours = seconds if ours is None else ours
                    times[tool].append(seconds)
                    ratios[tool].append(seconds / ours)
                    peaks[tool] = max(peaks[tool], peak)
                    sizes[tool] = os.path.getsize(out)
            for tool, _, _ in tools:
                if not times[tool]:
                    continue
                lines.append("| %s MP | %s | %s | %.2f | %.2f | %.0f | %.2f |" % (
                    size, name, tool, statistics.median(times[tool]), statistics.median(ratios[tool]),
                    peaks[tool] / 1024, sizes[tool] / 1e6))
                print(lines[-1], flush=True)

    text = "Machine: %s\n\n%s\n" % (machine(), "\n".join(lines))
    if args.out:
        with open(args.out, "w") as out:
            out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
