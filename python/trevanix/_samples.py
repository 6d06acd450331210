"""Turning what a caller hands in into the library's input: a 1-D
contiguous array of native uint16, refusing anything that would lose or
reinterpret values."""

from __future__ import annotations

import numpy as np

_U16 = np.dtype(np.uint16)


def as_samples(samples) -> np.ndarray:
    """Returns samples as a 1-D contiguous native uint16 array.

    Integer arrays (and lists of ints) are converted when every value is in
    0..65535; a float, complex, bool, string or object array, a negative or
    too large value, or more than one dimension raise with a message.
    """
    if type(samples) is np.ndarray and samples.dtype == _U16 and samples.ndim == 1 \
            and samples.flags.c_contiguous:
        return samples
    if isinstance(samples, (bytes, bytearray, memoryview)):
        raise TypeError("samples must be an array of uint16 words, not raw bytes; "
                        "decode bytes with numpy.frombuffer(data, dtype='<u2')")
    array = np.asarray(samples)
    if array.ndim != 1:
        raise ValueError("samples must be one-dimensional, got shape %s" % (array.shape,))
    kind = array.dtype.kind
    if kind not in "ui":
        raise TypeError("samples must be unsigned 16-bit integers (or integers that fit), not %s; "
                        "a float or other array is refused rather than converted" % array.dtype)
    if array.dtype.itemsize > 2 or kind == "i":
        if array.size:
            low, high = int(array.min()), int(array.max())
            if low < 0:
                raise ValueError("samples must not be negative (lowest value %d); "
                                 "receiver words are unsigned, mid-scale 2048" % low)
            if high > 0xFFFF:
                raise ValueError("samples must fit in 16 bits (highest value %d)" % high)
    return np.ascontiguousarray(array, dtype=_U16)
