"""From the caller's arrays to the library's integer records and back.

Arrays in: anything numpy reads as a 2-D array of numbers (lists, pandas
DataFrames, object arrays of numbers); sparse matrices, complex numbers,
NaN and infinities are refused with a ValueError that says which.

Integer arrays whose values fit 32 bits are the library's records as they
stand; the element width and MaxValue follow their range as ``vqdata
from-csv`` chooses them (or the image's header for ``image_blocks``).

Real numbers (and integers beyond 32 bits) are mapped onto integers, the
same way for every row:

    integer = round((x - offset[k]) / span * R)      for feature k

offset[k] is feature k's smallest value, so moving a feature by a constant
changes nothing; span is the widest feature's range and R the resolution,
one scale for all features, so that squared Euclidean distances keep their
meaning. R is chosen from the data: the widest range of the library's exact
16-bit distance kernel (8191 for 16 elements, 4095 for 64) when that keeps
every two distinct rows apart, and otherwise the widest range for which
every squared distance still fits 64 bits (2**31 - 1 for vectors of up to
2 elements, about 7.6e8 for 16). Rows of weight 0 take no part in it.
Spans that float64 cannot hold, or whose squared distances it cannot, are
refused.
"""

import math
import numbers
import sys

import numpy as np

from . import _vqtools

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
INT64_MAX = 2**63 - 1
FLOAT_MAX = np.finfo(np.float64).max


def element_width(low, high):
    if low < 0:
        return 4
    return 1 if high <= 0xFF else 2 if high <= 0xFFFF else 3 if high <= 0xFFFFFF else 4


def narrow_resolution(length):
    """The widest element range of the exact 16-bit kernel (0: none)."""
    return _vqtools.narrow_range(int(length))


