#!/usr/bin/env python3
"""What the package costs over the library alone, on the busy scene.

Times, on one core, in one process and sitting, the same blocks of one scene
through (1) the library alone: the CMake-built libtrevanix.so called through
ctypes with no callback (every frame scored and tracked, then discarded;
ctypes costs about a microsecond per call, ~0.02 ns/sample at 65,536) and
(2) trevanix.Parser.process, which also copies every frame into a record,
computes its 12 MHz time and returns a numpy array per call. Both with the
decoder's defaults (threshold 7, two-bit repair, confirm 2, timeout 60;
--threshold changes the first);
each figure is the best of --repeat runs.

    python3 overhead.py --library out/linux/src/libtrevanix.so --trevanix out/linux/bin/trevanix
"""

import argparse
import ctypes
import os
import subprocess
import tempfile
import time

import numpy as np

import trevanix

BUSY = ["--aircraft", "300", "--replies-rate", "30", "--modeac-rate", "5000", "--seed", "1"]


def load_library(path):
    lib = ctypes.CDLL(path)
    lib.adsb_parser_create.restype = ctypes.c_void_p
    lib.adsb_parser_create.argtypes = [ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint8, ctypes.c_float,
                                       ctypes.c_uint8, ctypes.c_uint8, ctypes.c_void_p, ctypes.c_void_p]
    lib.adsb_parser_process.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32]
    lib.adsb_parser_delete.argtypes = [ctypes.c_void_p]
    return lib


def time_library(lib, blocks, chip_samples, threshold):
    p = lib.adsb_parser_create(chip_samples, 60, 2, threshold, 2, 0, None, None)
    pointers = [(b.ctypes.data, b.size) for b in blocks]
    start = time.perf_counter()
    for data, n in pointers:
        lib.adsb_parser_process(p, data, n)
    elapsed = time.perf_counter() - start
    lib.adsb_parser_delete(p)
    return elapsed


def time_package(blocks, rate, threshold):
    frames = 0
    with trevanix.Parser(rate, threshold=threshold) as p:
        start = time.perf_counter()
        for b in blocks:
            frames += len(p.process(b))
        elapsed = time.perf_counter() - start
    return elapsed, frames


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--library", required=True, help="libtrevanix.so")
    ap.add_argument("--trevanix", default="trevanix", help="the command, to render the scene")
    ap.add_argument("--rate", type=int, default=20)
    ap.add_argument("--seconds", type=float, default=1)
    ap.add_argument("--repeat", type=int, default=7)
    ap.add_argument("--threshold", type=float, default=7.0, help="default: the decoder's")
    ap.add_argument("--blocks", default="65536,32768,4096")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "busy.u16")
        subprocess.run([args.trevanix, "synth", "--rate", str(args.rate), "--seconds", str(args.seconds), *BUSY,
                        "-o", path], check=True, capture_output=True)
        samples = np.fromfile(path, dtype="<u2")
    lib = load_library(args.library)
    chip_samples = trevanix.CHIP_SAMPLES[args.rate]
    print("busy scene, %g MS/s, %g s, %d samples, threshold %g" % (args.rate, args.seconds, samples.size,
                                                                      args.threshold))
    print("block    library ns/sample  package ns/sample  added ns/sample  added %  frames/s")
    for block in (int(b) for b in args.blocks.split(",")):
        blocks = [samples[i:i + block] for i in range(0, samples.size, block)]
        alone = min(time_library(lib, blocks, chip_samples, args.threshold) for _ in range(args.repeat))
        runs = [time_package(blocks, args.rate, args.threshold) for _ in range(args.repeat)]
        package = min(r[0] for r in runs)
        ns = 1e9 / samples.size
        print("%6d   %17.3f  %17.3f  %15.3f  %6.1f  %8d" % (
            block, alone * ns, package * ns, (package - alone) * ns, 100 * (package / alone - 1),
            runs[0][1] / args.seconds))

    # Fixed cost per call: one-sample blocks, where the library does least.
    one = [samples[i:i + 1] for i in range(100_000)]
    alone = min(time_library(lib, one, chip_samples, args.threshold) for _ in range(3))
    package = min(time_package(one, args.rate, args.threshold)[0] for _ in range(3))
    print("per call, 1-sample blocks: library through ctypes %.2f us, package %.2f us"
          % (alone * 1e6 / len(one), package * 1e6 / len(one)))


if __name__ == "__main__":
    main()
