"""The Beast and AVR servers and the push link, on 127.0.0.1 with ephemeral
ports: many readers get every frame, a reader that stalls is dropped while
decoding goes on, clients that send garbage or vanish harm no one, clients
over the cap are refused cleanly, and the push link reconnects. Every wait
is bounded."""

import re
import socket
import subprocess
import threading
import time
import unittest

from decode_support import (CHIP_SAMPLES, TREVANIX, DecodeTestCase, beast_frames, json_lines, mlat_ticks,
                            parse_beast, scene)

S12 = CHIP_SAMPLES[12]


class StderrWatcher:
    """Collects a process's standard error and waits for patterns in it."""

    def __init__(self, stream):
        self.text = ""
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._pump, args=(stream,), daemon=True)
        self.thread.start()

    def _pump(self, stream):
        for line in iter(stream.readline, b""):
            with self.cond:
                self.text += line.decode(errors="replace")
                self.cond.notify_all()

    def wait_for(self, pattern, seconds=20):
        deadline = time.monotonic() + seconds
        with self.cond:
            while True:
                m = re.search(pattern, self.text)
                if m:
                    return m
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no %r on stderr within %ss; got:\n%s" % (pattern, seconds, self.text))
                self.cond.wait(left)


class Reader(threading.Thread):
    """Reads a socket to its end (or for at most `seconds`)."""

    def __init__(self, sock, seconds=60, stop_after=None, send_garbage=False):
        super().__init__(daemon=True)
        self.sock, self.seconds, self.stop_after, self.send_garbage = sock, seconds, stop_after, send_garbage
        self.data = bytearray()
        self.eof = False
        self.start()

    def run(self):
        deadline = time.monotonic() + self.seconds
        self.sock.settimeout(0.05)
        junk = bytes(range(256)) * 16
        try:
            while time.monotonic() < deadline:
                if self.send_garbage:
                    try:
                        self.sock.send(junk)
                    except (BlockingIOError, socket.timeout):
                        pass
                try:
                    chunk = self.sock.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    self.eof = True
                    return
                self.data += chunk
                if self.stop_after is not None and len(self.data) >= self.stop_after:
                    return
        except OSError:
            self.eof = True
        finally:
            if self.stop_after is not None:
                # Vanish abruptly: a reset, not a clean close.
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            self.sock.close()


def close_process(p):
    p.kill()
    p.wait()
    for stream in (p.stdin, p.stdout, p.stderr):
        try:
            stream.close()
        except (OSError, ValueError):
            pass