def wide_resolution(length):
    """The widest element range at which no squared distance of vectors of
    length elements leaves int64 (values 0..R: each term at most R**2)."""
    return min(INT32_MAX, math.isqrt(INT64_MAX // int(length)))


def _is_sparse(X):
    # A sparse matrix exists only once scipy.sparse has been imported.
    sparse = sys.modules.get("scipy.sparse")
    return sparse is not None and sparse.issparse(X)


def feature_names(X):
    """The column names of a DataFrame when all are strings, None when it has
    none of that kind (as scikit-learn reads them)."""
    columns = getattr(X, "columns", None)
    if columns is None or not hasattr(X, "dtypes"):
        return None
    names = np.asarray(columns, dtype=object)
    strings = [isinstance(n, str) for n in names]
    if names.size and all(strings):
        return names
    if any(strings):
        raise TypeError(
            "Feature names are only supported if all input features have string names, but the columns of X "
            "are of the types %s; convert them all to strings (X.columns = X.columns.astype(str)) or none"
            % sorted({type(n).__name__ for n in names}))
    return None


def check_rows(X, what="X"):
    """X as a 2-D numpy array of integers or real numbers with at least one
    row and one column, finite. Booleans become 0 and 1; object arrays of
    numbers become numbers (integers where every value is one)."""
    if _is_sparse(X):
        raise ValueError("%s is a sparse matrix; GeneticVQ takes dense data (X.toarray())" % what)
    if hasattr(X, "dtypes") and hasattr(X, "to_numpy"):
        X = X.to_numpy()
    X = np.asarray(X)
    if X.dtype.kind == "O":
        values = X.astype(np.float64)
        integral = all(isinstance(v, numbers.Integral) for v in X.flat)
        X = X.astype(np.int64) if integral and X.size and np.all(np.abs(values) < 2**63) else values
    if X.dtype.kind == "b":
        X = X.astype(np.int32)
    if X.dtype.kind == "c":
        raise ValueError("Complex data not supported: %s holds complex numbers" % what)
    if X.dtype.kind not in "iuf":
        raise ValueError("%s must hold integers or real numbers, not %s" % (what, X.dtype))
    if X.ndim == 1:
        raise ValueError(
            "Expected 2D array, got 1D array instead: %s must hold one vector per row. Reshape your data either "
            "using array.reshape(-1, 1) if your data has a single feature or array.reshape(1, -1) if it contains "
            "a single sample." % what)
    if X.ndim != 2:
        raise ValueError("%s must be a 2-D array with one vector per row, got %d-D" % (what, X.ndim))
    if X.shape[1] == 0:
        raise ValueError("Found array with 0 feature(s) (shape=%s) while a minimum of 1 is required." % (X.shape,))
    if X.shape[0] == 0:
        raise ValueError("Found array with 0 sample(s) (shape=%s) while a minimum of 1 is required." % (X.shape,))
    if X.dtype.kind == "f" and not np.all(np.isfinite(X)):
        raise ValueError("Input %s contains NaN or infinity" % what)
    return X


def real_dtype(X):
    """The float dtype results take for data X: float32 stays float32."""
    return np.dtype(np.float32) if X.dtype == np.float32 else np.dtype(np.float64)


def int32_rows(X):
    """X as int32 when it holds whole numbers within 32 bits, else None."""
    if X.dtype.kind in "iu":
        if X.size == 0 or (X.min() >= INT32_MIN and X.max() <= INT32_MAX):
            return np.ascontiguousarray(X, dtype=np.int32)
        return None
    if np.all(X == np.rint(X)) and X.min() >= INT32_MIN and X.max() <= INT32_MAX:
        return np.ascontiguousarray(X, dtype=np.int32)
    return None


class Mapping:
    """The map between the caller's units and the library's integers:
    x = offset + integer * step (step = span / resolution); for integer
    data the identity (offset 0, step 1)."""

    def __init__(self, integer, offset=None, span=1.0, resolution=1):
        self.integer = integer
        self.offset = offset
        self.span = float(span)
        self.resolution = int(resolution)
        self.step = self.span / self.resolution

    def to_int(self, X, what):
        """Rows of the caller's units as the library's integers (rounded)."""
        X = check_rows(X, what)
        if not self.integer and X.shape[1] != self.offset.size:
            raise ValueError("%s has %d elements per row, the training set %d" % (what, X.shape[1], self.offset.size))
        if self.integer:
            values = X if X.dtype.kind in "iu" else np.rint(X)
        else:
            values = np.rint((X.astype(np.float64) - self.offset) / self.span * self.resolution)
        if values.min() < INT32_MIN or values.max() > INT32_MAX:
            raise ValueError("%s holds values outside the range the fitted data map into 32-bit integers" % what)
        return np.ascontiguousarray(values, dtype=np.int32)

    def to_caller(self, V):
        V = np.asarray(V, dtype=np.float64)
        return V if self.integer else self.offset + V * self.step

    def error_to_caller(self, e):
        return e if self.integer else e * self.step * self.step


def _distinct(rows):
    return np.unique(rows, axis=0).shape[0]


def _map(X, offset, span, resolution):
    return np.rint((X - offset) / span * resolution)


def real_mapping(X, resolution=None):
    """The mapping of the rows X (float64, the rows of weight above 0)."""
    length = X.shape[1]
    offset = X.min(axis=0)
    with np.errstate(over="ignore", invalid="ignore"):
        spans = X.max(axis=0) - offset
    if not np.all(np.isfinite(spans)):
        k = int(np.argmin(np.isfinite(spans)))
        raise ValueError("feature %d of X spans %g to %g, a range beyond float64; no mapping can hold it"
                         % (k, offset[k], X[:, k].max()))
    k = int(np.argmax(spans))
    span = float(spans[k])
    if span > math.sqrt(FLOAT_MAX / length):
        raise ValueError(
            "feature %d of X spans %g: squared distances of such vectors of %d elements leave the range of "
            "float64, so no error could be measured on them" % (k, span, length))
    if span == 0:
        span = 1.0
    if resolution is None:
        narrow = narrow_resolution(length)
        if narrow > 0 and _distinct(_map(X, offset, span, narrow)) == _distinct(X):
            resolution = narrow
        else:
            resolution = wide_resolution(length)
    return Mapping(False, offset, span, resolution)


def check_resolution(resolution):
    if resolution is not None and (
        isinstance(resolution, bool)
        or not isinstance(resolution, numbers.Integral)
        or not 1 <= resolution <= INT32_MAX
    ):
        raise ValueError("resolution must be None or an integer 1..2**31 - 1, not %r" % (resolution,))


def header_of(X, length, max_value, low, high):
    """The record header for rows X: the image's from image_blocks, else
    length x 1 with the element width of the range low..high."""
    header = dict(dimension_x=length, dimension_y=1, bytes_per_element=element_width(low, high), header_int6=0,
                  max_value=max_value, header_int8=0, generation_method="")
    image = getattr(X, "image_header", None)
    if image is not None and image["dimension_x"] * image["dimension_y"] == length:
        header["dimension_x"], header["dimension_y"] = image["dimension_x"], image["dimension_y"]
        if max_value is None:
            header["bytes_per_element"], header["max_value"] = image["bytes_per_element"], image["max_value"]
    if header["max_value"] is None:
        header["max_value"] = high
    return header


def weights(sample_weight, n):
    """The weights (float64) and the library's frequencies (int32) of n rows.

    Whole numbers with a sum within 2**31 - 1 are the frequencies as they
    stand. Others are scaled so that their sum is 2**31 - 1 - n and rounded,
    a positive weight to at least 1: each frequency is then within half a
    unit, about 5e-10 of the total weight, of its share."""
    if sample_weight is None:
        return np.ones(n), np.ones(n, dtype=np.int32)
    w = np.asarray(sample_weight)
    if w.ndim != 1 or w.shape[0] != n:
        raise ValueError("sample_weight must hold one weight per vector (%d), got shape %s" % (n, w.shape))
    if w.dtype.kind == "O":
        w = w.astype(np.float64)
    if w.dtype.kind not in "biuf":
        raise ValueError("sample_weight must be numbers, not %s" % w.dtype)
    w = w.astype(np.float64)
    if not np.all(np.isfinite(w)):
        raise ValueError("sample_weight holds NaN or infinite values")
    if np.any(w < 0):
        raise ValueError("sample_weight holds negative weights")
    total = w.sum()
    if total == 0:
        raise ValueError("sample_weight sums to 0")
    if np.all(w == np.rint(w)) and total <= INT32_MAX:
        return w, w.astype(np.int32)
    freqs = np.rint(w / total * (INT32_MAX - n))
    freqs[(w > 0) & (freqs < 1)] = 1
    return w, freqs.astype(np.int32)
