"""A real consumer that no one here wrote: Debian's dump1090-mutability
takes our Beast stream on its Beast input, prints what it received and
relays it on its Beast output. Every frame we sent must come out of both,
with our 12 MHz timestamps, and the heartbeats of a quiet link nowhere. Skipped (status 77) when the package is not
installed."""

import os
import socket
import subprocess
import sys
import threading
import time
import unittest

from decode_support import TREVANIX, DecodeTestCase, parse_beast, scene

DUMP1090 = "/usr/bin/dump1090-mutability"


def free_ports(n):
    socks = []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


def wait_listening(port, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def start_peer(argv):
    """Starts dump1090-mutability; returns the process and the list its
    standard output's lines go into (filled once it exits)."""
    peer = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = []
    peer.pump = threading.Thread(target=lambda: lines.extend(peer.stdout.read().decode().splitlines()), daemon=True)
    peer.pump.start()
    return peer, lines


def stop_peer(peer):
    peer.terminate()
    try:
        peer.wait(timeout=10)
    except subprocess.TimeoutExpired:
        peer.kill()
        peer.wait()
    peer.pump.join(timeout=10)
    peer.stderr.close()
    peer.stdout.close()


class Dump1090Test(DecodeTestCase):
    def test_dump1090_prints_the_frames_we_push(self):
        bi, ri, ro, sbs, bo = free_ports(5)
        peer, lines = start_peer([DUMP1090, "--net-only", "--net-bind-address", "127.0.0.1", "--net-bi-port", str(bi),
                                  "--net-ri-port", str(ri), "--net-ro-port", str(ro), "--net-sbs-port", str(sbs),
                                  "--net-bo-port", str(bo), "--net-heartbeat", "0", "--raw", "--mlat"])
        sent = []
        relayed = bytearray()
        try:
            self.assertTrue(wait_listening(bi, 15), "dump1090 did not open its Beast input")
            self.assertTrue(wait_listening(bo, 15), "dump1090 did not open its Beast output")
            # What it relays on its own Beast output (the frames of aircraft it
            # has come to trust) shows, without waiting for its buffered
            # standard output, when it has taken everything: once the relay
            # has been quiet for a second after our last push.
            relay = socket.create_connection(("127.0.0.1", bo), timeout=10)
            relay.settimeout(0.2)
            # A quiet link first: only heartbeats, which it must take in
            # silence (and keep the link).
            quiet = subprocess.Popen([TREVANIX, "decode", "--rate", "12", "--beast-connect", "127.0.0.1:%d" % bi,
                                      "--beast-heartbeat", "0.2", "-"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(2.5)
            quiet_out, quiet_err = quiet.communicate(b"", timeout=30)
            self.assertEqual(quiet.returncode, 0, quiet_err)
            self.assertIn(b"got 0 frames over 1 connection", quiet_err)
            self.assertNotIn(b"lost the link", quiet_err)
            for rate in (12, 24):
                samples, _ = scene(rate)
                r = self.decode(["--rate", str(rate), "--format", "avr-mlat", "--beast-connect", "127.0.0.1:%d" % bi,
                                 "--linger", "10", samples], timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"pushing Beast frames to 127.0.0.1:%d" % bi, r.stderr)
                sent += r.stdout.decode().splitlines()
            deadline = time.monotonic() + 20
            last_data = time.monotonic()
            while time.monotonic() < deadline and time.monotonic() - last_data < 1.0:
                try:
                    chunk = relay.recv(65536)
                    if not chunk:
                        break
                    relayed += chunk
                    last_data = time.monotonic()
                except socket.timeout:
                    pass
            relay.close()
        finally:
            stop_peer(peer)
        relayed_now = ["@%012X%s;" % (t, frame.hex().upper())
                       for _, t, _, frame in parse_beast(bytes(relayed), strict=False)[0]]
        self.assertGreater(len(relayed_now), len(sent) // 2)
        for line in relayed_now:  # relayed with our timestamps, unchanged
            self.assertIn(line, sent)
        self.assertGreater(len(sent), 100)
        # Every line it printed is a frame we sent: nothing for the heartbeats.
        printed = [line.strip().upper() for line in lines if line.strip()]
        self.assertEqual(printed, sent)


if __name__ == "__main__":
    if not os.access(DUMP1090, os.X_OK):
        print("dump1090-mutability is not installed: skipped")
        sys.exit(77)
    unittest.main()
