"""The extension's calls run side by side: every call is a run of its own
(its generator, its messages, its thread count), so fits on several Python
threads, a fit inside another fit's callback and scikit-learn's threading
backend give the results each run gives alone, and an error stays with the
run that made it."""

import threading
import warnings

import numpy as np
import pytest

import vqtools
from vqtools import _vqtools
from vqtools._options import BREED_ROWS, values


def fitted(m):
    return m.codebook_, m.labels_, m.history_


def assert_same(want, got):
    for a, b in zip(want, got):
        np.testing.assert_array_equal(np.asarray(a), np.asarray(b))


def test_two_fits_on_two_threads_run_side_by_side_with_the_results_each_gives_alone(blocks):
    params = [dict(n_codes=16, generations=4, generation_size=5, mutations=1, random_state=11),
              dict(n_codes=9, generations=4, generation_size=4, crossover="random_crossover",
                   selection="roulette_wheel", noise=dict(randomizing=1), random_state=12)]
    alone = [fitted(vqtools.GeneticVQ(**p).fit(blocks)) for p in params]
    # Each run waits at generation 1 until the other is there too: runs that
    # took turns would never meet.
    both = threading.Barrier(2, timeout=60)
    results, errors = [None, None], []

    def work(i):
        def meet(g, mse):
            if g == 1:
                both.wait()
        try:
            results[i] = fitted(vqtools.GeneticVQ(callback=meet, **params[i]).fit(blocks))
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)
    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    for want, got in zip(alone, results):
        assert_same(want, got)


def test_a_fit_inside_a_callback_gives_the_result_it_gives_alone(blocks):
    inner = dict(n_codes=6, generations=2, random_state=5)
    want = fitted(vqtools.GeneticVQ(**inner).fit(blocks))
    outer_alone = fitted(vqtools.GeneticVQ(n_codes=12, generations=3, random_state=6).fit(blocks))
    got = []
    outer = vqtools.GeneticVQ(n_codes=12, generations=3, random_state=6,
                              callback=lambda g, mse: got.append(fitted(vqtools.GeneticVQ(**inner).fit(blocks))))
    assert_same(outer_alone, fitted(outer.fit(blocks)))
    assert len(got) == 4
    for g in got:
        assert_same(want, g)


def test_an_error_stays_with_the_run_that_made_it(blocks):
    # A run that the engine refuses, started from the callback of another
    # run and finished while that run waits: its message is its own, and
    # the other run ends as it ends alone, without a word of it.
    options = values(BREED_ROWS, {("S", 1): 0})
    header = dict(dimension_x=16, dimension_y=1, bytes_per_element=1, header_int6=0, max_value=255,
                  header_int8=0, generation_method="")
    X = np.ascontiguousarray(blocks, dtype=np.int32)
    w = np.ones(len(X), dtype=np.int32)
    raised = []

    def refused():
        try:
            _vqtools.breed(X, w, header, options, 1, 2, None, 0)
        except ValueError as e:
            raised.append(str(e))

    def callback(g, mse):
        if g == 1:
            t = threading.Thread(target=refused)
            t.start()
            t.join(60)
    alone = fitted(vqtools.GeneticVQ(n_codes=8, generations=2, random_state=9).fit(blocks))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        m = vqtools.GeneticVQ(n_codes=8, generations=2, random_state=9, callback=callback).fit(blocks)
    assert raised == ["ERROR: Parameter S(1) = 0 is out of range [1,30000]."]
    assert_same(alone, fitted(m))


def test_grid_search_with_two_jobs_on_the_threading_backend(blocks):
    pytest.importorskip("sklearn")
    from joblib import parallel_backend
    from sklearn.model_selection import GridSearchCV

    grid = {"n_codes": [4, 12], "crossover": ["pnn_new", "copy_best"]}

    def search(jobs):
        m = vqtools.GeneticVQ(generations=2, generation_size=4, random_state=3)
        return GridSearchCV(m, grid, cv=2, n_jobs=jobs).fit(blocks.astype(float))
    one = search(1)
    with parallel_backend("threading"):
        two = search(2)
    assert two.best_params_ == one.best_params_
    np.testing.assert_array_equal(two.cv_results_["mean_test_score"], one.cv_results_["mean_test_score"])
    np.testing.assert_array_equal(two.best_estimator_.cluster_centers_, one.best_estimator_.cluster_centers_)
