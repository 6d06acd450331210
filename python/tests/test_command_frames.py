"""The package gives exactly the frames of `trevanix decode`."""

import numpy as np
import pytest
from conftest import RATES, as_tuples, command_frames

import trevanix


@pytest.mark.parametrize("rate", RATES)
def test_decode_file_gives_the_commands_frames(scenes, rate):
    expected = command_frames(scenes[rate], rate)
    assert len(expected) > 300
    assert as_tuples(trevanix.decode_file(scenes[rate], rate)) == expected


def test_settings_and_block_reach_the_decoder(scenes):
    rate = 24
    options = ["--correction", "1", "--threshold", "9.5", "--confirm", "0", "--accept-weak",
               "--timeout", "1", "--block", "5000"]
    expected = command_frames(scenes[rate], rate, *options)
    assert expected != command_frames(scenes[rate], rate)
    got = trevanix.decode_file(str(scenes[rate]), rate, block=5000, correction=1, threshold=9.5, confirm=0,
                               accept_weak=True, timeout=1)
    assert as_tuples(got) == expected


@pytest.mark.parametrize("rate", RATES)
@pytest.mark.parametrize("largest", [40, 3000, 70000])
def test_random_splits_with_holdback_give_the_commands_frames(scenes, rate, largest):
    samples = np.fromfile(scenes[rate], dtype="<u2")
    rng = np.random.default_rng(rate * largest)
    parts, start = [], 0
    with trevanix.Parser(rate, holdback=True) as parser:
        while start < samples.size:
            n = int(rng.integers(1, largest))
            parts.append(parser.process(samples[start:start + n]))
            start = min(start + n, samples.size)
            assert parser.timestamp == start
        parts.append(parser.flush())
    assert as_tuples(trevanix.concatenate(parts)) == command_frames(scenes[rate], rate)


def test_without_holdback_a_split_repeat_comes_out_in_both_calls(scenes):
    # The library's own rule: repeats merge only within one call. Tiny
    # blocks split many replies' repeats; the holdback is what removes them.
    rate = 20
    samples = np.fromfile(scenes[rate], dtype="<u2")
    expected = command_frames(scenes[rate], rate)
    with trevanix.Parser(rate) as parser:
        parts = [parser.process(samples[i:i + 997]) for i in range(0, samples.size, 997)]
        parts.append(parser.flush())
    got = as_tuples(trevanix.concatenate(parts))
    assert len(got) > len(expected)
    assert set(expected) <= set(got)
