#!/usr/bin/python3
"""Found, missed and false frames of `trevanix decode` on synth scenes, for a
grid of decoder settings: how the defaults of --correction, --threshold,
--confirm and --accept-weak were chosen.

usage: measure_settings.py TREVANIX [--rate 20] [--seconds 10] [--work DIR]

Prints a Markdown table per scene."""

import argparse
import json
import os
import subprocess
import tempfile
import time

SCENES = {
    # A busy sky: weak and strong aircraft, some damaged frames, Mode A/C.
    "traffic": ["--aircraft", "60", "--min-dbfs", "-42", "--max-dbfs", "-6", "--error-rate", "0.1",
                "--replies-rate", "1", "--allcall-rate", "1", "--modeac-rate", "300", "--seed", "21"],
    # Nothing but strong noise and Mode A/C: every delivered frame is false.
    "no Mode S": ["--aircraft", "0", "--noise-dbfs", "-25", "--modeac-rate", "3000", "--min-dbfs", "-30",
                  "--max-dbfs", "-3", "--seed", "22"],
}

# Each row changes one setting of this base (decode's defaults).
DEFAULTS = {"--correction": "2", "--threshold": "7", "--confirm": "2"}

SETTINGS = (
    [{"--correction": c} for c in ("0", "1", "2")]
    + [{"--threshold": t} for t in ("2", "3", "4", "5", "6", "7", "8", "9", "10", "12")]
    + [{"--confirm": c} for c in ("0", "1", "2", "3", "4", "8")]
    + [{"--accept-weak": None}, {"--confirm": "3", "--accept-weak": None}, {"--threshold": "10", "--confirm": "4"}]
)


def describe(setting):
    merged = dict(DEFAULTS)
    merged.update(setting)
    return " ".join(k if v is None else "%s %s" % (k, v) for k, v in merged.items())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("trevanix")
    ap.add_argument("--rate", default="20")
    ap.add_argument("--seconds", default="10")
    ap.add_argument("--work")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(dir=args.work) as work:
        for name, scene_args in SCENES.items():
            samples = os.path.join(work, "scene.bin")
            truth = os.path.join(work, "truth.jsonl")
            subprocess.run([args.trevanix, "synth", "--rate", args.rate, "--seconds", args.seconds, *scene_args,
                            "-o", samples, "--truth", truth], check=True, stderr=subprocess.DEVNULL)
            print("\n### %s: `synth --rate %s --seconds %s %s`\n" % (name, args.rate, args.seconds,
                                                                     " ".join(scene_args)))
            print("| decode settings | sent | found | missed | false (errors as sent) | repaired | clean found "
                  "| found below -33 dBFS | decode s |")
            print("|---|---|---|---|---|---|---|---|---|")
            seen = set()
            for setting in SETTINGS:
                label = describe(setting)
                if label in seen:
                    continue
                seen.add(label)
                options = []
                for k, v in {**DEFAULTS, **setting}.items():
                    options += [k] if v is None else [k, v]
                decode = os.path.join(work, "decode.jsonl")
                started = time.monotonic()
                with open(decode, "wb") as out:
                    subprocess.run([args.trevanix, "decode", "--rate", args.rate, "--format", "json", "--quiet",
                                    *options, samples], stdout=out, stderr=subprocess.DEVNULL, check=True)
                elapsed = time.monotonic() - started
                r = json.loads(subprocess.run([args.trevanix, "score", "--truth", truth, decode, "--json"],
                                              capture_output=True, check=True).stdout)
                weak = [b for b in r["by_band"] if b["to"] is not None and b["to"] <= -33]
                weak_sent = sum(b["sent"] for b in weak)
                weak_found = sum(b["found"] for b in weak)
                print("| %s | %d | %d | %d | %d (%d) | %d | %d/%d | %s | %.2f |" % (
                    label, r["sent"], r["found"], r["missed"], r["false"], r["false_as_sent"], r["repaired"],
                    r["clean_found"], r["clean_sent"], "%d/%d" % (weak_found, weak_sent) if weak_sent else "-",
                    elapsed))


if __name__ == "__main__":
    main()