def connect(port, rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    return s


def expected_beast(frames):
    return [("2" if len(f["hex"]) == 14 else "3", mlat_ticks(f["timestamp"], S12), bytes.fromhex(f["hex"]))
            for f in frames]


class ServerTest(DecodeTestCase):
    def test_server_under_load(self):
        samples, _ = scene(12, aircraft=200, seed=7)
        with open(samples, "rb") as f:
            data = f.read()
        repeats = 4
        p = subprocess.Popen([TREVANIX, "decode", "--rate", "12", "--format", "json", "--beast-listen", "127.0.0.1:0",
                              "--avr-listen", "127.0.0.1:0", "--max-clients", "11", "--client-backlog", "16384",
                              "--linger", "10", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = {}
        reader_thread = threading.Thread(target=lambda: out.setdefault("stdout", p.stdout.read()), daemon=True)
        reader_thread.start()
        err = StderrWatcher(p.stderr)
        sockets = []
        try:
            beast_port = int(err.wait_for(r"serving Beast on 127\.0\.0\.1:(\d+)").group(1))
            avr_port = int(err.wait_for(r"serving AVR on 127\.0\.0\.1:(\d+)").group(1))
            readers = [Reader(connect(beast_port)) for _ in range(6)]
            garbage = [Reader(connect(beast_port), send_garbage=True) for _ in range(2)]
            vanish = [Reader(connect(beast_port), stop_after=1) for _ in range(2)]
            connect(beast_port).close()  # gone before a single frame
            time.sleep(0.2)  # and seen gone, so that it no longer counts against the cap
            stalled = connect(beast_port, rcvbuf=4096)
            sockets.append(stalled)
            avr_readers = [Reader(connect(avr_port)) for _ in range(2)]
            time.sleep(0.3)  # let the server accept the 11 before the cap is tested
            over = [connect(beast_port) for _ in range(2)]
            sockets += over
            for s in over:
                s.settimeout(10)
                self.assertEqual(s.recv(100), b"", "a client over the cap was not closed")
            err.wait_for(r"refused a Beast client.*limit of 11 clients")

            # Paced a little, like a receiver, so that readers in this busy
            # test process keep well within the bound; the stalled one cannot.
            chunk = 1 << 20
            for _ in range(repeats):
                for i in range(0, len(data), chunk):
                    p.stdin.write(data[i:i + chunk])
                    p.stdin.flush()
                    time.sleep(0.005)
            p.stdin.close()
            p.wait(timeout=120)
            reader_thread.join(timeout=30)
            for r in readers + garbage + vanish + avr_readers:
                r.join(timeout=30)
        finally:
            close_process(p)
            for s in sockets:
                s.close()

        self.assertEqual(p.returncode, 0, err.text)
        frames = json_lines(out["stdout"])
        self.assertGreater(len(frames), 1000 * repeats)
        want = expected_beast(frames)
        # Decoding went on past the stalled reader, which alone was dropped.
        self.assertEqual(len(re.findall(r"dropped Beast client", err.text)), 1, err.text)
        for r in readers + garbage:
            self.assertTrue(r.eof)
            records, _ = parse_beast(bytes(r.data))
            self.assertEqual(beast_frames(records), want)
        for r in avr_readers:
            self.assertEqual(r.data.decode().splitlines(), ["*%s;" % f["hex"] for f in frames])
        self.assertIn("frames: %d" % len(frames), err.text)


class PushTest(DecodeTestCase):
    def test_push_link_connects_late_and_reconnects(self):
        samples, _ = scene(12, aircraft=20, seed=3)
        with open(samples, "rb") as f:
            data = f.read()
        # A port that nothing listens on yet.
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()

        p = subprocess.Popen([TREVANIX, "decode", "--rate", "12", "--format", "json", "--beast-connect",
                              "127.0.0.1:%d" % port, "--linger", "10", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = {}
        reader_thread = threading.Thread(target=lambda: out.setdefault("stdout", p.stdout.read()), daemon=True)
        reader_thread.start()
        err = StderrWatcher(p.stderr)
        listener = socket.socket()
        try:
            err.wait_for(r"cannot connect to 127\.0\.0\.1:%d" % port)
            half = len(data) // 2 & ~1
            p.stdin.write(data[:half])  # decoded while the link is down: waits in the backlog
            p.stdin.flush()
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("127.0.0.1", port))
            listener.listen(4)
            listener.settimeout(20)
            first, _ = listener.accept()
            err.wait_for(r"pushing Beast frames to")
            got1 = Reader(first, stop_after=1)
            got1.join(timeout=30)
            err.wait_for(r"lost the link to 127\.0\.0\.1:%d" % port)
            p.stdin.write(data[half:])
            p.stdin.close()
            second, _ = listener.accept()
            got2 = Reader(second)
            p.wait(timeout=60)
            got2.join(timeout=30)
            reader_thread.join(timeout=30)
        finally:
            close_process(p)
            listener.close()

        self.assertEqual(p.returncode, 0, err.text)
        frames = json_lines(out["stdout"])
        want = expected_beast(frames)
        records, _ = parse_beast(bytes(got2.data))  # a new link starts on a record
        records = beast_frames(records)
        self.assertGreater(len(records), 10)
        self.assertEqual(records, want[len(want) - len(records):])
        second_half = [w for w, f in zip(want, frames) if f["timestamp"] > half // 2 + 240 * S12]
        self.assertLessEqual(len(second_half), len(records))


if __name__ == "__main__":
    unittest.main()
