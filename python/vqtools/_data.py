"""From the caller's arrays to the library's integer records and back.

Integer arrays (any integer dtype, values within int32) are used as they
are; the element width of the record is chosen from their range as
``vqdata from-csv`` chooses it, and the largest value is the record's
MaxValue (the annealing noise scales with it). Float arrays are mapped
linearly onto the integers 0..R, R the resolution: by default the widest
range for which the library's exact 16-bit distance kernel applies at the
vector length (8191 for 16 elements, 4095 for 64). Centres and errors are
reported back in the caller's units.
"""

import numbers

import numpy as np

from . import _vqtools

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


def default_resolution(length):
    r = _vqtools.narrow_range(int(length))
    return r if r > 0 else 65535


def element_width(low, high):
    if low < 0:
        return 4
    return 1 if high <= 0xFF else 2 if high <= 0xFFFF else 3 if high <= 0xFFFFFF else 4


class Mapping:
    """x (caller's units) = offset + integer / scale; scale 1, offset 0 for integers."""

    def __init__(self, integer, offset=0.0, scale=1.0):
        self.integer = integer
        self.offset = offset
        self.scale = scale

    def to_int(self, X, what="X"):
        X = check_array(X, what)
        if self.integer and np.issubdtype(X.dtype, np.integer):
            values = X
        else:
            values = np.rint((X.astype(np.float64) - self.offset) * self.scale)
        if values.min() < INT32_MIN or values.max() > INT32_MAX:
            raise ValueError("%s holds values outside the range the fitted data map into 32-bit integers" % what)
        return np.ascontiguousarray(values, dtype=np.int32)

    def to_caller(self, V):
        V = np.asarray(V, dtype=np.float64)
        if self.integer:
            return V
        return V / self.scale + self.offset

    def error_to_caller(self, e):
        return e if self.integer else e / (self.scale * self.scale)


def check_array(X, what="X"):
    X = np.asarray(X)
    if X.dtype == bool:
        X = X.astype(np.int32)
    if X.ndim != 2:
        raise ValueError(
            "%s must be a 2-D array with one vector per row, got %d-D%s"
            % (what, X.ndim, " (use X.reshape(-1, 1) for one element per vector)" if X.ndim == 1 else "")
        )
    if X.shape[0] == 0 or X.shape[1] == 0:
        raise ValueError("%s is empty (shape %s)" % (what, X.shape))
    if not (np.issubdtype(X.dtype, np.integer) or np.issubdtype(X.dtype, np.floating)):
        raise ValueError("%s must hold integers or real numbers, not %s" % (what, X.dtype))
    if np.issubdtype(X.dtype, np.floating) and not np.all(np.isfinite(X)):
        raise ValueError("%s holds NaN or infinite values" % what)
    return X


def fit_mapping(X, resolution=None):
    """The mapping for training data X, its integer form and the record's header."""
    X = check_array(X)
    length = X.shape[1]
    # Checked for integer data too, where it is not used: a bad value is
    # a mistake whatever the data.
    if resolution is not None and (
        isinstance(resolution, bool)
        or not isinstance(resolution, numbers.Integral)
        or not 1 <= resolution <= INT32_MAX
    ):
        raise ValueError("resolution must be None or an integer 1..2**31 - 1, not %r" % (resolution,))
    if np.issubdtype(X.dtype, np.integer):
        low, high = int(X.min()), int(X.max())
        if low < INT32_MIN or high > INT32_MAX:
            raise ValueError("X holds integers outside the 32-bit range")
        mapping = Mapping(True)
        max_value = high
    else:
        R = default_resolution(length) if resolution is None else int(resolution)
        low, high = float(X.min()), float(X.max())
        scale = R / (high - low) if high > low else 1.0
        mapping = Mapping(False, low, scale)
        max_value = R
        low, high = 0, R
    Xi = mapping.to_int(X)
    header = dict(
        dimension_x=length,
        dimension_y=1,
        bytes_per_element=element_width(low, high),
        header_int6=0,
        max_value=max_value,
        header_int8=0,
        generation_method="",
    )
    return Xi, mapping, header


def check_weights(sample_weight, n):
    """Frequencies from sample_weight: whole numbers >= 0 with a positive sum within int32."""
    if sample_weight is None:
        return np.ones(n, dtype=np.int32)
    w = np.asarray(sample_weight)
    if w.ndim != 1 or w.shape[0] != n:
        raise ValueError("sample_weight must hold one weight per vector (%d), got shape %s" % (n, w.shape))
    if not (np.issubdtype(w.dtype, np.integer) or np.issubdtype(w.dtype, np.floating) or w.dtype == bool):
        raise ValueError("sample_weight must be numbers, not %s" % w.dtype)
    w = w.astype(np.float64)
    if not np.all(np.isfinite(w)):
        raise ValueError("sample_weight holds NaN or infinite values")
    if np.any(w < 0):
        raise ValueError("sample_weight holds negative weights")
    if np.any(w != np.rint(w)):
        raise ValueError("sample_weight must hold whole numbers (the library's frequencies are integers)")
    if w.sum() > INT32_MAX:
        raise ValueError("sample_weight sums to more than 2**31 - 1")
    if w.sum() == 0:
        raise ValueError("sample_weight sums to 0")
    return w.astype(np.int32)
