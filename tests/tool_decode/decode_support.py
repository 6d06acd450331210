"""Shared pieces of the decode command's tests: running the binary, scenes
rendered once per run, and a Beast stream parser written from the format's
description (0x1a, type, 6-byte timestamp, signal byte, frame; 0x1a doubled
inside a record)."""

import json
import os
import subprocess
import tempfile
import unittest

TREVANIX = os.environ.get("TREVANIX", "trevanix")
CHIP_SAMPLES = {12: 6, 20: 10, 24: 12}
_scratch = tempfile.TemporaryDirectory(prefix="trevanix-decode-test-")
SCRATCH = _scratch.name


def run(args, stdin=None, timeout=120, input_bytes=None):
    """Runs trevanix with args; returns the CompletedProcess (bytes)."""
    return subprocess.run([TREVANIX] + list(args), stdin=stdin, input=input_bytes,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


_scenes = {}


def scene(rate, seconds=1, aircraft=10, seed=1, extra=()):
    """Renders a synth scene once; returns (samples path, truth records)."""
    key = (rate, seconds, aircraft, seed, tuple(extra))
    if key not in _scenes:
        name = "scene-%d-%s-%d-%d-%d" % (rate, seconds, aircraft, seed, len(_scenes))
        samples = os.path.join(SCRATCH, name + ".bin")
        truth = os.path.join(SCRATCH, name + ".truth")
        r = run(["synth", "--rate", str(rate), "--seconds", str(seconds), "--aircraft", str(aircraft),
                 "--seed", str(seed), "-o", samples, "--truth", truth] + list(extra))
        if r.returncode != 0:
            raise RuntimeError("synth failed: " + r.stderr.decode())
        with open(truth) as f:
            records = [json.loads(line) for line in f if line.strip()]
        _scenes[key] = (samples, records)
    return _scenes[key]


def json_lines(stdout):
    return [json.loads(line) for line in stdout.decode().splitlines() if line.strip()]


def mlat_ticks(timestamp, chip_samples):
    """The 12 MHz clock at the end of the 56th bit, exact: floor((t - 112 S) 6 / S) mod 2^48."""
    return ((timestamp - 112 * chip_samples) * 6 // chip_samples) % (1 << 48)


def beast_byte(rssi):
    """The Beast signal byte of a carrier of `rssi` dBFS, by the field's
    convention: sqrt(relative power) * 255, rounded, 1..255."""
    return min(255, max(1, round(10 ** (rssi / 20) * 255)))


def signal_bytes_agree(test, records, frames):
    """Beast records against JSON frames: the signal byte follows the JSON
    rssi (which is rounded to 0.01 dB, hence one step of slack), and every
    other field is exact. Returns the records with the signal byte dropped."""
    test.assertEqual(len(records), len(frames))
    for (_, _, byte, _), f in zip(records, frames):
        test.assertLessEqual(abs(byte - beast_byte(f["rssi"])), 1, f)
    return [(k, t, frame) for k, t, _, frame in records]


HEARTBEAT = ("1", 0, 0, b"\0\0")


def beast_frames(records):
    """The frame records of a parsed Beast stream, heartbeats dropped, each
    as (type, timestamp, frame): the signal byte is checked on its own."""
    return [(k, t, frame) for k, t, sig, frame in records if (k, t, sig, frame) != HEARTBEAT]


class BeastError(Exception):
    pass


def parse_beast(data, strict=True):
    """Parses a Beast stream into (type, timestamp, signal, frame bytes)
    records and counts the escaped 0x1a bytes. With strict, anything that
    is not a well-formed record is an error; otherwise the parser resyncs
    on the next 0x1a as consumers do (for a stream cut mid-record)."""
    sizes = {ord("1"): 2, ord("2"): 7, ord("3"): 14}
    records, escapes, i, n = [], 0, 0, len(data)
    while i < n:
        if data[i] != 0x1A:
            if strict:
                raise BeastError("expected 0x1a at %d, got %02x" % (i, data[i]))
            i += 1
            continue
        if i + 1 >= n:
            break
        kind = data[i + 1]
        if kind not in sizes:
            if strict:
                raise BeastError("unknown record type %02x at %d" % (kind, i))
            i += 1
            continue
        want = 6 + 1 + sizes[kind]
        body, j = bytearray(), i + 2
        while len(body) < want and j < n:
            if data[j] == 0x1A:
                if j + 1 < n and data[j + 1] == 0x1A:
                    body.append(0x1A)
                    escapes += 1
                    j += 2
                    continue
                if strict and j + 1 < n:
                    raise BeastError("lone 0x1a inside a record at %d" % j)
                break
            body.append(data[j])
            j += 1
        if len(body) < want:
            if strict and j < n:
                raise BeastError("short record at %d" % i)
            i = j
            continue
        records.append((chr(kind), int.from_bytes(body[:6], "big"), body[6], bytes(body[7:])))
        i = j
    return records, escapes


class DecodeTestCase(unittest.TestCase):
    def decode(self, args, **kw):
        return run(["decode"] + list(args), **kw)
