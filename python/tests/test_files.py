"""File names and sizes at the package's file functions: names as str,
bytes or os.PathLike, a NUL byte refused before any file is touched, a
partitioning refused before its memory is asked for."""

import os
import pathlib

import numpy as np
import pytest

import vqtools


class Named:
    """An os.PathLike that is neither str nor pathlib."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("kind", [str, os.fsencode, pathlib.Path, Named])
def test_names_may_be_str_bytes_or_path_like(tmp_path, blocks, kind):
    ts, cb, pa = (kind(str(tmp_path / name)) for name in ("t.ts", "c.cb", "p.pa"))
    vqtools.write_training_set(ts, blocks[:20])
    vqtools.write_codebook(cb, blocks[:4])
    vqtools.write_partitioning(pa, np.arange(20) % 4, ts)
    np.testing.assert_array_equal(vqtools.read_training_set(ts).vectors, blocks[:20])
    np.testing.assert_array_equal(vqtools.read_codebook(cb).vectors, blocks[:4])
    np.testing.assert_array_equal(vqtools.read_partitioning(pa, ts), np.arange(20) % 4)


def test_a_name_with_a_nul_byte_is_refused_and_touches_nothing(tmp_path, blocks):
    # Regression: a name cut at the NUL byte, and the file named by the part
    # before it replaced.
    keep = tmp_path / "keep.ts"
    keep.write_bytes(b"kept")
    writes = [
        lambda name: vqtools.write_codebook(name, blocks[:4], overwrite=True),
        lambda name: vqtools.write_training_set(name, blocks[:4], overwrite=True),
        lambda name: vqtools.write_partitioning(name, np.zeros(4, dtype=int), blocks[:4], overwrite=True),
        vqtools.read_codebook,
        lambda name: vqtools.read_partitioning(name, blocks[:4]),
    ]
    for call in writes:
        for name in (str(keep) + "\0.cb", os.fsencode(str(keep)) + b"\0.cb"):
            with pytest.raises(ValueError, match="null byte"):
                call(name)
    assert keep.read_bytes() == b"kept"
    assert sorted(os.listdir(tmp_path)) == ["keep.ts"]


@pytest.mark.parametrize("count,message", [
    (21, "at most 20 partitions, not 21"),
    (2**31 - 1, "at most 20 partitions, not 2147483647"),
    (2**31, "n_partitions must be None or an integer"),
    (0, "n_partitions must be None or an integer"),
    (3, r"label 3 of vector 3 is outside 0..2"),
])
def test_a_partitioning_is_refused_before_its_memory_is_asked_for(tmp_path, blocks, count, message):
    # 2**31 - 1 partitions for 20 vectors asked for about 24 GB.
    with pytest.raises(ValueError, match=message):
        vqtools.write_partitioning(tmp_path / "p.pa", np.arange(20) % 4, blocks[:20], n_partitions=count)
    assert not (tmp_path / "p.pa").exists()
    vqtools.write_partitioning(tmp_path / "p.pa", np.arange(20) % 4, blocks[:20], n_partitions=20)
