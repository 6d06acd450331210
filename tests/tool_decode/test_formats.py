"""Each output format at each rate, through the real binary, on a rendered
scene: the formats agree with each other and with what was sent."""

import math
import unittest

from decode_support import (CHIP_SAMPLES, DecodeTestCase, json_lines, mlat_ticks, parse_beast, run, scene,
                            signal_bytes_agree)

RATES = (12, 20, 24)


class FormatsTest(DecodeTestCase):
    @classmethod
    def setUpClass(cls):
        cls.decoded = {}
        for rate in RATES:
            samples, truth = scene(rate)
            outs = {fmt: run(["decode", "--rate", str(rate), "--format", fmt, samples])
                    for fmt in ("json", "avr", "avr-mlat", "beast")}
            cls.decoded[rate] = (truth, outs)

    def test_every_format_exits_cleanly_with_a_summary(self):
        for rate in RATES:
            for fmt, r in self.decoded[rate][1].items():
                with self.subTest(rate=rate, format=fmt):
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertIn(b"s of signal at %d MS/s" % rate, r.stderr)

    def test_json_fields_and_mappings(self):
        for rate in RATES:
            truth, outs = self.decoded[rate]
            S = CHIP_SAMPLES[rate]
            frames = json_lines(outs["json"].stdout)
            with self.subTest(rate=rate):
                self.assertGreater(len(frames), 50)
                for f in frames:
                    self.assertEqual(set(f), {"timestamp", "seconds", "df", "address", "level", "level_dbfs", "rssi",
                                              "hex"})
                    self.assertRegex(f["address"], r"^[0-9A-F]{6}$")
                    self.assertRegex(f["hex"], r"^([0-9A-F]{14}|[0-9A-F]{28})$")
                    self.assertEqual(f["df"], int(f["hex"][:2], 16) >> 3)
                    self.assertAlmostEqual(f["level_dbfs"], 20 * math.log10(f["level"] / 65535), delta=0.006)
                    self.assertAlmostEqual(f["seconds"], f["timestamp"] / (2e6 * S), delta=1e-6)
                stamps = [f["timestamp"] for f in frames]
                self.assertEqual(stamps, sorted(stamps))

    def test_frames_are_what_was_sent(self):
        # A clean scene: every delivered frame was sent, and all frames of a
        # comfortable level are found, at the timestamp the truth expects.
        for rate in RATES:
            truth, outs = self.decoded[rate]
            frames = json_lines(outs["json"].stdout)
            sent = {}
            for t in truth:
                sent.setdefault(t["hex"], []).append(t)
            with self.subTest(rate=rate):
                for f in frames:
                    self.assertIn(f["hex"], sent, "false frame %s" % f["hex"])
                found = {(f["hex"], f["timestamp"]) for f in frames}
                strong = [t for t in truth if t["level_dbfs"] > -25 and not t.get("overlap")]
                missed = [t for t in strong
                          if not any((t["hex"], t["timestamp"] + d) in found for d in range(-3, 4))]
                self.assertEqual(missed, [])

    def test_avr_lines_match_json(self):
        for rate in RATES:
            _, outs = self.decoded[rate]
            frames = json_lines(outs["json"].stdout)
            with self.subTest(rate=rate):
                self.assertEqual(outs["avr"].stdout.decode().splitlines(), ["*%s;" % f["hex"] for f in frames])

    def test_avr_mlat_timestamps_are_exact(self):
        for rate in RATES:
            _, outs = self.decoded[rate]
            S = CHIP_SAMPLES[rate]
            frames = json_lines(outs["json"].stdout)
            with self.subTest(rate=rate):
                expected = ["@%012X%s;" % (mlat_ticks(f["timestamp"], S), f["hex"]) for f in frames]
                self.assertEqual(outs["avr-mlat"].stdout.decode().splitlines(), expected)

    def test_beast_round_trips(self):
        escapes_seen = 0
        for rate in RATES:
            _, outs = self.decoded[rate]
            S = CHIP_SAMPLES[rate]
            frames = json_lines(outs["json"].stdout)
            records, escapes = parse_beast(outs["beast"].stdout)
            escapes_seen += escapes
            with self.subTest(rate=rate):
                expected = [("2" if len(f["hex"]) == 14 else "3", mlat_ticks(f["timestamp"], S),
                             bytes.fromhex(f["hex"])) for f in frames]
                self.assertEqual(signal_bytes_agree(self, records, frames), expected)
        # The scenes hold 0x1a in frames, timestamps or signal bytes: the
        # escape was exercised, not just the plain path.
        self.assertGreater(escapes_seen, 0)


if __name__ == "__main__":
    unittest.main()
