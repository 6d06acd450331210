"""The frame record: one numpy structured dtype for every array of frames,
with a record type that reads like a small immutable frame object."""

from __future__ import annotations

import math
from typing import Iterable, Union

import numpy as np

from . import _native


class Frame(np.record):
    """One accepted frame (an element of a frames array).

    Fields, also readable as ``frame["name"]`` and as whole columns of the
    array (``frames["timestamp"]``):

    - ``data``: the frame's bytes, most significant bit first (7 or 14 bytes);
      the array column ``frames["data"]`` is the raw 14-byte field.
    - ``length``: 7 (56-bit frame) or 14 (112-bit).
    - ``address``: the 24-bit aircraft address.
    - ``level``: signal level, 1..65535.
    - ``timestamp``: sample timestamp, the first sample after a 112-bit reply
      starting at the frame's first preamble pulse.
    - ``mlat``: the 12 MHz multilateration time of the end of the 56th bit,
      ``floor((timestamp - 112*S) * 6 / S) mod 2**48`` (S = rate / 2).
    """

    __slots__ = ()

    @property
    def data(self) -> bytes:
        """The frame's bytes: 7 or 14 of them."""
        return self["data"][: self["length"]].tobytes()

    @property
    def hex(self) -> str:
        """The frame in upper-case hex, as pyModeS and AVR lines read it."""
        return self["data"][: self["length"]].tobytes().hex().upper()

    @property
    def df(self) -> int:
        """Downlink format: the first five bits."""
        return int(self["data"][0]) >> 3

    @property
    def dbfs(self) -> float:
        """The level in dB below the decoder's full scale (65535)."""
        return 20.0 * math.log10(int(self["level"]) / 65535.0)

    def __repr__(self) -> str:
        return "Frame(hex=%r, address=%06X, level=%d, timestamp=%d, mlat=%d)" % (
            self.hex, int(self["address"]), int(self["level"]), int(self["timestamp"]), int(self["mlat"]))

    __str__ = __repr__


def _frame_dtype() -> np.dtype:
    layout = _native.FRAME_LAYOUT
    fields = {
        "names": ["data", "length", "address", "level", "timestamp", "mlat"],
        "formats": [("u1", 14), "u1", "=u4", "=u2", "=u8", "=u8"],
        "offsets": [layout[n] for n in ("data", "length", "address", "level", "timestamp", "mlat")],
        "itemsize": layout["itemsize"],
    }
    # Native byte order: the records are copied from the C++ side as they lie.
    return np.dtype((Frame, np.dtype(fields)))


FRAME_DTYPE: np.dtype = _frame_dtype()
_native.set_frame_dtype(FRAME_DTYPE)


def concatenate(parts: Iterable[Union[np.ndarray, Frame]]) -> np.ndarray:
    """Joins arrays of frames, or single frames (what :func:`decode_file`
    yields), into one array, keeping the Frame record type (plain
    ``numpy.concatenate`` drops it unless given ``dtype=FRAME_DTYPE``)."""
    parts = list(parts)
    if not parts:
        return np.zeros(0, dtype=FRAME_DTYPE)
    if all(isinstance(p, np.void) for p in parts):
        return np.array(parts, dtype=FRAME_DTYPE)
    return np.concatenate([np.asarray(p, dtype=FRAME_DTYPE).reshape(-1) for p in parts], dtype=FRAME_DTYPE)


def frame_hex(frames: np.ndarray) -> list[str]:
    """The hex of every frame of an array, in order."""
    return [f.hex for f in frames]
