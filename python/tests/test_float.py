"""Real data: what squared Euclidean distance keeps, the mapping keeps. A fit
reaches KMeans's inertia however features are moved, widened or scaled,
with outliers far from tight blobs; spans that float64 cannot hold are
refused."""

import numpy as np
import pytest

import vqtools
from vqtools import _vqtools

sklearn = pytest.importorskip("sklearn")
from sklearn.cluster import KMeans  # noqa: E402
from sklearn.datasets import make_blobs  # noqa: E402

BLOBS, _ = make_blobs(n_samples=600, n_features=5, centers=4, random_state=0)
TIGHT, _ = make_blobs(n_samples=600, n_features=2, centers=8, cluster_std=0.05, random_state=0)


def moved(X, k, by):
    X = X.copy()
    X[:, k] += by
    return X


def widened(X, k, by):
    X = X.copy()
    X[:, k] *= by
    return X


# (case, data, codes, unit of the comparison, whether the 16-bit kernel's
# resolution keeps its rows apart (None: either))
CASES = [
    ("blobs", BLOBS, 4, 1.0, True),
    ("one feature moved by 1e6", moved(BLOBS, 0, 1e6), 4, 1.0, True),
    ("one feature moved by 1e12", moved(BLOBS, 3, 1e12), 4, 1.0, None),
    ("one feature 1e6 times wider", widened(BLOBS, 0, 1e6), 4, 1.0, False),
    ("tight blobs and an outlier at 1e4", np.vstack([TIGHT, [[1e4, 1e4]]]), 9, 1.0, False),
    ("a span near 1e150", BLOBS * 1e150, 4, 1e150, True),
    ("a span near 1e-305", BLOBS * 1e-306, 4, 1e-306, True),
]


@pytest.mark.parametrize("name,X,k,unit,narrow", CASES, ids=[c[0] for c in CASES])
def test_a_fit_reaches_the_inertia_of_kmeans(name, X, k, unit, narrow):
    m = vqtools.GeneticVQ(n_codes=k, random_state=0).fit(X)
    km = KMeans(k, n_init=1, random_state=0).fit(X / unit)
    # Errors in the unit of the case, where float64 holds their squares.
    d = (X - m.cluster_centers_[m.labels_]) / unit
    # (Within what float64 holds of data moved by 1e12.)
    assert (d * d).sum() <= km.inertia_ * (1 + 1e-7), (name, (d * d).sum(), km.inertia_)
    if unit == 1.0:
        assert m.inertia_ == pytest.approx((d * d).sum(), rel=1e-12)
    # Every row in the partition of its nearest centre, each centre the mean
    # of its partition.
    np.testing.assert_array_equal(m.predict(X), m.labels_)
    for j in range(k):
        np.testing.assert_allclose(m.cluster_centers_[j] / unit, X[m.labels_ == j].mean(axis=0) / unit,
                                   rtol=1e-9, atol=1e-9 * np.abs(X / unit).max())
    if narrow is not None:
        assert (m.resolution_ == _vqtools.narrow_range(X.shape[1])) == narrow, m.resolution_
    # The scale of the data changes nothing.
    if unit != 1.0:
        np.testing.assert_array_equal(m.labels_, vqtools.GeneticVQ(n_codes=k, random_state=0).fit(X / unit).labels_)


@pytest.mark.parametrize("X,message", [
    (BLOBS * 1e300, "squared distances of such vectors of 5 elements leave the range of float64"),
    (np.array([[-1e308, 0.0], [1e308, 1.0]] * 10), "a range beyond float64; no mapping can hold it"),
])
def test_spans_that_no_mapping_can_hold_are_refused_and_the_fit_before_stays(X, message):
    m = vqtools.GeneticVQ(n_codes=4, random_state=0).fit(BLOBS[:, : X.shape[1]])
    centres, labels = m.cluster_centers_.copy(), m.labels_.copy()
    with pytest.raises(ValueError, match=message):
        m.fit(X)
    np.testing.assert_array_equal(m.cluster_centers_, centres)
    np.testing.assert_array_equal(m.labels_, labels)
    assert m.n_features_in_ == X.shape[1]


def test_float32_data_give_float32_centres_and_distances():
    X = BLOBS.astype(np.float32)
    m = vqtools.GeneticVQ(n_codes=4, random_state=0).fit(X)
    assert m.cluster_centers_.dtype == np.float32 and m.transform(X).dtype == np.float32
    assert m.labels_.dtype == np.int32 and m.predict(X).dtype == np.int32
    np.testing.assert_array_equal(m.predict(X), m.labels_)
    assert vqtools.GeneticVQ(n_codes=4, random_state=0).fit(BLOBS).transform(BLOBS).dtype == np.float64
