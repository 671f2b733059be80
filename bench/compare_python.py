#!/usr/bin/python3
"""compare_python.py [--build BUILD] [--seeds S] [--runs N] [--sets NAME,...]

GeneticVQ (vqtools) beside scikit-learn's KMeans (k-means++, n_init=1 and
10) on the same arrays: the 4x4 blocks of the bundled photographs (camera,
grass), scikit-learn's digits as integers and scaled to [0, 1], and 3000
Gaussian points of 2 and 16 dimensions (GeneticVQ() and KMeans() with
their default 8 clusters). GeneticVQ runs with its defaults (only n_codes
given), and as an expert would configure it for the command line.

Every method runs with seeds 1..S; the table gives the median inertia
(sum of squared distances to the nearest centre, computed the same way for
all, in the data's units), its ratio to KMeans n_init=10's, the median of
the best of N wall times per seed, and its ratio. Both libraries use every
processor of the affinity mask: pin the run with taskset to compare at
equal threads (taskset -c 0, taskset -c 0-7).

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
parser.add_argument("--seeds", type=int, default=3)
parser.add_argument("--runs", type=int, default=1)
parser.add_argument("--sets", default="", help="comma-separated names of data sets (default: all)")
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


def inertia(X, centres):
    """Sum over the rows of X of the squared distance to the nearest centre."""
    X = np.asarray(X, dtype=np.float64)
    best = np.full(X.shape[0], np.inf)
    for a in range(0, centres.shape[0], 16):
        d = X[:, None, :] - centres[None, a : a + 16, :]
        best = np.minimum(best, np.einsum("ijk,ijk->ij", d, d).min(axis=1))
    return float(best.sum())


def timed(fit):
    best, result = None, None
    for _ in range(args.runs):
        t = time.perf_counter()
        result = fit()
        elapsed = time.perf_counter() - t
        best = elapsed if best is None else min(best, elapsed)
    return best, result


digits = load_digits().data
gauss = np.random.RandomState(0)
sets = [
    ("camera", "camera 4x4 blocks", vqtools.image_blocks(read_pgm(os.path.join(here, "..", "data", "camera.pgm"))),
     256),
    ("grass", "grass 4x4 blocks", vqtools.image_blocks(read_pgm(os.path.join(here, "..", "data", "grass.pgm"))), 256),
    ("digits", "digits (0..16)", digits.astype(np.int64), 32),
    ("digits01", "digits scaled to [0, 1]", digits / 16.0, 32),
    ("gauss2", "3000 Gaussian points, 2 dimensions", gauss.randn(3000, 2), 8),
    ("gauss16", "3000 Gaussian points, 16 dimensions", gauss.randn(3000, 16), 8),
]
chosen = set(filter(None, args.sets.split(",")))
threads = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
print("%d thread%s, seeds 1..%d, best of %d run%s per seed" % (
    threads, "" if threads == 1 else "s", args.seeds, args.runs, "" if args.runs == 1 else "s"))

for key, name, X, k in sets:
    if chosen and key not in chosen:
        continue
    print()
    print("== %s: %d vectors of %d, %d code vectors" % (name, X.shape[0], X.shape[1], k))
    print("%-56s %14s %7s %10s %7s" % ("", "inertia", "ratio", "time", "ratio"))
    methods = [
        ("GeneticVQ(n_codes=%d)" % k, lambda s: vqtools.GeneticVQ(n_codes=k, random_state=s)),
        ("GeneticVQ(n_codes=%d, generations=20, gla_iterations=2)" % k,
         lambda s: vqtools.GeneticVQ(n_codes=k, generations=20, gla_iterations=2, random_state=s)),
        ("KMeans(%d, n_init=1)" % k, lambda s: KMeans(k, n_init=1, random_state=s)),
        ("KMeans(%d, n_init=10)" % k, lambda s: KMeans(k, n_init=10, random_state=s)),
    ]
    rows = []
    for label, make in methods:
        errors, times = [], []
        for seed in range(1, args.seeds + 1):
            with threadpool_limits(threads):
                t, model = timed(lambda: make(seed).fit(X))
            errors.append(inertia(X, np.asarray(model.cluster_centers_, dtype=np.float64)))
            times.append(t)
        rows.append((label, float(np.median(errors)), float(np.median(times))))
    reference = rows[-1]
    for label, e, t in rows:
        print("%-56s %14.6g %7.4f %8.3f s %7.3f" % (label, e, e / reference[1], t, t / reference[2]))
