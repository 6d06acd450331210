"""Two threads on one parser are refused; different parsers run in
parallel; memory stays flat over a long stream."""

import io
import threading

import numpy as np
from conftest import as_tuples

import trevanix


def blocks_of(samples, size):
    return [samples[i:i + size] for i in range(0, samples.size, size)]


def test_a_second_thread_on_a_busy_parser_gets_runtime_error(scenes):
    blocks = blocks_of(np.fromfile(scenes[20], dtype="<u2"), 400_000)
    with trevanix.Parser(20) as serial:
        expected = [as_tuples(serial.process(b)) for b in blocks]

    parser = trevanix.Parser(20)
    empty = np.zeros(0, np.uint16)  # changes nothing when it does get in
    got, errors = [], []
    refused = {"timestamp": 0, "process": 0}

    def feed():
        try:
            for b in blocks * 4:
                while True:  # the prober's calls may hold the parser for a moment too
                    try:
                        got.append(as_tuples(parser.process(b)))
                        break
                    except RuntimeError:
                        pass
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    probes = {"timestamp": lambda: parser.timestamp, "process": lambda: parser.process(empty)}
    feeder = threading.Thread(target=feed)
    feeder.start()
    while feeder.is_alive():  # the library runs without the lock: try to get in
        for name, call in probes.items():
            try:
                call()
            except RuntimeError as e:
                assert "another thread" in str(e)
                refused[name] += 1
    feeder.join()
    assert not errors
    assert refused["timestamp"] > 0 and refused["process"] > 0
    # Refused calls did nothing: the feeder's stream decoded as alone.
    assert got[:len(blocks)] == expected
    parser.close()


def test_parsers_on_different_threads_give_their_serial_frames(scenes):
    expected = {rate: as_tuples(trevanix.decode_file(scenes[rate], rate)) for rate in scenes}
    got = {}

    def decode(rate):
        got[rate] = as_tuples(trevanix.decode_file(scenes[rate], rate))

    threads = [threading.Thread(target=decode, args=(rate,)) for rate in scenes]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got == expected


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


class LoopedScene(io.RawIOBase):
    """A long sample stream without a file: one scene's bytes, repeated."""

    def __init__(self, data, total):
        self.data, self.total, self.sent = data, total, 0

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self.total - self.sent)
        at = self.sent % len(self.data)
        n = min(n, len(self.data) - at)
        buffer[:n] = self.data[at:at + n]
        self.sent += n
        return n


def test_memory_stays_flat_over_a_long_stream(scenes):
    scene = scenes[20].read_bytes()  # 1 s at 20 MS/s
    seconds = 60
    stream = LoopedScene(scene, seconds * len(scene))
    frames, marks = 0, {}
    for f in trevanix.decode_file(stream, 20):
        frames += 1
        second = int(f.timestamp) // 20_000_000
        if second not in marks:
            marks[second] = rss_bytes()
    assert frames > seconds * 400
    growth = marks[seconds - 1] - marks[5]
    print("RSS after 5 s %.1f MB, after %d s %.1f MB" % (marks[5] / 2**20, seconds, marks[seconds - 1] / 2**20))
    assert growth < 2 * 2**20


def test_process_memory_stays_flat(scenes):
    blocks = blocks_of(np.fromfile(scenes[24], dtype="<u2"), 65536)
    with trevanix.Parser(24) as p:
        for b in blocks * 2:
            p.process(b)
        before = rss_bytes()
        frames = sum(len(p.process(b)) for b in blocks * 20)
        after = rss_bytes()
    assert frames > 20 * 400
    assert after - before < 2 * 2**20
