"""The signal level the command measures on the samples: a scene rendered
from -45 to -1 dBFS (synth's level is the carrier's peak relative to 2048
units) reads back within 1 dB on every clean frame, strengths more than 1 dB
apart never read the same or out of order, the Beast signal byte follows
the reading, and the noise floor reads synth's noise on the same scale
(a carrier's power: 3 dB above the noise's RMS relative to 2048 units)."""

import unittest

from decode_support import CHIP_SAMPLES, DecodeTestCase, json_lines, parse_beast, scene, signal_bytes_agree

RATES = (12, 20, 24)


def clean_matches(truth, frames, chip_samples):
    """(truth level, decoded rssi) of every decoded frame that was sent
    clean and alone."""
    sent = {}
    for t in truth:
        sent.setdefault(t["hex"], []).append(t)
    pairs = []
    for f in frames:
        for t in sent.get(f["hex"], []):
            if abs(t["timestamp"] - f["timestamp"]) <= 3 * chip_samples:
                if t["errors"] == 0 and not t["overlap"]:
                    pairs.append((t["level_dbfs"], f["rssi"]))
                break
    return pairs


class SignalLevelTest(DecodeTestCase):
    def test_rssi_reads_the_carrier_from_minus_45_to_minus_1_dbfs(self):
        for rate in RATES:
            samples, truth = scene(rate, seconds=1, aircraft=60, seed=5,
                                   extra=["--noise-dbfs", "-60", "--min-dbfs", "-45", "--max-dbfs", "-1"])
            r = self.decode(["--rate", str(rate), "--format", "json", samples])
            b = self.decode(["--rate", str(rate), "--format", "beast", "--quiet", samples])
            frames = json_lines(r.stdout)
            pairs = clean_matches(truth, frames, CHIP_SAMPLES[rate])
            with self.subTest(rate=rate):
                self.assertEqual(r.returncode, 0, r.stderr)
                # The whole range is there, weak and strong.
                self.assertGreater(len(pairs), 300)
                self.assertLess(min(t for t, _ in pairs), -42)
                self.assertGreater(max(t for t, _ in pairs), -4)
                worst = max(pairs, key=lambda p: abs(p[1] - p[0]))
                self.assertLess(abs(worst[1] - worst[0]), 1.0, worst)
                # Ordered: of two frames more than 1 dB apart, the stronger
                # reads higher.
                pairs.sort()
                j, loudest_below = 0, None
                for t, rssi in pairs:
                    while pairs[j][0] < t - 1.0:
                        loudest_below = max(loudest_below or -999, pairs[j][1])
                        j += 1
                    if loudest_below is not None:
                        self.assertGreater(rssi, loudest_below, (t, rssi))
                # The Beast byte follows the reading: sqrt(power) * 255.
                records, _ = parse_beast(b.stdout)
                signal_bytes_agree(self, records, frames)
                strongest = max(records, key=lambda rec: rec[2])[2]
                self.assertGreater(strongest, 200)  # -1 dBFS is 227, not saturated

    def test_noise_floor_reads_the_noise_on_the_carrier_scale(self):
        for noise in (-50, -40):
            samples, _ = scene(20, seconds=1, aircraft=30, seed=2, extra=["--noise-dbfs", str(noise)])
            r = self.decode(["--rate", "20", "--format", "none", samples])
            with self.subTest(noise=noise):
                self.assertEqual(r.returncode, 0, r.stderr)
                line = [x for x in r.stderr.decode().splitlines() if "noise" in x][0]
                read = float(line.rsplit("noise", 1)[1].split()[0])
                self.assertAlmostEqual(read, noise + 3.01, delta=0.5, msg=line)


if __name__ == "__main__":
    unittest.main()
