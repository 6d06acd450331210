#!/usr/bin/env python3
"""Decodes a sample file (or a scene rendered with `trevanix synth`) and
plots frames per second and each frame's level over time into a PNG.

    python3 plot_scene.py --rate 20 -o frames.png                # renders a scene
    python3 plot_scene.py --rate 24 --input capture.u16 -o frames.png
"""

import argparse
import os
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import trevanix  # noqa: E402


def render_scene(command, rate, seconds, aircraft, path):
    subprocess.run([command, "synth", "--rate", str(rate), "--seconds", str(seconds), "--aircraft",
                    str(aircraft), "--replies-rate", "2", "--min-dbfs", "-40", "-o", path], check=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rate", type=int, default=20, help="sample rate, MS/s (12, 20, 24)")
    ap.add_argument("--input", help="a sample file; without it a scene is rendered")
    ap.add_argument("--trevanix", default=os.environ.get("TREVANIX", "trevanix"),
                    help="the trevanix command, for rendering (default: $TREVANIX or trevanix)")
    ap.add_argument("--seconds", type=float, default=5)
    ap.add_argument("--aircraft", type=int, default=40)
    ap.add_argument("--bin", type=float, default=0.25, help="seconds per bar of the rate plot")
    ap.add_argument("-o", "--output", default="frames.png")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        path = args.input
        if path is None:
            path = os.path.join(scratch, "scene.u16")
            render_scene(args.trevanix, args.rate, args.seconds, args.aircraft, path)
        frames = trevanix.concatenate(list(trevanix.decode_file(path, args.rate)))
    if len(frames) == 0:
        sys.exit("no frames decoded")

    # Time of each reply's first pulse: the delivered timestamp is 240*S later.
    chip_samples = trevanix.CHIP_SAMPLES[args.rate]
    seconds = (frames["timestamp"] - 240 * chip_samples) / (args.rate * 1e6)
    dbfs = 20 * np.log10(frames["level"] / 65535.0)
    df = np.array([f.df for f in frames])
    edges = np.arange(0, seconds.max() + args.bin, args.bin)
    counts, _ = np.histogram(seconds, bins=edges)

    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(9, 6))
    top.bar(edges[:-1], counts / args.bin, width=args.bin, align="edge", color="tab:blue")
    top.set_ylabel("frames per second")
    top.set_title("%d frames, %d addresses, %g MS/s" % (len(frames), len(np.unique(frames["address"])), args.rate))
    for value, colour in ((17, "tab:green"), (11, "tab:orange")):
        chosen = df == value
        bottom.scatter(seconds[chosen], dbfs[chosen], s=4, color=colour, label="DF %d" % value)
    other = (df != 17) & (df != 11)
    bottom.scatter(seconds[other], dbfs[other], s=4, color="tab:gray", label="other DF")
    bottom.set_xlabel("seconds")
    bottom.set_ylabel("level, dBFS")
    bottom.legend(loc="lower right", markerscale=3)
    fig.tight_layout()
    fig.savefig(args.output, dpi=100)
    print("%d frames; wrote %s" % (len(frames), args.output))


if __name__ == "__main__":
    main()
