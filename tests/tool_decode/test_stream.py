"""Reading as the input arrives: block boundaries change nothing (repeats
that straddle one are merged), a pipe is decoded as it flows, the end of
input is flushed, and the run ends cleanly on a closed output or Ctrl-C."""

import os
import select
import signal
import subprocess
import time
import unittest

from decode_support import CHIP_SAMPLES, SCRATCH, TREVANIX, DecodeTestCase, json_lines, scene


def read_line_within(stream, seconds):
    """One line from a pipe, or None when nothing came in time."""
    ready, _, _ = select.select([stream], [], [], seconds)
    return stream.readline() if ready else None


class BlockBoundaryTest(DecodeTestCase):
    def test_boundaries_at_every_offset_around_frames_change_nothing(self):
        # A boundary placed at a frame's delivered timestamp splits its
        # neighbouring candidates over two calls; the output must not change.
        for rate in (12, 24):
            samples, truth = scene(rate)
            S = CHIP_SAMPLES[rate]
            ref = self.decode(["--rate", str(rate), "--format", "json", "--block", "1048576", samples])
            self.assertEqual(ref.returncode, 0)
            frames = json_lines(ref.stdout)
            self.assertGreater(len(frames), 50)
            picked = [f for f in frames if f["timestamp"] >= 240 * 12][:3]
            for f in picked:
                for delta in range(-2 * S, 2 * S + 1, max(1, S // 3)):
                    block = f["timestamp"] + delta
                    with self.subTest(rate=rate, block=block):
                        r = self.decode(["--rate", str(rate), "--format", "json", "--block", str(block), samples])
                        self.assertEqual(r.returncode, 0)
                        self.assertEqual(json_lines(r.stdout), frames)


class EndOfInputTest(DecodeTestCase):
    def test_a_frame_ending_with_the_input_is_delivered(self):
        for rate in (12, 20, 24):
            samples, truth = scene(rate)
            S = CHIP_SAMPLES[rate]
            full = json_lines(self.decode(["--rate", str(rate), "--format", "json", samples]).stdout)
            last = full[len(full) // 2]
            cut = os.path.join(SCRATCH, "cut-%d.bin" % rate)
            with open(samples, "rb") as src, open(cut, "wb") as dst:
                dst.write(src.read(2 * (last["timestamp"] + 1)))
            with self.subTest(rate=rate):
                r = self.decode(["--rate", str(rate), "--format", "json", cut])
                got = json_lines(r.stdout)
                self.assertEqual(got, [f for f in full if f["timestamp"] <= last["timestamp"]])
                self.assertIn(b"%d samples" % (last["timestamp"] + 1), r.stderr)


class PipeTest(DecodeTestCase):
    def test_a_pipe_is_decoded_as_it_flows(self):
        samples, _ = scene(12)
        with open(samples, "rb") as f:
            data = f.read()
        ref = self.decode(["--rate", "12", "--format", "json", samples])
        p = subprocess.Popen([TREVANIX, "decode", "--rate", "12", "--format", "json", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            half = len(data) // 2 & ~1
            # Odd-sized writes: samples split between reads must be joined.
            for i in range(0, half, 65537):
                p.stdin.write(data[i:min(i + 65537, half)])
            p.stdin.flush()
            first = read_line_within(p.stdout, 20)
            self.assertIsNotNone(first, "nothing decoded while the pipe stayed open")
            p.stdin.write(data[half:])
            p.stdin.close()
            rest = p.stdout.read()
            p.wait(timeout=60)
        finally:
            p.kill()
            p.wait()
        self.assertEqual(p.returncode, 0)
        self.assertEqual(json_lines(first + rest), json_lines(ref.stdout))

    def test_ctrl_c_prints_the_summary(self):
        samples, _ = scene(12)
        with open(samples, "rb") as f:
            data = f.read()
        p = subprocess.Popen([TREVANIX, "decode", "--rate", "12", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            p.stdin.write(data)
            p.stdin.flush()
            self.assertIsNotNone(read_line_within(p.stdout, 20))
            p.send_signal(signal.SIGINT)
            _, err = p.communicate(timeout=30)
        finally:
            p.kill()
            p.wait()
        self.assertEqual(p.returncode, 130)
        self.assertIn(b"(interrupted)", err)
        self.assertIn(b"frames:", err)

    def test_closed_output_ends_quietly(self):
        samples, _ = scene(24)
        with open(samples, "rb") as f:
            data = f.read()
        half = len(data) // 2 & ~1
        p = subprocess.Popen([TREVANIX, "decode", "--rate", "24", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            p.stdin.write(data[:half])
            p.stdin.flush()
            self.assertIsNotNone(read_line_within(p.stdout, 20))
            p.stdout.close()  # the reader goes away; the frames of the rest have nowhere to go
            try:
                p.stdin.write(data[half:])
                p.stdin.close()
            except BrokenPipeError:
                pass  # it may already have stopped reading
            err = p.stderr.read()
            p.wait(timeout=60)
        finally:
            p.kill()
            p.wait()
            p.stderr.close()
        self.assertEqual(p.returncode, 0)
        self.assertEqual(err, b"")


class ProgressTest(DecodeTestCase):
    def test_progress_on_a_terminal_and_not_elsewhere(self):
        # A live pipe fed over about 1.5 s, standard error on a terminal: the
        # bar appears once the run has taken a second, and is cleared before
        # the summary. Piped elsewhere (every other test) it never shows.
        import pty
        samples, _ = scene(12)
        with open(samples, "rb") as f:
            data = f.read()
        master, slave = pty.openpty()
        p = subprocess.Popen([TREVANIX, "decode", "--rate", "12", "--format", "none", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        seen = bytearray()
        try:
            step = len(data) // 30 & ~1
            for i in range(0, len(data), step):
                p.stdin.write(data[i:i + step])
                p.stdin.flush()
                time.sleep(0.05)
            p.stdin.close()
            p.wait(timeout=60)
            while True:
                ready, _, _ = select.select([master], [], [], 1.0)
                if not ready:
                    break
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            p.kill()
            p.wait()
            os.close(master)
        self.assertEqual(p.returncode, 0)
        self.assertRegex(bytes(seen), rb"\r[0-9.]+ s of signal +[0-9.]+x real time +[0-9]+ frames")
        self.assertRegex(bytes(seen), rb"\r\x1b\[Ktrevanix decode: 12000000 samples")


class RateWarningTest(DecodeTestCase):
    def test_wrong_rate_names_the_likely_one(self):
        # A second, and a tenth of one: a short capture is judged at its end.
        for seconds in (1, 0.1):
            samples, _ = scene(12, seconds=seconds, aircraft=30)
            with self.subTest(seconds=seconds):
                r = self.decode(["--rate", "24", samples])
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout, b"")
                self.assertIn(b"rate is probably wrong (try --rate 12)", r.stderr)

    def test_no_warning_for_the_right_rate_or_plain_noise(self):
        samples, _ = scene(24)
        short, _ = scene(24, seconds=0.05)
        noise, _ = scene(24, aircraft=0, extra=("--modeac-rate", "0"))
        for path in (samples, short, noise):
            with self.subTest(path=path):
                r = self.decode(["--rate", "24", path])
                self.assertEqual(r.returncode, 0)
                self.assertNotIn(b"warning", r.stderr)


if __name__ == "__main__":
    unittest.main()
