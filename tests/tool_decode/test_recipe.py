"""The README's recipe, run as printed: the tracker (Debian's
dump1090-mutability) taking Beast, and a receiver piped into trevanix
decode pushing to it. A rendered scene stands in for the receiver and free
ports for the recipe's fixed ones. The tracker must print every frame with
the decoder's multilateration timestamps (its avr-mlat lines). Skipped
(status 77) when the package is not installed."""

import os
import re
import shlex
import subprocess
import sys
import time
import unittest

from decode_support import TREVANIX, DecodeTestCase, scene
from test_dump1090 import DUMP1090, free_ports, start_peer, stop_peer, wait_listening

README = os.environ.get("TREVANIX_README", "")


def recipe_commands():
    with open(README) as f:
        text = f.read()
    section = text[text.index("### Recipe"):]
    block = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
    return [line for line in block.splitlines() if line.strip() and not line.startswith("#")]


class RecipeTest(DecodeTestCase):
    def test_recipe_as_printed(self):
        tracker_line, decoder_line = recipe_commands()
        # The recipe's ports, each to a free one.
        fixed = sorted(set(re.findall(r"\b30\d\d\d\b", tracker_line + decoder_line)))
        mapping = dict(zip(fixed, map(str, free_ports(len(fixed)))))
        for old, new in mapping.items():
            tracker_line = re.sub(r"\b%s\b" % old, new, tracker_line)
            decoder_line = re.sub(r"\b%s\b" % old, new, decoder_line)
        tracker = shlex.split(tracker_line)
        self.assertEqual(tracker[0], "dump1090-mutability")
        tracker = [DUMP1090, "--net-bind-address", "127.0.0.1"] + tracker[1:]
        receiver, decoder = [shlex.split(part) for part in decoder_line.split("|")]
        self.assertEqual(receiver[0], "my-receiver")
        self.assertEqual(decoder[:2], ["trevanix", "decode"])
        rate = int(decoder[decoder.index("--rate") + 1])
        samples, _ = scene(rate, aircraft=20, seed=12)

        peer, lines = start_peer(tracker)
        try:
            bi = re.search(r"--net-bi-port (\d+)", tracker_line).group(1)
            self.assertTrue(wait_listening(int(bi), 15), "the tracker did not open its Beast input")
            with open(samples, "rb") as f:
                r = subprocess.run([TREVANIX] + decoder[1:] + ["--linger", "10"], stdin=f, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr)
            time.sleep(2)
        finally:
            stop_peer(peer)
        self.assertIn(b"stats:", r.stderr)  # the recipe's --stats-every reports at the end
        mlat = self.decode(["--rate", str(rate), "--format", "avr-mlat", samples]).stdout.decode().splitlines()
        self.assertGreater(len(mlat), 100)
        printed = [line.strip().upper() for line in lines if line.strip()]
        self.assertEqual(printed, mlat)
        self.assertIn(b"got %d frames over 1 connection" % len(mlat), r.stderr)


if __name__ == "__main__":
    if not os.access(DUMP1090, os.X_OK):
        print("dump1090-mutability is not installed: skipped")
        sys.exit(77)
    unittest.main()
