"""Bad settings and bad samples raise with a message; lossless inputs are
taken as the uint16 words they hold."""

import numpy as np
import pytest
from conftest import as_tuples

import trevanix


@pytest.mark.parametrize("settings", [
    dict(rate=10), dict(rate=20.0), dict(rate="20"), dict(rate=True), dict(rate=None),
    dict(correction=3), dict(correction=-1), dict(correction=1.5),
    dict(threshold=-0.1), dict(threshold=100.5), dict(threshold=float("nan")), dict(threshold="7"),
    dict(confirm=256), dict(confirm=-1),
    dict(accept_weak=1), dict(accept_weak="yes"),
    dict(timeout=42950), dict(timeout=-1), dict(timeout=60.0),
    dict(holdback=None),
])
def test_bad_settings_raise_value_error(settings):
    with pytest.raises(ValueError, match=next(iter(settings))):
        trevanix.Parser(**settings)


def test_the_defaults_are_the_commands():
    p = trevanix.Parser()
    assert p.rate == 20 and p.chip_samples == 10
    assert p.settings == dict(correction=2, threshold=7.0, confirm=2, accept_weak=False, timeout=60,
                              holdback=False)


@pytest.mark.parametrize("samples, error, words", [
    (np.full(100, 2048.0), TypeError, "float"),
    (np.full(100, 2048, dtype=np.float32), TypeError, "float"),
    (np.full(100, 2048 + 0j), TypeError, "complex"),
    (np.ones(100, dtype=bool), TypeError, "bool"),
    (np.array([2048, -1, 2048]), ValueError, "negative"),
    (np.array([2048, 65536], dtype=np.uint32), ValueError, "16 bits"),
    (np.full((2, 50), 2048, dtype=np.uint16), ValueError, "one-dimensional"),
    (np.uint16(2048), ValueError, "one-dimensional"),
    (b"\x00\x08" * 50, TypeError, "frombuffer"),
    (["2048"] * 10, TypeError, "unsigned"),
])
def test_bad_samples_are_refused_with_a_message(samples, error, words):
    with trevanix.Parser() as p:
        with pytest.raises(error, match=words):
            p.process(samples)
        assert p.timestamp == 0


def test_lossless_inputs_give_the_same_frames(scenes):
    samples = np.fromfile(scenes[12], dtype="<u2")[:400_000]
    with trevanix.Parser(12, confirm=0) as p:
        reference = as_tuples(p.process(samples))
    assert len(reference) > 5
    forms = [samples.astype(np.int32), samples.astype(np.uint64), samples.astype(">u2"),
             np.repeat(samples, 2)[::2], samples.tolist()]
    for form in forms:
        with trevanix.Parser(12, confirm=0) as p:
            assert as_tuples(p.process(form)) == reference


def test_advance_range_and_closed_parser():
    p = trevanix.Parser()
    for n in (-1, 2**64, 1.0):
        with pytest.raises(ValueError, match="n must"):
            p.advance(n)
    p.advance(2**64 - 1)
    p.advance(1)
    assert p.timestamp == 0  # modulo 2**64
    with p:
        pass
    assert p.closed
    for call in (lambda: p.process(np.zeros(10, np.uint16)), p.flush, lambda: p.timestamp, lambda: p.advance(1)):
        with pytest.raises(ValueError, match="closed"):
            call()
    p.close()  # twice is harmless


def test_decode_file_arguments(tmp_path):
    path = tmp_path / "empty.u16"
    path.write_bytes(b"")
    with pytest.raises(ValueError, match="block"):
        next(trevanix.decode_file(path, 20, block=2879))
    with pytest.raises(ValueError, match="rate"):
        next(trevanix.decode_file(path, 16))
    with pytest.raises(ValueError, match="holdback"):
        next(trevanix.decode_file(path, 20, holdback=False))
    with pytest.raises(TypeError):
        next(trevanix.decode_file(path, 20, gain=3))
    with pytest.raises(FileNotFoundError):
        next(trevanix.decode_file(tmp_path / "missing.u16", 20))
    assert list(trevanix.decode_file(path, 20)) == []
