"""Bad usage and unreadable input get a clear message and exit status 2,
never a crash; an odd trailing byte is ignored with a warning (the rest
decoded) and an empty input gives a summary of nothing, both with status 0
so that scripts over truncated captures go on."""

import os
import unittest

from decode_support import SCRATCH, DecodeTestCase, json_lines, scene


class BadInputTest(DecodeTestCase):
    @classmethod
    def setUpClass(cls):
        cls.samples, _ = scene(24)
        cls.empty = os.path.join(SCRATCH, "empty.bin")
        open(cls.empty, "wb").close()

    def test_refused_with_status_2_and_a_message(self):
        missing = os.path.join(SCRATCH, "no-such-file.bin")
        cases = [
            ([self.samples], b"--rate is required"),
            (["--rate", "25", self.samples], b"--rate must be 12, 20 or 24"),
            (["--rate", "6", self.samples], b"--rate must be 12, 20 or 24"),
            (["--rate", "24", missing], b"cannot open"),
            (["--rate", "24", SCRATCH], b"is a directory"),
            (["--rate", "24", "/proc/self/mem"], b"cannot read"),
            (["--rate", "24", "--bogus", self.samples], b"unknown option '--bogus'"),
            (["--rate", "24", "--format", "xml", self.samples], b"unknown format 'xml'"),
            (["--rate", "24", "--format"], b"needs a value"),
            (["--rate", "24", "--timeout", "42950", self.samples], b"from 0 to 42949"),
            (["--rate", "24", "--timeout", "-1", self.samples], b"from 0 to 42949"),
            (["--rate", "24", "--correction", "3", self.samples], b"--correction"),
            (["--rate", "24", "--threshold", "nan", self.samples], b"--threshold"),
            (["--rate", "24", "--confirm", "256", self.samples], b"--confirm"),
            (["--rate", "24", "--block", "100", self.samples], b"--block"),
            (["--rate", "24", self.samples, self.samples], b"only one input file"),
            (["--rate", "24", "--beast-connect", "localhost", self.samples], b"HOST:PORT"),
            (["--rate", "24", "--beast-listen=127.0.0.1:99999", self.samples], b"port 99999 is out of range"),
            (["--rate", "24", "--beast-listen", "127.0.0.1:99999", self.samples], b"port 99999 is out of range"),
            (["--rate", "24", "--avr-listen", "70000", self.samples], b"port 70000 is out of range"),
            (["--rate", "24", "--beast-listen=host:port", self.samples], b"[ADDR:]PORT"),
            (["--rate", "24", "--beast-listen", "0", "--avr-listen", "0", "--beast-listen", "127.0.0.1:5000",
              "--avr-listen", "5000", self.samples], b"two servers cannot share 127.0.0.1:5000"),
            (["--rate", "24", "--stats-every", "0", self.samples], b"--stats-every"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.decode(args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, b"")

    @unittest.skipIf(os.geteuid() == 0, "root reads any file")
    def test_unreadable_file(self):
        path = os.path.join(SCRATCH, "unreadable.bin")
        with open(path, "wb") as f:
            f.write(b"\0\x08" * 10)
        os.chmod(path, 0)
        r = self.decode(["--rate", "24", path])
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"cannot open", r.stderr)

    def test_empty_file_is_a_summary_of_nothing(self):
        r = self.decode(["--rate", "24", self.empty])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"holds no samples", r.stderr)
        self.assertEqual(r.stdout, b"")
        self.assertIn(b"0 samples, 0.000 s of signal", r.stderr)
        self.assertIn(b"frames: 0", r.stderr)

    def test_odd_trailing_byte_is_ignored_with_a_warning(self):
        with open(self.samples, "rb") as f:
            data = f.read()
        odd = os.path.join(SCRATCH, "odd.bin")
        with open(odd, "wb") as f:
            f.write(data + b"\x07")
        ref = self.decode(["--rate", "24", "--format", "json", self.samples])
        r = self.decode(["--rate", "24", "--format", "json", odd])
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"odd last byte was ignored", r.stderr)
        self.assertIn(b"%d samples" % (len(data) // 2), r.stderr)
        self.assertEqual(json_lines(r.stdout), json_lines(ref.stdout))

    def test_empty_pipe(self):
        r = self.decode(["--rate", "12", "-"], input_bytes=b"")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"'standard input' holds no samples", r.stderr)

    def test_help(self):
        r = self.decode(["--help"])
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"--rate 12|20|24", r.stdout)


if __name__ == "__main__":
    unittest.main()
