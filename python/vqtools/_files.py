"""The system's files as numpy arrays, through the library's own readers and
writers: the same validation and the same messages, raised as VQError.

Training sets and codebooks share one format; a VectorFile holds one with
every header field, so that what is read can be written again byte for
byte. Partitionings are label arrays (0-based) for a training set.
"""

import numbers
import os

import numpy as np

from . import _vqtools
from ._data import INT32_MAX, INT32_MIN, element_width, weights


class VectorFile:
    """A training set or codebook: vectors (int32, one per row), freqs,
    names (None or one text per vector), dimension_x, dimension_y,
    bytes_per_element, max_value, header_int6, header_int8,
    generation_method and version (the first line as read)."""

    def __init__(self, vectors, freqs=None, names=None, dimension_x=None, dimension_y=1, bytes_per_element=None,
                 max_value=None, header_int6=0, header_int8=0, generation_method="", version=None):
        V = np.asarray(vectors)
        if V.ndim != 2 or V.shape[0] == 0 or V.shape[1] == 0:
            raise ValueError("vectors must be a non-empty 2-D array with one vector per row")
        if not np.issubdtype(V.dtype, np.integer):
            if not np.issubdtype(V.dtype, np.floating) or not np.all(V == np.rint(V)):
                raise ValueError("the files hold integers: vectors must hold whole numbers")
        if V.min() < INT32_MIN or V.max() > INT32_MAX:
            raise ValueError("vectors hold values outside the 32-bit range")
        self.vectors = np.ascontiguousarray(V, dtype=np.int32)
        n, length = self.vectors.shape
        if freqs is None:
            self.freqs = np.ones(n, dtype=np.int32)
        else:
            f = np.asarray(freqs)
            if f.shape != (n,) or np.any(f < 0) or np.any(f != np.rint(f)) or f.sum() > INT32_MAX:
                raise ValueError("freqs must hold one whole number >= 0 per vector, with a sum within int32")
            self.freqs = f.astype(np.int32)
        if names is not None:
            names = [str(t) for t in names]
            if len(names) != n:
                raise ValueError("names must hold one name per vector")
        self.names = names
        if dimension_x is None:
            dimension_x, dimension_y = length, 1
        if dimension_x * dimension_y != length:
            raise ValueError("dimensions %d x %d do not give vectors of %d elements" % (dimension_x, dimension_y, length))
        self.dimension_x = int(dimension_x)
        self.dimension_y = int(dimension_y)
        low, high = int(self.vectors.min()), int(self.vectors.max())
        self.bytes_per_element = element_width(low, high) if bytes_per_element is None else int(bytes_per_element)
        self.max_value = high if max_value is None else int(max_value)
        self.header_int6 = int(header_int6)
        self.header_int8 = int(header_int8)
        self.generation_method = str(generation_method)
        self.version = version

    def _header(self):
        return dict(
            dimension_x=self.dimension_x,
            dimension_y=self.dimension_y,
            bytes_per_element=self.bytes_per_element,
            header_int6=self.header_int6,
            max_value=self.max_value,
            header_int8=self.header_int8,
            generation_method=self.generation_method,
        )

    def __len__(self):
        return self.vectors.shape[0]

    def __repr__(self):
        return "VectorFile(%d vectors of %d x %d, max_value %d)" % (
            len(self), self.dimension_x, self.dimension_y, self.max_value)


def _record(d):
    return VectorFile(d["vectors"], d["freqs"], d["names"], d["dimension_x"], d["dimension_y"],
                      d["bytes_per_element"], d["max_value"], d["header_int6"], d["header_int8"],
                      d["generation_method"], d["version"])


def _as_file(data, sample_weight=None, **header):
    if isinstance(data, VectorFile):
        if sample_weight is not None or any(v is not None for v in header.values()):
            raise ValueError("give either a VectorFile or an array with its header fields")
        return data
    freqs = None
    if sample_weight is not None:
        w, freqs = weights(sample_weight, np.asarray(data).shape[0])
        if not np.array_equal(w, freqs):
            raise ValueError("a file's frequencies are whole numbers with a sum within 2**31 - 1")
    dims = header.pop("dimensions", None)
    kw = {k: v for k, v in header.items() if v is not None}
    if dims is not None:
        kw["dimension_x"], kw["dimension_y"] = dims
    return VectorFile(data, freqs, **kw)


def _path(path):
    """A file name given as str, bytes or os.PathLike, as a str (the library
    refuses one that holds a NUL byte, as open does)."""
    try:
        return os.fsdecode(os.fspath(path))
    except TypeError:
        raise TypeError("a file name is str, bytes or os.PathLike, not %s" % type(path).__name__) from None


def read_training_set(path):
    """Reads a training-set file (any version the programs read) into a VectorFile."""
    return _record(_vqtools.read_record(_path(path)))


def read_codebook(path):
    """Reads a codebook file into a VectorFile (the format is the training sets')."""
    return _record(_vqtools.read_record(_path(path)))


def _write(path, kind, data, sample_weight, overwrite, header):
    name = _path(path)
    f = _as_file(data, sample_weight, **header)
    _vqtools.write_record(name, f.vectors, f.freqs, f._header(), kind, f.names or [], bool(overwrite))


def write_training_set(path, X, sample_weight=None, *, names=None, dimensions=None, max_value=None,
                       bytes_per_element=None, generation_method=None, overwrite=False):
    """Writes integer vectors (rows of X, or a VectorFile) as a training set
    ("VQ TRAINING SET 2.0"), frequencies from sample_weight. The element
    width and MaxValue follow the data's range as in vqdata from-csv unless
    given; dimensions=(x, y) sets DimensionX and DimensionY (default: the
    row length and 1). An existing file is refused unless overwrite."""
    _write(path, _vqtools.TSFILE, X, sample_weight, overwrite,
           dict(names=names, dimensions=dimensions, max_value=max_value, bytes_per_element=bytes_per_element,
                generation_method=generation_method))


