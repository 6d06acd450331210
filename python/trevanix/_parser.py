"""Parser: one sample stream in, structured arrays of frames out."""

from __future__ import annotations

import numbers
from typing import Any, Optional

import numpy as np

from . import _native
from ._frames import FRAME_DTYPE
from ._samples import as_samples

CHIP_SAMPLES = {12: 6, 20: 10, 24: 12}  # samples per 0.5 us chip, by MS/s
_EMPTY = np.zeros(0, dtype=np.uint16)


def _whole(name: str, value: Any, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or not low <= value <= high:
        raise ValueError("%s must be a whole number from %d to %d, got %r" % (name, low, high, value))
    return int(value)


def _flag(name: str, value: Any) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise ValueError("%s must be True or False, got %r" % (name, value))
    return bool(value)


class Parser:
    """A decoder for one sample stream, with the ``trevanix decode`` defaults.

    ``rate`` is the sample rate in MS/s: 12, 20 or 24. ``correction`` 0, 1
    or 2 (no repair, one-bit, also two-bit repair of 112-bit frames);
    ``threshold`` the preamble leniency, 0 to 100 (higher finds weaker
    replies and passes more noise); ``confirm`` 0..255, an address's frames
    are delivered once it earned 28*confirm points; ``accept_weak`` lets
    DF 11 replies with an interrogator code and address-changing repairs
    earn half points; ``timeout`` forgets an address after that many
    seconds of silence, 0..42949. A bad value raises ValueError.

    ``holdback`` (off by default) applies the decode command's repeat rule
    across calls: the library merges repeats of one reply only within a
    call, so a reply straddling a block boundary comes out in both calls;
    with ``holdback=True`` the last frame of each call is held until the next
    call (or :meth:`flush`) shows whether a stronger repeat follows, and the
    frames no longer depend on how the stream is split into blocks: they are
    the frames ``trevanix decode`` gives. As in the command, the library is
    then called with at least 2880 samples at a time: shorter blocks wait,
    and are decoded with the samples that follow (or by :meth:`flush`).

    Threads: a parser is one stream and takes its blocks in order, from one
    thread at a time. A call made while another thread's call on the same
    parser is running raises RuntimeError (the library runs without the
    interpreter lock, so different parsers do decode in parallel).

    A context manager: leaving the ``with`` block closes the parser (it does
    not flush).
    """

    def __init__(self, rate: int = 20, correction: int = 2, threshold: float = 7.0, confirm: int = 2,
                 accept_weak: bool = False, timeout: int = 60, *, holdback: bool = False) -> None:
        if isinstance(rate, bool) or not isinstance(rate, numbers.Integral) or int(rate) not in CHIP_SAMPLES:
            raise ValueError("rate must be 12, 20 or 24 (MS/s), got %r" % (rate,))
        if isinstance(threshold, bool) or not isinstance(threshold, numbers.Real) \
                or not 0.0 <= float(threshold) <= 100.0:
            raise ValueError("threshold must be a number from 0 to 100, got %r" % (threshold,))
        self._rate = int(rate)
        self._settings = dict(
            correction=_whole("correction", correction, 0, 2),
            threshold=float(threshold),
            confirm=_whole("confirm", confirm, 0, 255),
            accept_weak=_flag("accept_weak", accept_weak),
            timeout=_whole("timeout", timeout, 0, 42949),
            holdback=_flag("holdback", holdback),
        )
        s = self._settings
        self._native = _native.Parser(CHIP_SAMPLES[self._rate], s["timeout"], s["correction"], s["threshold"],
                                      s["confirm"], s["accept_weak"], s["holdback"])

    def process(self, samples) -> np.ndarray:
        """Decodes the next block of the stream; returns this call's frames.

        ``samples``: a 1-D array of unsigned 16-bit words (12-bit values,
        mid-scale 2048), or anything numpy turns into one without loss (a
        list of ints, an int32 array in range). Float, negative or
        out-of-range input raises. Any block size works, down to 1 sample.

        Returns a numpy structured array of :data:`FRAME_DTYPE`, in timestamp
        order; each element is a :class:`Frame` (``.hex``, ``.data``,
        ``.address``, ``.level``, ``.timestamp``, ``.mlat``).
        """
        return self._native.process(as_samples(samples))

    def flush(self) -> np.ndarray:
        """Ends the stream: feeds 240*S mid-scale samples, so that the last
        samples are examined too, and returns the frames this releases (with
        ``holdback``, also the held frame)."""
        return self._native.finish(_EMPTY)

    def _finish(self, samples: np.ndarray) -> np.ndarray:
        # The last block and the end-of-stream samples in one call, as the
        # decode command makes it.
        return self._native.finish(samples)

    def advance(self, n: int) -> None:
        """Adds n (0..2**64-1) to the sample counter, for samples skipped.

        With ``holdback``, samples still waiting are decoded first (their
        frames come with the next :meth:`process` or :meth:`flush`)."""
        self._native.advance(_whole("n", n, 0, 2**64 - 1))

    @property
    def timestamp(self) -> int:
        """The sample counter: samples taken in plus samples advanced."""
        return self._native.timestamp

    @property
    def tracked(self) -> int:
        """The number of addresses currently confirmed."""
        return self._native.tracked

    @property
    def rate(self) -> int:
        """The sample rate in MS/s."""
        return self._rate

    @property
    def chip_samples(self) -> int:
        """S, samples per 0.5 us chip (rate / 2)."""
        return CHIP_SAMPLES[self._rate]

    @property
    def settings(self) -> dict:
        """The decoder settings, as given (a copy)."""
        return dict(self._settings)

    @property
    def closed(self) -> bool:
        """True once :meth:`close` ran; every other call then raises ValueError."""
        return self._native.closed

    def close(self) -> None:
        """Releases the decoder. Closing twice is harmless."""
        self._native.close()

    def __enter__(self) -> "Parser":
        return self

    def __exit__(self, *exc: Optional[object]) -> None:
        self.close()

    def __repr__(self) -> str:
        args = ", ".join("%s=%r" % kv for kv in self._settings.items())
        return "trevanix.Parser(rate=%d, %s)%s" % (self._rate, args, " (closed)" if self.closed else "")
