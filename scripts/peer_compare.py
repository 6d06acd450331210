"""Whole-command CPU time of `trevanix decode` against a peer decoder of its
own design, Debian's dump1090-mutability, on one scene rendered for each at
its own rate: ours at --rate (12-bit words), the peer's as the 2.4 MS/s 8-bit
I/Q its file input reads. Both run at their defaults, writing one line per
frame, timed in turn (user + system CPU of the process); the order alternates
from run to run so that neither always meets a warm or cold cache.

Usage: peer_compare.py TREVANIX DUMP1090 WORKDIR [--rate 20] [--seconds 10]
       [--aircraft 300] [--noise-dbfs -32] [--runs 5] [synth options...]
Options after the known ones go to both renders (e.g. --replies-rate 30).
Prints each run, then the medians, the CPU ratio and both frame counts."""

import argparse
import os
import statistics
import subprocess
import sys


def render(trevanix, path, rate, scene_args, iq):
    if os.path.exists(path):
        return
    partial = path + ".partial"
    cmd = [trevanix, "synth", "--rate", str(rate), *scene_args, "-o", partial]
    if iq:
        cmd += ["--format", "iq8"]
    print("rendering", os.path.basename(path), file=sys.stderr)
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)
    os.rename(partial, path)


def timed(cmd, out_path):
    """Runs cmd with stdout to out_path; returns (cpu seconds, frame lines)."""
    with open(out_path, "wb") as out:
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise SystemExit("%s exited with %d" % (cmd[0], p.returncode))
    with open(out_path, "rb") as f:
        frames = sum(1 for line in f if line.startswith(b"*"))
    return usage.ru_utime + usage.ru_stime, frames


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("trevanix")
    ap.add_argument("dump1090")
    ap.add_argument("workdir")
    ap.add_argument("--rate", type=int, default=20, choices=(12, 20, 24))
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--aircraft", type=int, default=300)
    # The scene's noise, wideband at our rate. At synth's default (-45 dBFS)
    # it falls below one step of the 8-bit I/Q once tuned to 2.4 MHz: the
    # peer would read a converter with no noise of its own. At -32 dBFS its
    # input has about 2 steps RMS, as a real tuner's has.
    ap.add_argument("--noise-dbfs", type=float, default=-32.0)
    ap.add_argument("--runs", type=int, default=5)
    args, extra = ap.parse_known_args()

    scene_args = ["--seconds", str(args.seconds), "--aircraft", str(args.aircraft), "--seed", "1",
                  "--noise-dbfs", str(args.noise_dbfs), *extra]
    os.makedirs(args.workdir, exist_ok=True)
    tag = "_".join(a[2:] if a.startswith("--") else a for a in scene_args)
    ours = os.path.join(args.workdir, "scene-%d-%s.u16" % (args.rate, tag))
    theirs = os.path.join(args.workdir, "scene-2.4-%s.iq8" % tag)
    render(args.trevanix, ours, args.rate, scene_args, iq=False)
    # The peer's rate is reached by tuning a 24 MS/s rendering of the scene.
    render(args.trevanix, theirs, 24, scene_args, iq=True)

    commands = {
        "trevanix": [args.trevanix, "decode", "--rate", str(args.rate), ours],
        "dump1090": [args.dump1090, "--ifile", theirs, "--raw"],
    }
    cpu = {name: [] for name in commands}
    frames = {}
    out_path = os.path.join(args.workdir, "frames.out")
    print("scene: %s; trevanix at %d MS/s, dump1090-mutability at 2.4 MS/s I/Q"
          % (" ".join(scene_args), args.rate))
    for run in range(args.runs):
        order = list(commands) if run % 2 == 0 else list(reversed(commands))
        line = []
        for name in order:
            t, n = timed(commands[name], out_path)
            cpu[name].append(t)
            frames[name] = n
            line.append("%s %.3f s" % (name, t))
        print("run %d: %s" % (run + 1, ", ".join(line)))
    os.remove(out_path)

    print("\n%-9s %12s %12s %8s" % ("decoder", "median cpu", "fastest cpu", "frames"))
    for name in commands:
        print("%-9s %10.3f s %10.3f s %8d" % (name, statistics.median(cpu[name]), min(cpu[name]), frames[name]))
    ratio = statistics.median(cpu["trevanix"]) / statistics.median(cpu["dump1090"])
    print("CPU ratio trevanix / dump1090-mutability (medians): %.2f; frames %d / %d (%+.1f %%)"
          % (ratio, frames["trevanix"], frames["dump1090"],
             100.0 * (frames["trevanix"] - frames["dump1090"]) / max(1, frames["dump1090"])))


if __name__ == "__main__":
    main()
