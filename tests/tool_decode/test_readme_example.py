"""The README's C example, compiled as printed against the library built
here, decodes what the command decodes with its defaults: every frame the
command writes, and beyond them only repeats that the command merges across
its block boundaries."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import unittest

from decode_support import SCRATCH, DecodeTestCase, json_lines, scene

README = os.environ.get("TREVANIX_README", "")
LIBRARY = os.environ.get("TREVANIX_LIBRARY", "")
INCLUDE = os.environ.get("TREVANIX_INCLUDE", "")
# The build's own C compiler and flags (a sanitizer build's library needs
# its runtime linked in).
CC = os.environ.get("TREVANIX_CC") or "cc"
CFLAGS = shlex.split(os.environ.get("TREVANIX_CFLAGS", ""))


class ReadmeExampleTest(DecodeTestCase):
    def test_example_decodes_what_the_command_decodes(self):
        with open(README) as f:
            text = f.read()
        blocks = re.findall(r"```c\n(.*?)```", text, re.S)
        self.assertEqual(len(blocks), 1)
        source = os.path.join(SCRATCH, "readme_example.c")
        program = os.path.join(SCRATCH, "readme_example")
        with open(source, "w") as f:
            f.write(blocks[0])
        cc = subprocess.run([CC, "-std=c99", "-Wall", "-Wextra", "-Werror"] + CFLAGS + [source, "-I", INCLUDE, LIBRARY,
                             "-Wl,-rpath," + os.path.dirname(LIBRARY), "-o", program],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(cc.returncode, 0, cc.stdout.decode())

        samples, _ = scene(20, seconds=2, aircraft=40, seed=9, extra=["--min-dbfs", "-42"])
        with open(samples, "rb") as f:
            run = subprocess.run([program], stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        example = set()
        for line in run.stdout.decode().splitlines():
            m = re.match(r"^[0-9A-F]{6} level +\d+ at (\d+): (.*)$", line)
            self.assertTrue(m, line)
            example.add((int(m.group(1)), m.group(2).replace(" ", "")))
        command = {(f["timestamp"], f["hex"]) for f in
                   json_lines(self.decode(["--rate", "20", "--format", "json", samples]).stdout)}
        self.assertGreater(len(command), 500)
        self.assertEqual(command - example, set())
        extra = example - command
        self.assertLessEqual(len(extra), len(command) // 100)
        for t, hex_ in extra:  # a repeat, within a chip of a frame the command kept
            self.assertTrue(any(abs(t - u) <= 10 for u, h in command if h == hex_), (t, hex_))


if __name__ == "__main__":
    if not shutil.which(CC) or not os.path.exists(LIBRARY):
        print("no C compiler or library: skipped")
        sys.exit(77)
    unittest.main()
