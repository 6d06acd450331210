"""trevanix: raw 1090 MHz receiver samples in, validated Mode S frames out.

    import numpy as np, trevanix
    with trevanix.Parser(rate=20) as p:
        frames = p.process(samples)      # numpy structured array of Frame
        frames = trevanix.concatenate([frames, p.flush()])
    for f in frames:
        print(f.hex, f.address, f.level, f.timestamp, f.mlat)

    for f in trevanix.decode_file("capture.u16", rate=24):   # the command's frames
        ...

Frames are collected natively and come back as numpy structured arrays
(dtype :data:`FRAME_DTYPE`); ``frame.hex`` is what pyModeS reads.
"""

from ._files import DEFAULT_BLOCK, decode_file
from ._frames import FRAME_DTYPE, Frame, concatenate, frame_hex
from ._parser import CHIP_SAMPLES, Parser

__all__ = ["CHIP_SAMPLES", "DEFAULT_BLOCK", "FRAME_DTYPE", "Frame", "Parser", "concatenate", "decode_file", "frame_hex"]
__version__ = "0.1.0"
