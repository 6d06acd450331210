"""Measures found / missed / false frames of 'trevanix decode' on synth
scenes over a grid of the creation options, to choose the defaults. Not a
test: run by hand, prints a table (best first by found - 10*false).

    /usr/bin/python3 measure_defaults.py path/to/trevanix [rates...]
"""

import concurrent.futures
import itertools
import json
import os
import subprocess
import sys
import tempfile


def main():
    trevanix = sys.argv[1]
    rates = [int(r) for r in sys.argv[2:]] or [12, 20, 24]
    work = tempfile.mkdtemp(prefix="trevanix-measure-")
    grid = list(itertools.product((0, 1, 2), (1.0, 3.0, 5.0, 7.0, 9.0, 12.0), (0, 1, 2, 4), (0, 1)))
    totals = {g: [0, 0, 0, 0] for g in grid}  # sent, found, false, repaired
    for rate in rates:
        samples, truth = os.path.join(work, "s%d.bin" % rate), os.path.join(work, "s%d.truth" % rate)
        subprocess.run([trevanix, "synth", "--rate", str(rate), "--seconds", "10", "--aircraft", "60", "--seed", "11",
                        "--min-dbfs", "-42", "--max-dbfs", "-6", "--error-rate", "0.1", "-o", samples,
                        "--truth", truth], check=True, stderr=subprocess.DEVNULL)

        def one(g):
            corr, thr, conf, weak = g
            args = [trevanix, "decode", "--rate", str(rate), "--format", "json", "--quiet", "--correction", str(corr),
                    "--threshold", str(thr), "--confirm", str(conf)] + (["--accept-weak"] if weak else []) + [samples]
            dec = subprocess.run(args, stdout=subprocess.PIPE, check=True).stdout
            score = subprocess.run([trevanix, "score", "--truth", truth, "--json", "-"], input=dec,
                                   stdout=subprocess.PIPE, check=True).stdout
            return g, json.loads(score.decode().strip().splitlines()[-1])

        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            for g, s in pool.map(one, grid):
                t = totals[g]
                t[0] += s["sent"]
                t[1] += s["found"]
                t[2] += s["false"]
                t[3] += s["repaired"]
    rows = sorted(grid, key=lambda g: -(totals[g][1] - 10 * totals[g][2]))
    print("rates %s: correction threshold confirm accept_weak | sent found false repaired" % rates)
    for g in rows:
        sent, found, false, repaired = totals[g]
        print("%d %.0f %d %d | %d %d (%.1f%%) %d %d" % (g + (sent, found, 100.0 * found / sent, false, repaired)))


if __name__ == "__main__":
    main()