def write_codebook(path, codebook, freqs=None, *, names=None, dimensions=None, max_value=None,
                   bytes_per_element=None, generation_method=None, overwrite=False):
    """Writes code vectors (rows, or a VectorFile) as a codebook ("VQ CODEBOOK 2.0")."""
    _write(path, _vqtools.CBFILE, codebook, freqs, overwrite,
           dict(names=names, dimensions=dimensions, max_value=max_value, bytes_per_element=bytes_per_element,
                generation_method=generation_method))


def _training_set(training_set):
    if isinstance(training_set, VectorFile):
        return training_set
    if isinstance(training_set, (str, bytes, os.PathLike)):
        return read_training_set(training_set)
    return VectorFile(training_set)


def read_partitioning(path, training_set):
    """Reads a partitioning file for training_set (a VectorFile, an array of
    its rows or a file name) and returns each vector's partition, 0-based."""
    name = _path(path)
    ts = _training_set(training_set)
    return _vqtools.read_labels(name, ts.vectors, ts.freqs, ts._header())


def write_partitioning(path, labels, training_set, n_partitions=None, *, overwrite=False):
    """Writes labels (0-based, one per vector of training_set) as a
    partitioning file of n_partitions partitions (default: the largest
    label + 1), at most one per vector; the training set's names appear
    on its lines."""
    name = _path(path)
    ts = _training_set(training_set)
    labels = np.asarray(labels)
    if labels.ndim != 1 or not np.issubdtype(labels.dtype, np.integer) or labels.shape[0] != len(ts):
        raise ValueError("labels must hold one integer per training vector (%d)" % len(ts))
    if labels.min() < 0 or labels.max() >= INT32_MAX:
        raise ValueError("labels must lie within 0..%d" % (INT32_MAX - 1))
    if n_partitions is None:
        count = int(labels.max()) + 1
    elif isinstance(n_partitions, numbers.Integral) and not isinstance(n_partitions, bool) and \
            1 <= n_partitions <= INT32_MAX:
        count = int(n_partitions)
    else:
        raise ValueError("n_partitions must be None or an integer 1..2**31 - 1, not %r" % (n_partitions,))
    _vqtools.write_labels(name, np.ascontiguousarray(labels, dtype=np.int32), count, ts.vectors, ts.freqs,
                          ts._header(), ts.names or [], bool(overwrite))


def _image(img):
    img = np.asarray(img)
    if not np.issubdtype(img.dtype, np.integer):
        raise ValueError("an image holds integer samples, not %s" % img.dtype)
    if img.ndim not in (2, 3) or (img.ndim == 3 and img.shape[2] != 3):
        raise ValueError("an image is (rows, columns) for grey or (rows, columns, 3) for colour, not %s" % (img.shape,))
    maxval = 255 if img.dtype.itemsize == 1 else 65535
    if img.size and (img.min() < 0 or img.max() > 65535):
        raise ValueError("image samples must lie within 0..65535")
    return img, maxval


def _block(img, block):
    try:
        width, height = (int(b) for b in block)
    except (TypeError, ValueError):
        raise ValueError("block must be (width, height), not %r" % (block,)) from None
    if width < 1 or height < 1:
        raise ValueError("a block must be at least 1x1, not %dx%d" % (width, height))
    if img.shape[1] < width or img.shape[0] < height:
        raise ValueError("the image (%d x %d pixels) is smaller than one %dx%d block"
                         % (img.shape[1], img.shape[0], width, height))
    return width, height


class ImageBlocks(np.ndarray):
    """The rows image_blocks gives: a numpy array that also keeps the header
    vqdata from-image writes for them (image_header: dimension_x,
    dimension_y, bytes_per_element, max_value), so that a codebook fitted
    on them has the block shape vqdata quantize asks for. Slices and
    arithmetic keep it; a fit uses it only where the row length matches."""

    def __array_finalize__(self, obj):
        self.image_header = getattr(obj, "image_header", None)


def image_blocks(img, block=(4, 4)):
    """The complete blocks of img in raster order, one vector per row, as
    vqdata from-image cuts them: a grey block holds its pixels row by row, a
    colour block its red, then green, then blue plane. block is
    (width, height); incomplete blocks at the edges are left out. Returns an
    ImageBlocks array (int32): GeneticVQ().fit on it runs as vqbreed on
    the training set vqdata from-image writes."""
    img, maxval = _image(img)
    width, height = _block(img, block)
    rows = _vqtools.image_blocks(img.astype(np.int64), int(width), int(height), maxval).view(ImageBlocks)
    grey = img.ndim == 2
    rows.image_header = dict(dimension_x=width if grey else width * height, dimension_y=height if grey else 3,
                             bytes_per_element=2 if maxval > 255 else 1, max_value=maxval)
    return rows


def image_from_blocks(blocks, image, block=(4, 4)):
    """The inverse of image_blocks, as vqdata quantize rebuilds a picture:
    a copy of image with every complete block replaced by the matching row
    of blocks, each element rounded to an integer and clamped to the
    image's sample range; pixels outside complete blocks stay as they are.
    image gives the shape and dtype (an array of zeros serves)."""
    img, maxval = _image(image)
    width, height = _block(img, block)
    out = np.ascontiguousarray(img, dtype=np.int64).copy()
    B = np.rint(np.asarray(blocks, dtype=np.float64))
    B = np.clip(B, INT32_MIN, INT32_MAX).astype(np.int32)
    _vqtools.blocks_into_image(out, np.ascontiguousarray(B), int(width), int(height), maxval)
    return out.astype(img.dtype)
