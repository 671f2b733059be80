#!/usr/bin/python3
"""compare_python.py [--build BUILD] [--runs N]

GeneticVQ (vqtools) and scikit-learn's KMeans (k-means++, n_init=1 and 10)
side by side on the same arrays: the 4x4 blocks of the bundled photograph,
scikit-learn's digits, and the digits scaled to [0, 1]; on one thread and
on every processor. Prints the best wall time of N runs, the MSE per
element in the data's own units (nearest code vector of every vector,
computed the same way for all) and the ratios to KMeans n_init=10.

Needs the package (make python) and Debian's python3-sklearn.
"""

import argparse
import os
import sys
import time

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
parser = argparse.ArgumentParser(description=__doc__.splitlines()[2])
parser.add_argument("--build", default=os.path.join(here, "..", "build"))
parser.add_argument("--runs", type=int, default=3)
args = parser.parse_args()
sys.path.insert(0, os.path.join(args.build, "python"))

import vqtools  # noqa: E402
from sklearn.cluster import KMeans  # noqa: E402
from sklearn.datasets import load_digits  # noqa: E402
from threadpoolctl import threadpool_limits  # noqa: E402


def read_pgm(path):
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
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(data[pos + 1 :], dtype=np.uint8, count=width * height).reshape(height, width)


def mse(X, centres):
    """MSE per element of X against its nearest centre."""
    X = np.asarray(X, dtype=np.float64)
    best = np.full(X.shape[0], np.inf)
    for a in range(0, centres.shape[0], 64):
        C = centres[a : a + 64]
        d = (X * X).sum(1)[:, None] - 2 * X @ C.T + (C * C).sum(1)[None, :]
        best = np.minimum(best, d.min(1))
    return float(np.maximum(best, 0).mean() / X.shape[1])


def timed(make):
    best, result = None, None
    for _ in range(args.runs):
        t = time.perf_counter()
        result = make()
        elapsed = time.perf_counter() - t
        best = elapsed if best is None else min(best, elapsed)
    return best, result


digits = load_digits().data
sets = [
    ("camera 4x4 blocks", vqtools.image_blocks(read_pgm(os.path.join(here, "..", "data", "camera.pgm"))), 256),
    ("digits (0..16)", digits.astype(np.int64), 32),
    ("digits scaled to [0, 1]", digits / 16.0, 32),
]
threads = os.cpu_count() or 1
if hasattr(os, "sched_getaffinity"):
    threads = len(os.sched_getaffinity(0))

for name, X, k in sets:
    print("== %s: %d vectors of %d, %d code vectors" % (name, X.shape[0], X.shape[1], k))
    print("%-44s %12s %12s %12s" % ("", "MSE", "1 thread", "%d threads" % threads))
    methods = [
        ("GeneticVQ(generations=20, gla_iterations=2)",
         lambda n: vqtools.GeneticVQ(n_codes=k, generations=20, gla_iterations=2, random_state=1,
                                     n_threads=n).fit(X).cluster_centers_),
        ("KMeans k-means++ n_init=1",
         lambda n: KMeans(k, init="k-means++", n_init=1, random_state=1).fit(X).cluster_centers_),
        ("KMeans k-means++ n_init=10",
         lambda n: KMeans(k, init="k-means++", n_init=10, random_state=1).fit(X).cluster_centers_),
    ]
    rows = []
    for label, fit in methods:
        times = []
        for n in (1, threads):
            with threadpool_limits(n):
                t, centres = timed(lambda: fit(n))
            times.append(t)
        rows.append((label, mse(X, centres), times))
        print("%-44s %12.5g %10.3f s %10.3f s" % (label, rows[-1][1], times[0], times[1]))
    g, ref = rows[0], rows[2]
    print("  GeneticVQ / KMeans n_init=10: MSE %.3f, time %.3f (1 thread), %.3f (%d threads)"
          % (g[1] / ref[1], g[2][0] / ref[2][0], g[2][1] / ref[2][1], threads))
    print()
