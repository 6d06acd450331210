"""The trevanix command against a hostile environment, beyond the decode
tests' own cases: output to a full disk, a reader that closes its pipe with
SIGPIPE ignored as well as at its default, input pipes cut mid-sample by a
writer that dies, and servers hammered by clients that connect and vanish
by the hundred or flood them with bytes while one faithful reader must
still get every frame. Every wait is bounded; the network is 127.0.0.1."""

import os
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tool_decode"))
from decode_support import TREVANIX, DecodeTestCase, json_lines, parse_beast, run, scene  # noqa: E402

FORMATS = ["avr", "avr-mlat", "json", "beast"]


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


class OutputTest(DecodeTestCase):
    def test_full_disk_on_output_fails_with_a_message(self):
        samples, _ = scene(12)
        for fmt in FORMATS:
            with open("/dev/full", "wb") as full:
                p = subprocess.run([TREVANIX, "decode", "--rate", "12", "--format", fmt, samples],
                                   stdout=full, stderr=subprocess.PIPE, timeout=60)
            self.assertGreater(p.returncode, 0, fmt)  # an error status, not a signal
            self.assertIn(b"No space left on device", p.stderr, fmt)
        with open("/dev/full", "wb") as full:
            p = subprocess.run([TREVANIX, "synth", "--rate", "12", "--seconds", "1", "-o", "-"],
                               stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertGreater(p.returncode, 0)
        self.assertIn(b"No space left on device", p.stderr)
        p = subprocess.run([TREVANIX, "synth", "--rate", "12", "--seconds", "1", "-o", "/dev/full"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertGreater(p.returncode, 0)
        self.assertIn(b"No space left on device", p.stderr)

    def test_reader_closing_its_pipe_ends_quietly_whatever_the_sigpipe_disposition(self):
        samples, _ = scene(24)
        for ignored in (False, True):
            for command in (["decode", "--rate", "24", "--format", "json", samples],
                            ["synth", "--rate", "24", "--seconds", "2", "-o", "-"]):
                p = subprocess.Popen([TREVANIX] + command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     restore_signals=not ignored, preexec_fn=ignore_sigpipe if ignored else None)
                try:
                    self.assertEqual(len(p.stdout.read(10)), 10)
                    p.stdout.close()
                    err = p.stderr.read()
                    p.wait(timeout=60)
                finally:
                    p.kill()
                    p.wait()
                    p.stderr.close()
                what = "%s, SIGPIPE %s" % (command[0], "ignored" if ignored else "default")
                # Either the quiet end the tool chooses, or death by the
                # signal itself; never an error report or a hang.
                self.assertIn(p.returncode, (0, -signal.SIGPIPE), what)
                if ignored:
                    self.assertEqual(p.returncode, 0, what)
                self.assertNotIn(b"error", err.lower(), what)


class TruncatedInputTest(DecodeTestCase):
    def test_writer_dying_mid_sample_gives_the_frames_of_what_arrived(self):
        samples, _ = scene(12, aircraft=20, seed=5)
        with open(samples, "rb") as f:
            data = f.read()
        cut = (len(data) // 3) | 1  # an odd number of bytes: half a sample at the end
        prefix = os.path.join(os.path.dirname(samples), "prefix-%d.bin" % cut)
        with open(prefix, "wb") as f:
            f.write(data[:cut - 1])
        whole = self.decode(["--rate", "12", "--format", "json", prefix])
        self.assertEqual(whole.returncode, 0)

        p = subprocess.Popen([TREVANIX, "decode", "--rate", "12", "--format", "json", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = {}
        threading.Thread(target=lambda: out.setdefault("stdout", p.stdout.read()), daemon=True).start()
        threading.Thread(target=lambda: out.setdefault("stderr", p.stderr.read()), daemon=True).start()
        try:
            # The writer sends ragged pieces, then is gone without a word.
            pos, k, sizes = 0, 0, (1, 3, 4095, 65537)
            while pos < cut:
                n = min(sizes[k % len(sizes)], cut - pos)
                p.stdin.write(data[pos:pos + n])
                p.stdin.flush()
                pos, k = pos + n, k + 1
            p.stdin.close()
            p.wait(timeout=60)
        finally:
            p.kill()
            p.wait()
        deadline = time.monotonic() + 10
        while len(out) < 2 and time.monotonic() < deadline:
            time.sleep(0.01)
        err = out.get("stderr", b"")
        # Decoded as far as it goes; the lost half sample is warned about.
        self.assertEqual(p.returncode, 0, err)
        self.assertIn(b"half a sample", err)
        self.assertEqual(json_lines(out.get("stdout", b"")), json_lines(whole.stdout))

    def test_writer_killed_mid_stream(self):
        samples, _ = scene(20, aircraft=20, seed=6)
        # A live source: the scene over and over in odd-sized pieces, until
        # it is killed in the middle of a piece.
        source = ("import sys, time\n"
                  "data = open(sys.argv[1], 'rb').read()\n"
                  "while True:\n"
                  "    for i in range(0, len(data), 99999):\n"
                  "        sys.stdout.buffer.write(data[i:i + 99999]); sys.stdout.buffer.flush(); time.sleep(0.002)\n")
        writer = subprocess.Popen([sys.executable, "-c", source, samples], stdout=subprocess.PIPE)
        p = subprocess.Popen([TREVANIX, "decode", "--rate", "20", "--format", "json", "-"],
                             stdin=writer.stdout, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        writer.stdout.close()
        try:
            time.sleep(1.0)
            writer.kill()
            out, err = p.communicate(timeout=60)
        finally:
            writer.kill()
            writer.wait()
            p.kill()
            p.wait()
        # Cut between samples or inside one: a normal end (the half sample
        # warned about).
        self.assertEqual(p.returncode, 0, err)
        self.assertGreater(len(json_lines(out)), 0)


class Faithful(threading.Thread):
    """Reads a socket to its end, within a bound."""

    def __init__(self, sock, seconds=90):
        super().__init__(daemon=True)
        self.sock, self.seconds, self.data, self.eof = sock, seconds, bytearray(), False
        self.start()

    def run(self):
        deadline = time.monotonic() + self.seconds
        self.sock.settimeout(0.1)
        try:
            while time.monotonic() < deadline:
                try:
                    chunk = self.sock.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    self.eof = True
                    return
                self.data += chunk
        finally:
            self.sock.close()


def wait_for_port(proc, label, seconds=20):
    deadline = time.monotonic() + seconds
    text = b""
    while time.monotonic() < deadline:
        line = proc.stderr.readline()
        if not line:
            break
        text += line
        if (b"serving %s on 127.0.0.1:" % label) in line:
            return int(line.rsplit(b":", 1)[1].split()[0]), text
    raise AssertionError("no %s port announced; stderr: %r" % (label, text))


class ServerAbuseTest(DecodeTestCase):
    def serve(self, abuse):
        """Decodes a scene while `abuse(port, stop)` runs against the Beast
        server; returns (json frames, faithful reader's bytes, stderr)."""
        samples, _ = scene(12, aircraft=50, seed=9)
        with open(samples, "rb") as f:
            data = f.read()
        p = subprocess.Popen([TREVANIX, "decode", "--rate", "12", "--format", "json", "--beast-listen",
                              "127.0.0.1:0", "--max-clients", "1000", "--linger", "10", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err_tail = {}, {}
        stop = threading.Event()
        try:
            port, err_head = wait_for_port(p, b"Beast")
            readers = [threading.Thread(target=lambda: out.setdefault("stdout", p.stdout.read()), daemon=True),
                       threading.Thread(target=lambda: err_tail.setdefault("stderr", p.stderr.read()), daemon=True)]
            for r in readers:
                r.start()
            faithful = Faithful(socket.create_connection(("127.0.0.1", port), timeout=10))
            abuser = threading.Thread(target=abuse, args=(port, stop), daemon=True)
            abuser.start()
            chunk = 1 << 19
            for _ in range(3):
                for i in range(0, len(data), chunk):
                    p.stdin.write(data[i:i + chunk])
                    p.stdin.flush()
                    time.sleep(0.005)
            stop.set()
            abuser.join(timeout=30)
            p.stdin.close()
            p.wait(timeout=120)
            faithful.join(timeout=60)
            # The readers may still be handing over what they read at exit.
            for r in readers:
                r.join(timeout=60)
        finally:
            stop.set()
            p.kill()
            p.wait()
        self.assertEqual(p.returncode, 0)
        self.assertTrue(faithful.eof)
        return json_lines(out.get("stdout", b"")), bytes(faithful.data), err_head + err_tail.get("stderr", b"")

    def check_faithful(self, frames, beast):
        records, _ = parse_beast(beast)
        self.assertGreater(len(frames), 100)
        self.assertEqual([r[3].hex() for r in records], [f["hex"].lower() for f in frames])

    def test_hundreds_of_clients_that_connect_and_vanish(self):
        def churn(port, stop):
            n = 0
            while not stop.is_set() and n < 600:
                s = socket.socket()
                s.settimeout(5)
                try:
                    s.connect(("127.0.0.1", port))
                    if n % 3 == 0:  # gone with a reset
                        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                    elif n % 3 == 1:  # says something first, reads nothing
                        s.send(b"\x1a1" + bytes(20))
                    s.close()
                except OSError:
                    s.close()
                n += 1

        frames, beast, err = self.serve(churn)
        self.check_faithful(frames, beast)

    def test_clients_flooding_the_server(self):
        def flood(port, stop):
            socks = [socket.create_connection(("127.0.0.1", port), timeout=10) for _ in range(4)]
            junk = os.urandom(1 << 16)
            sent = 0
            try:
                for s in socks:
                    s.setblocking(False)
                while not stop.is_set() and sent < (1 << 30):
                    for s in socks:
                        try:
                            sent += s.send(junk)
                        except (BlockingIOError, OSError):
                            pass
                    time.sleep(0.0005)
            finally:
                for s in socks:
                    s.close()

        frames, beast, err = self.serve(flood)
        self.check_faithful(frames, beast)


if __name__ == "__main__":
    unittest.main()
