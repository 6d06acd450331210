"""What must never hold the decode command's loop, nor lose a reader its
frames: a reader of standard error that never reads while clients are
refused by the thousand, a client that half-closes its socket, and a
feeder that accepts the push link and never reads (the kernel must hold no
more for it than the documented cap). Every wait is bounded; the network is
127.0.0.1."""

import os
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tool_decode"))
from decode_support import TREVANIX, DecodeTestCase, beast_frames, json_lines, parse_beast, scene  # noqa: E402
from test_robustness import Faithful, wait_for_port  # noqa: E402


def start_decode(extra):
    return subprocess.Popen([TREVANIX, "decode", "--rate", "12", "--format", "json", "--quiet", "--linger", "10"]
                            + extra + ["-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def collect(stream, into, key):
    t = threading.Thread(target=lambda: into.setdefault(key, stream.read()), daemon=True)
    t.start()
    return t


def feed(p, data, repeats=1, chunk=1 << 18, pause=0.005):
    for _ in range(repeats):
        for i in range(0, len(data), chunk):
            p.stdin.write(data[i:i + chunk])
            p.stdin.flush()
            time.sleep(pause)


def connect_and_close(port, stop, count):
    """Opens and closes connections until `stop`, counting those made."""
    while not stop.is_set():
        s = socket.socket()
        s.settimeout(0.5)
        try:
            s.connect(("127.0.0.1", port))
            count[0] += 1
        except OSError:
            pass
        s.close()


def records_of(data):
    records, _ = parse_beast(bytes(data), strict=False)
    return beast_frames(records)


class LoopStallTest(DecodeTestCase):
    def test_unread_standard_error_and_a_flood_of_refusals_stall_no_client(self):
        samples, _ = scene(12, aircraft=50, seed=9)
        with open(samples, "rb") as f:
            data = f.read()
        repeats = 3
        # One client allowed: every other connection is refused with a message.
        p = start_decode(["--beast-listen", "127.0.0.1:0", "--max-clients", "1"])
        out, stop = {}, threading.Event()
        try:
            port, _ = wait_for_port(p, b"Beast")  # standard error is never read again
            stdout = collect(p.stdout, out, "stdout")
            faithful = Faithful(socket.create_connection(("127.0.0.1", port), timeout=10))
            time.sleep(0.2)

            refusals = [0]
            churner = threading.Thread(target=connect_and_close, args=(port, stop, refusals), daemon=True)
            churner.start()
            deadline = time.monotonic() + 15
            while refusals[0] < 2000 and time.monotonic() < deadline:  # far more lines than a pipe holds
                time.sleep(0.05)
            feeder = threading.Thread(target=feed, args=(p, data, repeats), daemon=True)
            feeder.start()  # a stalled loop would stop taking input too
            # Every block written so far reaches the client while the flood
            # goes on: all but the last call's frames (held back a call).
            whole = json_lines(self.decode(["--rate", "12", "--format", "json", samples]).stdout)
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and len(records_of(faithful.data)) < repeats * len(whole) - 20:
                time.sleep(0.05)
            got_during_flood = len(records_of(faithful.data))
            self.assertGreaterEqual(got_during_flood, repeats * len(whole) - 20, "the client stalled")
            feeder.join(timeout=10)
            stop.set()
            churner.join(timeout=30)
            p.stdin.close()
            p.wait(timeout=60)
            stdout.join(timeout=30)
            faithful.join(timeout=30)
        finally:
            stop.set()
            p.kill()
            p.wait()
        self.assertEqual(p.returncode, 0)
        frames = json_lines(out.get("stdout", b""))
        self.assertEqual([r[2].hex() for r in records_of(faithful.data)], [f["hex"].lower() for f in frames])

    def test_a_client_that_half_closes_gets_every_frame(self):
        samples, _ = scene(12, aircraft=20, seed=4)
        with open(samples, "rb") as f:
            data = f.read()
        p = start_decode(["--beast-listen", "127.0.0.1:0", "--avr-listen", "127.0.0.1:0"])
        out = {}
        try:
            beast_port, err = wait_for_port(p, b"Beast")
            avr_port = int(p.stderr.readline().rsplit(b":", 1)[1].split()[0])
            pipes = [collect(p.stdout, out, "stdout"), collect(p.stderr, out, "stderr")]
            readers = []
            for port in (beast_port, avr_port):
                s = socket.create_connection(("127.0.0.1", port), timeout=10)
                s.sendall(b"hello\n")
                s.shutdown(socket.SHUT_WR)  # nothing more to say; still reading
                readers.append(Faithful(s))
            time.sleep(0.3)
            feed(p, data)
            p.stdin.close()
            p.wait(timeout=60)
            for t in readers + pipes:
                t.join(timeout=30)
        finally:
            p.kill()
            p.wait()
        self.assertEqual(p.returncode, 0)
        frames = json_lines(out.get("stdout", b""))
        self.assertGreater(len(frames), 100)
        beast, avr = readers
        self.assertEqual([r[2].hex() for r in records_of(beast.data)], [f["hex"].lower() for f in frames])
        self.assertEqual(avr.data.decode().splitlines(), ["*%s;" % f["hex"] for f in frames])

    def test_a_feeder_that_never_reads_holds_no_more_than_the_cap(self):
        samples, _ = scene(12, aircraft=200, seed=7)
        with open(samples, "rb") as f:
            data = f.read()
        backlog = 64 * 1024
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # the feeder's side holds little
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        port = listener.getsockname()[1]
        accepted, stop = [], threading.Event()

        def accept_all():
            listener.settimeout(0.1)
            while not stop.is_set():
                try:
                    accepted.append(listener.accept()[0])
                except socket.timeout:
                    pass

        acceptor = threading.Thread(target=accept_all, daemon=True)
        acceptor.start()
        p = start_decode(["--beast-connect", "127.0.0.1:%d" % port, "--client-backlog", str(backlog),
                          "--beast-heartbeat", "0", "--linger", "0"])
        out = {}
        try:
            pipes = [collect(p.stdout, out, "stdout"), collect(p.stderr, out, "stderr")]
            feed(p, data, repeats=6)
            p.stdin.close()
            p.wait(timeout=60)
            for t in pipes:
                t.join(timeout=30)
            stop.set()
            acceptor.join(timeout=10)
            # Only now read what each link left in the kernel.
            held = []
            for s in accepted:
                s.settimeout(10)
                n = 0
                while True:
                    chunk = s.recv(1 << 16)
                    if not chunk:
                        break
                    n += len(chunk)
                held.append(n)
                s.close()
        finally:
            stop.set()
            p.kill()
            p.wait()
            listener.close()
        self.assertEqual(p.returncode, 0, out.get("stderr"))
        total = 22 * len(json_lines(out.get("stdout", b"")))
        self.assertGreater(total, 2 * backlog)  # more than one link may hold
        # A quarter of the backlog asked for; the kernel doubles it for its
        # own accounting, and the feeder's side holds a few KiB.
        print("bytes each link left in the kernel:", held, "of", total, file=sys.stderr)
        for n in held:
            self.assertLessEqual(n, backlog // 2 + 16 * 1024, held)
        self.assertGreater(len(held), 1, out.get("stderr"))  # dropped as too slow, and back


if __name__ == "__main__":
    unittest.main()
