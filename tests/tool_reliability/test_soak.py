"""The decode command at its defaults for about a minute (64 clients per
server, 4 MiB backlog each): a busy scene piped in over and over while the
Beast server is full, a flood of connections is refused, one client
stalls (it must be dropped), one reads slowly and one half-closes. A normal
client must get every frame, the slow one a true prefix of the stream, the
messages about clients must stay rate-limited, and the decoder's resident
memory must stay under its bound. Bounded: the feeding stops once 5 MiB
went out (about 45 s here) or after SOAK_SECONDS (default 90), and every
wait has a limit."""

import os
import re
import selectors
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tool_decode"))
from decode_support import TREVANIX, DecodeTestCase, beast_frames, json_lines, parse_beast, scene  # noqa: E402
from test_loop_stalls import connect_and_close  # noqa: E402
from test_robustness import Faithful, wait_for_port  # noqa: E402

SECONDS = float(os.environ.get("SOAK_SECONDS", "90"))
GOAL_BYTES = 5 << 20  # the 4 MiB backlog, what the stalled client's kernel buffers took, and a margin
# The decoder's documented bound at the defaults: the program and its
# buffers, plus one shared stream of at most the 4 MiB backlog per server.
RSS_BOUND_KIB = 32 * 1024


def rss_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        m = re.search(r"^%s:\s+(\d+) kB" % field, f.read(), re.M)
    return int(m.group(1)) if m else 0


class Idle(threading.Thread):
    """Many clients read in one thread (a select loop), to the end."""

    def __init__(self, socks):
        super().__init__(daemon=True)
        self.socks = socks
        self.start()

    def run(self):
        sel = selectors.DefaultSelector()
        for s in self.socks:
            s.setblocking(False)
            sel.register(s, selectors.EVENT_READ)
        left = len(self.socks)
        deadline = time.monotonic() + SECONDS + 60
        while left and time.monotonic() < deadline:
            for key, _ in sel.select(timeout=1):
                try:
                    data = key.fileobj.recv(1 << 16)
                except OSError:
                    data = b""
                if not data:
                    sel.unregister(key.fileobj)
                    key.fileobj.close()
                    left -= 1


class SoakTest(DecodeTestCase):
    def test_a_minute_at_the_defaults(self):
        samples, _ = scene(12, aircraft=300, seed=21)
        with open(samples, "rb") as f:
            data = f.read()
        p = subprocess.Popen([TREVANIX, "decode", "--rate", "12", "--format", "json", "--beast-listen",
                              "127.0.0.1:0", "--quiet", "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err, stop = {}, {}, threading.Event()
        peak = [0]
        try:
            port, err_head = wait_for_port(p, b"Beast")
            pipes = [threading.Thread(target=lambda: out.setdefault("stdout", p.stdout.read()), daemon=True),
                     threading.Thread(target=lambda: err.setdefault("stderr", p.stderr.read()), daemon=True)]
            for t in pipes:
                t.start()
            connect = lambda: socket.create_connection(("127.0.0.1", port), timeout=10)  # noqa: E731
            faithful = Faithful(connect(), seconds=SECONDS + 90)
            stalled = socket.socket()
            stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            stalled.connect(("127.0.0.1", port))
            slow_sock = connect()
            half = connect()
            half.shutdown(socket.SHUT_WR)
            half_reader = Faithful(half, seconds=SECONDS + 90)
            idle = Idle([connect() for _ in range(60)])  # the server is now full: 64

            slow = bytearray()

            def read_slowly():
                slow_sock.settimeout(0.5)
                while not stop.is_set():
                    try:
                        chunk = slow_sock.recv(2048)
                    except socket.timeout:
                        continue
                    except OSError:
                        return
                    if not chunk:
                        return
                    slow.extend(chunk)
                    time.sleep(0.02)

            refused = [0]
            flood = lambda: connect_and_close(port, stop, refused)  # noqa: E731

            def watch_memory():
                while not stop.is_set():
                    peak[0] = max(peak[0], rss_kib(p.pid, "VmRSS"))
                    time.sleep(0.25)

            helpers = [threading.Thread(target=f, daemon=True) for f in (read_slowly, flood, watch_memory)]
            for t in helpers:
                t.start()
            start, rounds = time.monotonic(), 0
            # Until the stream has passed the stalled client's bound well (or
            # the time is up, which fails below).
            while time.monotonic() - start < SECONDS and len(faithful.data) < GOAL_BYTES:
                for i in range(0, len(data), 1 << 20):
                    p.stdin.write(data[i:i + (1 << 20)])
                p.stdin.flush()
                rounds += 1
                time.sleep(0.02)
            peak[0] = max(peak[0], rss_kib(p.pid, "VmHWM"))
            stop.set()
            for t in helpers:
                t.join(timeout=30)
            p.stdin.close()
            p.wait(timeout=120)
            for t in pipes + [faithful, half_reader, idle]:
                t.join(timeout=60)
            stalled.close()
            slow_sock.close()
        finally:
            stop.set()
            p.kill()
            p.wait()
        text = (err_head + err.get("stderr", b"")).decode(errors="replace")
        self.assertEqual(p.returncode, 0, text[-2000:])
        frames = json_lines(out.get("stdout", b""))
        want = [f["hex"].lower() for f in frames]
        refusal_lines = len(re.findall(r"refused a Beast client", text))
        print("soak: %d rounds of the scene, %d frames, %d connections refused in %d lines, slow reader %d "
              "bytes, peak RSS %d KiB" % (rounds, len(frames), refused[0], refusal_lines, len(slow), peak[0]),
              file=sys.stderr)
        self.assertGreaterEqual(len(faithful.data), GOAL_BYTES, "too little output to pass the stalled client's bound")
        for reader in (faithful, half_reader):
            self.assertTrue(reader.eof)
            self.assertEqual([r[2].hex() for r in beast_frames(parse_beast(bytes(reader.data))[0])], want)
        got_slow = [r[2].hex() for r in beast_frames(parse_beast(bytes(slow), strict=False)[0])]
        self.assertEqual(got_slow, want[:len(got_slow)])
        self.assertIn("dropped Beast client", text)  # the stalled one
        self.assertGreater(refused[0], 1000)
        self.assertLessEqual(refusal_lines, 2 * (SECONDS + 60), "refusals are not rate-limited")
        self.assertLess(peak[0], RSS_BOUND_KIB)


if __name__ == "__main__":
    unittest.main()
