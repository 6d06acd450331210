"""decode_file: a sample file of any size, read block by block, with the
decode command's blocks, repeat holdback and end of stream."""

from __future__ import annotations

import os
import sys
import warnings
from typing import BinaryIO, Iterator, Union

import numpy as np

from ._frames import Frame
from ._parser import Parser, _whole

DEFAULT_BLOCK = 32768  # the decode command's default block


def _read_full(f: BinaryIO, buffer: memoryview) -> int:
    """Fills buffer as far as the input goes; returns the bytes read."""
    got = 0
    while got < len(buffer):
        n = f.readinto(buffer[got:])
        if not n:
            break
        got += n
    return got


def decode_file(path: Union[str, os.PathLike, BinaryIO], rate: int, block: int = DEFAULT_BLOCK,
                **settings) -> Iterator[Frame]:
    """Yields the frames of a sample file, exactly as ``trevanix decode``
    gives them for the same rate, settings and block size.

    ``path``: a file name, or a binary file object (for example
    ``sys.stdin.buffer``) holding little-endian 16-bit words. ``rate``:
    12, 20 or 24 MS/s. ``block``: samples per decoder call, 2880 to
    16777216 (the command's ``--block``). ``settings``: ``correction``,
    ``threshold``, ``confirm``, ``accept_weak``, ``timeout``, as for
    :class:`Parser`.

    Memory stays bounded by the block: the file is read one block at a
    time into one buffer. The last frame of each block is held until the
    next block shows whether a stronger repeat of it follows; at the end,
    240*S mid-scale samples flush the stream's last frames. A trailing odd
    byte is ignored with a warning, as the command does.
    """
    block = _whole("block", block, 2880, 1 << 24)
    if "holdback" in settings:
        raise ValueError("decode_file always holds back repeats across blocks; holdback is not a setting here")
    parser = Parser(rate, **settings, holdback=True)
    buffer = bytearray(2 * block)
    view = memoryview(buffer)
    swap = sys.byteorder != "little"
    opened = not hasattr(path, "readinto")
    f = open(path, "rb") if opened else path
    try:
        with parser:
            while True:
                got = _read_full(f, view)
                samples = np.frombuffer(buffer, dtype=np.uint16, count=got // 2)
                if swap:
                    samples = samples.byteswap()
                if got < len(buffer):
                    if got % 2:
                        warnings.warn("%s ends in half a sample; the odd last byte was ignored"
                                      % getattr(f, "name", "the input"), stacklevel=2)
                    yield from parser._finish(samples)
                    return
                yield from parser.process(samples)
    finally:
        if opened:
            f.close()
