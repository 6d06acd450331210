"""What a frame holds: bytes, hex as pyModeS reads it, the 12 MHz time;
the counter, advance, flush and the record type."""

import numpy as np
import pytest
from conftest import as_tuples

import trevanix


def crc24_residual(hex_text):
    """Mode S parity over the whole frame, from the standard generator
    0x1FFF409: 0 for a clean DF 17 (what pyModeS's crc() returns)."""
    bits = int(hex_text, 16)
    n = len(hex_text) * 4
    generator = 0x1FFF409
    for shift in range(n - 25, -1, -1):
        if bits >> (shift + 24) & 1:
            bits ^= generator << shift
    return bits & 0xFFFFFF


@pytest.fixture(scope="module")
def frames(scenes):
    return trevanix.concatenate(list(trevanix.decode_file(scenes[20], 20)))


def test_hex_and_data_read_like_the_frame(frames):
    assert frames.dtype == trevanix.FRAME_DTYPE and isinstance(frames[0], trevanix.Frame)
    df17 = 0
    for f in frames:
        assert len(f.data) == f.length == (14 if f.df >= 16 else 7)
        assert f.hex == f.data.hex().upper() and len(f.hex) == 2 * f.length
        assert f.df == int(f.hex[:2], 16) >> 3
        if f.df == 17:
            df17 += 1
            assert crc24_residual(f.hex) == 0
            assert int(f.hex[2:8], 16) == f.address
    assert df17 > 100
    assert trevanix.frame_hex(frames[:3]) == [f.hex for f in frames[:3]]
    assert "hex=" in repr(frames[0]) and -100 < frames[0].dbfs <= 0


def test_mlat_is_the_12mhz_time_of_the_56th_bit(frames):
    # S = 10 at 20 MS/s: 6 ticks per 10 samples, counted from 112*S samples
    # before the delivered timestamp.
    t = frames["timestamp"].astype(object)
    assert list(frames["mlat"]) == [((x - 1120) * 6 // 10) % 2**48 for x in t]


def test_advance_moves_later_timestamps(scenes):
    samples = np.fromfile(scenes[24], dtype="<u2")[:1_000_000]
    with trevanix.Parser(24, confirm=0) as p:
        plain = p.process(samples)
    with trevanix.Parser(24, confirm=0) as p:
        p.advance(2**40)
        moved = p.process(samples)
        assert p.timestamp == 2**40 + samples.size
    assert len(plain) > 5
    assert list(moved["timestamp"]) == [t + 2**40 for t in plain["timestamp"]]
    assert list(moved["mlat"]) == [(t + 2**39) % 2**48 for t in plain["mlat"]]


def test_flush_releases_the_last_frames(scenes):
    samples = np.fromfile(scenes[20], dtype="<u2")
    reference = as_tuples(trevanix.decode_file(scenes[20], 20))
    # Cut the stream just after a frame's window: its frame needs the flush.
    last_end = reference[-1][0]
    with trevanix.Parser(20, holdback=True) as p:
        first = as_tuples(p.process(samples[:last_end]))
        rest = as_tuples(p.flush())
        assert p.timestamp == last_end + 2400
        assert p.tracked > 10
    assert rest and first + rest == [f for f in reference if f[0] <= last_end]


def test_empty_calls_change_nothing():
    with trevanix.Parser() as p:
        assert len(p.process(np.zeros(0, np.uint16))) == 0
        assert p.timestamp == 0 and p.tracked == 0
        assert p.flush().dtype == trevanix.FRAME_DTYPE
