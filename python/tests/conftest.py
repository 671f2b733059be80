"""Fixtures of the vqtools suite: the built programs and a small training
set of camera blocks."""

import os
import subprocess

import numpy as np
import pytest

import vqtools

SOURCE = os.environ.get("VQ_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("VQ_BUILD_DIR", os.path.join(SOURCE, "build"))


def program(name):
    return os.path.join(BUILD, name)


def run(args, seed=None, cwd=None):
    """Runs a built program; returns its standard output (fails on a non-zero status)."""
    env = dict(os.environ)
    env.pop("VQ_SEED", None)
    if seed is not None:
        env["VQ_SEED"] = str(seed)
    r = subprocess.run(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    assert r.returncode == 0, (args, r.stdout, r.stderr)
    return r.stdout


@pytest.fixture(scope="session")
def camera_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("camera") / "camera.ts"
    run([program("vqdata"), "from-image", os.path.join(SOURCE, "data", "camera.pgm"), str(path)])
    return path


@pytest.fixture(scope="session")
def blocks(camera_file):
    """Every 41st of the 16384 camera blocks: 400 vectors of 16 elements."""
    return vqtools.read_training_set(camera_file).vectors[::41][:400].copy()


def read_pgm(path):
    """A binary grey Netpbm image (no comments) as an array."""
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos : pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P5"
    width, height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    raster = data[pos + 1 :]
    dtype = np.uint8 if maxval < 256 else ">u2"
    return np.frombuffer(raster, dtype=dtype, count=width * height).reshape(height, width)
