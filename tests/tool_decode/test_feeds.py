"""Feeds that stay up: a quiet Beast link is kept alive by heartbeats
against a listener that drops silent inputs (as trackers do); several push
targets each get every frame, one of them down at first and coming up
later; a host name whose first address refuses is reached on the next; a
target that never accepts is reported; the periodic statistics."""

import json
import os
import socket
import subprocess
import threading
import time
import unittest

from decode_support import (HEARTBEAT, SCRATCH, TREVANIX, DecodeTestCase, beast_frames, json_lines, mlat_ticks,
                            parse_beast, scene)
from test_network import StderrWatcher, close_process


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class SilenceDroppingListener(threading.Thread):
    """Accepts Beast inputs and drops any that stays silent for `silence`
    seconds. Keeps what each connection sent."""

    def __init__(self, port, silence=None, host="127.0.0.1"):
        super().__init__(daemon=True)
        self.silence = silence
        self.sock = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen(8)
        self.sock.settimeout(0.1)
        self.connections = []  # bytearray per accepted connection
        self.dropped = 0
        self.stopping = False
        self.start()

    def run(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            data = bytearray()
            self.connections.append(data)
            threading.Thread(target=self._serve, args=(conn, data), daemon=True).start()

    def _serve(self, conn, data):
        conn.settimeout(self.silence or 60)
        with conn:
            while True:
                try:
                    chunk = conn.recv(65536)
                except socket.timeout:
                    self.dropped += 1
                    return
                if not chunk:
                    return
                data += chunk

    def stop(self):
        self.stopping = True
        self.join(timeout=5)
        self.sock.close()

    def frames(self):
        return [beast_frames(parse_beast(bytes(d))[0]) for d in self.connections]


def expected(frames):
    return [("2" if len(f["hex"]) == 14 else "3", mlat_ticks(f["timestamp"], 6), bytes.fromhex(f["hex"]))
            for f in frames]


class FeedTest(DecodeTestCase):
    def start_decode(self, args):
        p = subprocess.Popen([TREVANIX, "decode", "--rate", "12", "--format", "json"] + args + ["-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = {}
        t = threading.Thread(target=lambda: out.setdefault("stdout", p.stdout.read()), daemon=True)
        t.start()
        return p, out, t, StderrWatcher(p.stderr)

    def test_quiet_link_survives_a_listener_that_drops_silent_inputs(self):
        samples, _ = scene(12, aircraft=5, seed=4)
        with open(samples, "rb") as f:
            data = f.read()
        port = free_port()
        listener = SilenceDroppingListener(port, silence=2.5)
        p, out, reader, err = self.start_decode(["--beast-connect", "127.0.0.1:%d" % port])
        try:
            err.wait_for("pushing Beast frames")
            p.stdin.write(data[:len(data) // 2 & ~1])
            p.stdin.flush()
            time.sleep(6)  # quiet: nothing decoded, the link must stay up
            p.stdin.write(data[len(data) // 2 & ~1:])
            p.stdin.close()
            p.wait(timeout=60)
            reader.join(timeout=30)
        finally:
            close_process(p)
            time.sleep(0.2)
            listener.stop()
        self.assertEqual(p.returncode, 0, err.text)
        self.assertEqual(listener.dropped, 0)
        self.assertEqual(len(listener.connections), 1, err.text)
        records, _ = parse_beast(bytes(listener.connections[0]))
        self.assertGreaterEqual(records.count(HEARTBEAT), 4)  # one a second of quiet, by default
        self.assertEqual(beast_frames(records), expected(json_lines(out["stdout"])))
        self.assertNotIn("lost the link", err.text)

    def test_every_target_gets_every_frame_one_coming_up_late(self):
        samples, _ = scene(12, aircraft=20, seed=3)
        with open(samples, "rb") as f:
            data = f.read()
        up, late = free_port(), free_port()
        first = SilenceDroppingListener(up)
        second = None
        p, out, reader, err = self.start_decode(["--beast-connect", "127.0.0.1:%d" % up, "--beast-connect",
                                                 "127.0.0.1:%d" % late, "--linger", "10"])
        try:
            err.wait_for(r"cannot connect to 127\.0\.0\.1:%d" % late)
            half = len(data) // 2 & ~1
            p.stdin.write(data[:half])
            p.stdin.flush()
            err.wait_for(r"retrying in [24]", seconds=10)  # a few rounds of backoff
            second = SilenceDroppingListener(late)
            err.wait_for(r"pushing Beast frames to 127\.0\.0\.1:%d" % late)
            p.stdin.write(data[half:])
            p.stdin.close()
            p.wait(timeout=60)
            reader.join(timeout=30)
        finally:
            close_process(p)
            time.sleep(0.2)
            first.stop()
            if second:
                second.stop()
        self.assertEqual(p.returncode, 0, err.text)
        want = expected(json_lines(out["stdout"]))
        self.assertGreater(len(want), 100)
        # Frames decoded while the late one was down waited in its backlog.
        self.assertEqual(first.frames(), [want])
        self.assertEqual(second.frames(), [want])
        for port in (up, late):
            self.assertIn("127.0.0.1:%d got %d frames over 1 connection\n" % (port, len(want)), err.text)

    def test_a_host_name_is_tried_address_by_address(self):
        # localhost may come first as ::1, where nothing listens: the next
        # address (127.0.0.1) is tried in the same round.
        samples, _ = scene(12, aircraft=5, seed=4)
        port = free_port()
        listener = SilenceDroppingListener(port)
        try:
            r = self.decode(["--rate", "12", "--format", "json", "--beast-connect", "localhost:%d" % port,
                             "--linger", "10", samples])
        finally:
            time.sleep(0.2)
            listener.stop()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(listener.frames(), [expected(json_lines(r.stdout))])
        self.assertNotIn(b"cannot connect", r.stderr)

    def test_a_target_that_never_accepts_is_reported(self):
        samples, _ = scene(12, aircraft=5, seed=4)
        port = free_port()
        r = self.decode(["--rate", "12", "--format", "none", "--beast-connect", "127.0.0.1:%d" % port,
                         "--beast-connect", "no-such-host.invalid:30004", "--linger", "1", samples])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"127.0.0.1:%d never accepted a connection" % port, r.stderr)
        self.assertIn(b"no-such-host.invalid:30004 never accepted a connection", r.stderr)
        self.assertIn(b"cannot resolve 'no-such-host.invalid'", r.stderr)


class StatsTest(DecodeTestCase):
    def test_periodic_line_and_json_file(self):
        samples, truth = scene(12, aircraft=10, seed=8)
        with open(samples, "rb") as f:
            data = f.read()
        path = os.path.join(SCRATCH, "stats.json")
        p = subprocess.Popen([TREVANIX, "decode", "--rate", "12", "--format", "json", "--stats-every", "0.5",
                              "--stats-json", path, "-"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = {}
        reader = threading.Thread(target=lambda: out.setdefault("stdout", p.stdout.read()), daemon=True)
        reader.start()
        err = StderrWatcher(p.stderr)
        try:
            p.stdin.write(data)
            p.stdin.flush()
            err.wait_for("stats: .* frames")
            time.sleep(1.2)  # the input quiet: intervals go on by the clock
            with open(path) as f:
                mid = json.load(f)
            p.stdin.close()
            p.wait(timeout=60)
            reader.join(timeout=30)
        finally:
            close_process(p)
        self.assertEqual(p.returncode, 0, err.text)
        frames = json_lines(out["stdout"])
        with open(path) as f:
            final = json.load(f)
        self.assertFalse(os.path.exists(path + ".tmp"))
        self.assertEqual(mid["last"]["messages"], 0)  # a quiet interval
        self.assertEqual(mid["last"]["local"]["samples_processed"], 0)
        total = final["total"]
        self.assertEqual(total["messages"], len(frames))
        self.assertEqual(total["local"]["samples_processed"], len(data) // 2)
        self.assertAlmostEqual(total["seconds"], 1.0, places=6)
        by_df = [0] * 32
        for f in frames:
            by_df[f["df"]] += 1
        self.assertEqual(total["messages_by_df"], by_df)
        rssi = [f["rssi"] for f in frames]
        self.assertAlmostEqual(total["local"]["peak_signal"], max(rssi), delta=0.06)
        self.assertEqual(total["local"]["strong_signals"], sum(1 for x in rssi if x > -3))
        self.assertAlmostEqual(total["local"]["noise"], -45 + 3.0, delta=0.5)  # synth's default noise
        self.assertLessEqual(max(rssi), 0)
        self.assertGreater(total["tracks"]["tracked"], 5)
        self.assertEqual(total["network"], {"clients": 0, "bytes_dropped": 0})
        self.assertGreaterEqual(len(err.text.split("stats:")), 4)


if __name__ == "__main__":
    unittest.main()
