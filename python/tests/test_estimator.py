"""GeneticVQ and cross as a Python user meets them: parameters, data
handling, weights, errors, runs and predictions in threads, callbacks,
Ctrl-C."""

import os
import re
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import vqtools
from vqtools import _vqtools
from conftest import SOURCE


def small(**params):
    base = dict(n_codes=8, generations=2, generation_size=4, random_state=3)
    base.update(params)
    return vqtools.GeneticVQ(**base)


def test_defaults_differ_from_the_programs_only_where_documented():
    # vqbreed's defaults, and the three that the package changes for Python users.
    program = dict(n_codes=256, generations=10, generation_size=8, gla_iterations=0, gla_best=0, crossover="pnn_new",
                   initial="random_cb", selection="elitist_1", mutations=0, random_vector="equal_weights", noise=None,
                   empty_clusters="remove")
    ours = vqtools.GeneticVQ().get_params()
    changed = {k for k in program if ours[k] != program[k]}
    assert changed == {"n_codes", "generations", "gla_iterations"}


def test_predict_transform_and_score_agree_with_the_fit(blocks):
    m = small(n_codes=16).fit(blocks)
    np.testing.assert_array_equal(m.predict(blocks), m.labels_)
    np.testing.assert_array_equal(small(n_codes=16).fit_predict(blocks), m.labels_)
    d = m.transform(blocks)
    assert d.shape == (len(blocks), 16)
    brute = ((blocks[:, None, :].astype(float) - m.cluster_centers_[None]) ** 2).sum(-1)
    np.testing.assert_allclose(d**2, brute)
    # The nearest, the first among equals.
    np.testing.assert_array_equal(np.argmin(brute, axis=1), m.labels_)
    assert m.score(blocks) == pytest.approx(-m.inertia_)
    assert m.inertia_ == pytest.approx(brute.min(axis=1).sum())
    # The best solution's own partitioning is never better than the nearest one.
    assert m.inertia_ <= m.mse_ * blocks.size * (1 + 1e-12)


def test_predict_takes_any_finite_rows(blocks):
    # Rows beyond what the fitted data map into: fractions, values beyond
    # 32 bits, far outside the fitted range; and ties, where the first of
    # equally near centres wins.
    rng = np.random.RandomState(1)
    rows = np.vstack([rng.uniform(-300, 600, size=(50, 16)), np.full((2, 16), 3e12), np.full((1, 16), -1e150)])
    for model, X in ((small(n_codes=16).fit(blocks), blocks), (small(n_codes=16).fit(blocks / 7.0), blocks / 7.0)):
        C = model.cluster_centers_
        for Y in (rows, rows / 7.0, C[3:4], X.astype(np.int64) * 2**33):
            brute = ((Y[:, None, :] - C[None]) ** 2).sum(-1)
            np.testing.assert_array_equal(model.predict(Y), np.argmin(brute, axis=1))
            np.testing.assert_allclose(model.transform(Y), np.sqrt(brute), rtol=1e-12)
            assert model.score(Y) == pytest.approx(-brute.min(axis=1).sum(), rel=1e-12)
    # Centres 11 and 1: the row 6 is as near to both, and goes to the first.
    pair = small(n_codes=2).fit(np.array([[0], [2], [10], [12]] * 5))
    np.testing.assert_array_equal(pair.cluster_centers_, [[11], [1]])
    assert pair.predict([[6], [5], [7]]).tolist() == [0, 1, 0]


def test_real_data_are_mapped_with_a_common_scale_and_an_offset_per_feature(blocks):
    # Features moved apart and scaled alike map onto the integers the
    # engine gets for the blocks less each feature's smallest value.
    ints = blocks - blocks.min(axis=0)
    ints = ints[np.lexsort(ints.T[::-1])]  # the order in which real rows are given to the engine
    span = int(ints.max())
    real = ints / 255.0 + np.arange(16) * 1000.0
    a = small(n_codes=16).fit(ints)
    b = small(n_codes=16, resolution=span).fit(real)
    np.testing.assert_array_equal(b.codebook_, a.codebook_)
    np.testing.assert_allclose(b.history_ * 255.0**2, a.history_)
    # The default resolution: the 16-bit kernel's, which keeps these rows apart.
    assert small(n_codes=16).fit(real).resolution_ == _vqtools.narrow_range(16) == 8191
    # Centres: the exact means of their partitions, every row nearest its own.
    labels = b.labels_
    for j in range(16):
        np.testing.assert_allclose(b.cluster_centers_[j], real[labels == j].mean(axis=0), rtol=1e-12)
    brute = ((real[:, None, :] - b.cluster_centers_[None]) ** 2).sum(-1)
    np.testing.assert_array_equal(np.argmin(brute, axis=1), labels)
    assert b.inertia_ == pytest.approx(brute.min(axis=1).sum())
    assert b.mse_ == pytest.approx(b.inertia_ / real.size)


def test_integer_dtypes_are_used_as_they_are(blocks):
    reference = small().fit(blocks)
    for dtype in (np.uint8, np.int16, np.int64, np.uint32):
        m = small().fit(blocks.astype(dtype))
        np.testing.assert_array_equal(m.codebook_, reference.codebook_)
    # Negative values too (stored as 32-bit elements, as vqdata does).
    shifted = small().fit(blocks.astype(np.int64) - 1000)
    assert shifted.codebook_.min() >= blocks.min() - 1000 and shifted.codebook_.max() <= blocks.max() - 1000
    # Object arrays of numbers are numbers; integers beyond 32 bits are mapped.
    np.testing.assert_array_equal(small().fit(blocks.astype(object)).codebook_, reference.codebook_)
    wide = small().fit(blocks.astype(np.int64) * 2**40)
    np.testing.assert_allclose(wide.cluster_centers_ / 2**40, small().fit(blocks.astype(float)).cluster_centers_)


@pytest.mark.parametrize("X,weights,error,message", [
    (np.array([[1.0, np.nan]] * 20), None, ValueError, "NaN or infinity"),
    (np.array([[1.0, np.inf]] * 20), None, ValueError, "NaN or infinity"),
    (np.zeros((0, 4)), None, ValueError, "0 sample"),
    (np.zeros((4, 0)), None, ValueError, r"0 feature\(s\)"),
    (np.arange(20), None, ValueError, "Reshape your data"),
    (np.zeros((4, 3, 2)), None, ValueError, "3-D"),
    (np.array([["a", "b"]] * 20), None, ValueError, "integers or real numbers"),
    (np.array([[1j, 2]] * 20), None, ValueError, "Complex data not supported"),
    (np.array([[{}, 2]] * 20, dtype=object), None, TypeError, "must be a string or a"),
    (np.array([[1, 2]] * 5 + [[3, 4]] * 20), None, ValueError, "distinct"),
    (np.arange(40).reshape(20, 2), -np.ones(20), ValueError, "negative"),
    (np.arange(40).reshape(20, 2), np.zeros(20), ValueError, "sums to 0"),
    (np.arange(40).reshape(20, 2), np.ones(19), ValueError, "one weight per vector"),
    (np.arange(40).reshape(5, 8), None, ValueError, r"^Codebook size \(8\) > training set size \(5\)\."),
])
def test_bad_data_is_refused_with_a_message_that_says_which(X, weights, error, message):
    with pytest.raises(error, match=message):
        vqtools.GeneticVQ(n_codes=8, initial="random_cb").fit(X, sample_weight=weights)


def test_a_sparse_matrix_is_refused_as_sparse():
    scipy_sparse = pytest.importorskip("scipy.sparse")
    with pytest.raises(ValueError, match="sparse matrix"):
        small().fit(scipy_sparse.csr_matrix(np.eye(20)))


def test_too_few_distinct_vectors_gives_the_librarys_count():
    X = np.array([[i % 6, 0] for i in range(50)])
    with pytest.raises(ValueError) as e:
        vqtools.GeneticVQ(n_codes=8, generations=1, initial="random_cb").fit(X)
    assert str(e.value) == ("ERROR: The training set has 6 distinct vectors; a random initial codebook with codebook "
                            "size 8 needs 8. (n_samples=50, n_features=2, n_codes=8)")


def test_weights_that_are_not_whole_numbers_become_frequencies_of_the_same_shares(blocks):
    from vqtools._data import weights
    w = 1 + (np.arange(len(blocks)) % 3)
    for given, whole in ((w, True), (w / 3.0, False), (w * 1e7, False), (np.r_[w[:-1], 0] * 1e-300, False)):
        kept, freqs = weights(given, len(w))
        np.testing.assert_array_equal(kept, given)
        if whole:
            np.testing.assert_array_equal(freqs, w)
        else:
            assert 2**31 - 1 - 2 * len(w) <= freqs.sum() <= 2**31 - 1
            np.testing.assert_allclose(freqs / freqs.sum(), given / given.sum(), atol=1e-9)
            assert (freqs[given > 0] >= 1).all() and (freqs[given == 0] == 0).all()
    # Equal weights of any size give the run of no weights; the errors use
    # the weights as given.
    halves = small().fit(blocks, sample_weight=np.full(len(blocks), 0.5))
    np.testing.assert_array_equal(halves.codebook_, small().fit(blocks).codebook_)
    m = small().fit(blocks, sample_weight=w / 3.0)
    _, d2 = m._nearest(blocks)
    assert m.inertia_ == pytest.approx(float(np.dot(w / 3.0, d2)))
    assert m.score(blocks, sample_weight=w / 3.0) == pytest.approx(-m.inertia_)


def test_rows_of_weight_zero_take_no_part_in_a_fit_on_real_data(blocks):
    real = blocks / 255.0
    far = np.vstack([real, np.full((1, 16), 1e9)])
    w = np.r_[np.ones(len(real)), 0.0]
    with_row = small().fit(far, sample_weight=w)
    without = small().fit(real)
    assert with_row.resolution_ == without.resolution_
    np.testing.assert_array_equal(with_row.cluster_centers_, without.cluster_centers_)
    np.testing.assert_array_equal(with_row.labels_[:-1], without.labels_)
    # The order of the rows does not matter either.
    order = np.random.RandomState(0).permutation(len(real))
    shuffled = small().fit(real[order])
    np.testing.assert_array_equal(shuffled.cluster_centers_, without.cluster_centers_)
    np.testing.assert_array_equal(shuffled.labels_, without.labels_[order])


@pytest.mark.parametrize("params,message", [
    (dict(crossover="pnn"), "crossover='pnn' is not one of"),
    (dict(crossover=9), r"crossover=9 is outside 0..8 \(option -C\)"),
    (dict(initial="rpnn"), "initial="),
    (dict(noise=dict(temperature=3)), "noise has no key"),
    (dict(selection="elitist_zig_zag", generation_size=13), r"^Crossover iterator overflow\. \(n_samples"),
    (dict(n_threads=0), "n_threads"),
    (dict(n_threads=-2), "n_threads"),
    (dict(random_state="x"), "random_state"),
    (dict(generation_size=101), "outside 1..100"),
    (dict(resolution=2.7), "resolution must be None or an integer"),
    (dict(resolution="100"), "resolution must be None or an integer"),
    (dict(resolution=0), "resolution must be None or an integer"),
    (dict(stages=0), "stages must be None or the size of the last stage"),
    (dict(stages=101), "stages must be None or the size of the last stage"),
    (dict(stages=8.0), "stages must be None or the size of the last stage"),
    (dict(stages=2, generation_size=4), r"^ERROR: The last stage must have from 4 \(the generation size\)"),
    (dict(budget=0), "budget must be None or a number of seconds"),
    (dict(budget=-1.5), "budget must be None or a number of seconds"),
    (dict(budget=float("nan")), "budget must be None or a number of seconds"),
    (dict(budget="10"), "budget must be None or a number of seconds"),
    (dict(budget=True), "budget must be None or a number of seconds"),
])
def test_bad_parameters_are_value_errors_and_leave_the_estimator_as_it_was(blocks, params, message):
    m = small().fit(blocks)
    before = {k: v for k, v in vars(m).items() if k.endswith("_")}
    m.set_params(**params)
    with pytest.raises(ValueError, match=message):
        m.fit(blocks / 255.0)
    after = {k: v for k, v in vars(m).items() if k.endswith("_")}
    assert after.keys() == before.keys()
    for k in before:
        np.testing.assert_array_equal(after[k], before[k])


def test_a_fatal_library_error_is_an_exception_and_the_next_run_works(tmp_path, blocks):
    (tmp_path / "bad.ts").write_bytes(b"VQ TRAINING SET\n")
    with pytest.raises(vqtools.VQError, match=r"^ERROR: No version number found in header\.$"):
        vqtools.read_training_set(tmp_path / "bad.ts")
    with pytest.raises(vqtools.VQError, match="^ERROR: Cannot find the file: .*missing.cb$"):
        vqtools.read_codebook(tmp_path / "missing.cb")
    (tmp_path / "v3.cb").write_bytes(b"VQ CODEBOOK 3.0\n")
    with pytest.raises(vqtools.VQError, match=r"Unknown file version number \(3\)"):
        vqtools.read_codebook(tmp_path / "v3.cb")
    vqtools.write_codebook(tmp_path / "a.cb", blocks[:4])
    with pytest.raises(vqtools.VQError, match="ERROR: File already exists: "):
        vqtools.write_codebook(tmp_path / "a.cb", blocks[:4])
    vqtools.write_partitioning(tmp_path / "a.pa", np.arange(len(blocks)) % 3, blocks)
    with pytest.raises(vqtools.VQError, match=r"not for this training set \(400 != 399\)"):
        vqtools.read_partitioning(tmp_path / "a.pa", blocks[:399])
    # A run refused inside the library at set-up: an option the Python
    # layer would not let through, given to the extension directly.
    Xi = blocks.astype(np.int32)
    header = dict(dimension_x=16, dimension_y=1, bytes_per_element=1, header_int6=0, max_value=255, header_int8=0,
                  generation_method="")
    options = small()._options()
    options[3] = 0
    with pytest.raises(ValueError, match=r"^ERROR: Parameter S\(1\) = 0 is out of range \[1,30000\]\.$"):
        _vqtools.breed(Xi, np.ones(len(Xi), np.int32), header, options, 1, 2, None, 0)
    first = small().fit(blocks)
    second = small().fit(blocks)
    np.testing.assert_array_equal(first.codebook_, second.codebook_)


def test_a_warning_of_the_library_is_a_python_warning(tmp_path, blocks):
    vqtools.write_training_set(tmp_path / "t.ts", blocks[:10])
    data = bytearray((tmp_path / "t.ts").read_bytes())
    lines = data.split(b"\n", 5)
    lines[4] = b"12"  # TotalFreq
    (tmp_path / "w.ts").write_bytes(b"\n".join(lines))
    with pytest.warns(UserWarning, match="TotalFreq header field = 12 but calculated totalfreq = 10"):
        t = vqtools.read_training_set(tmp_path / "w.ts")
    assert t.freqs.sum() == 10


def test_callback_and_verbose_see_every_generation(blocks, capsys):
    seen = []
    m = small(generations=4, verbose=True, callback=lambda g, mse: seen.append((g, mse))).fit(blocks)
    assert [g for g, _ in seen] == list(range(m.n_iter_ + 1))
    np.testing.assert_array_equal([mse for _, mse in seen], m.history_)
    lines = capsys.readouterr().out.splitlines()
    assert lines == ["%3i: %9.4f" % (g, mse) for g, mse in seen]


def test_a_fit_in_stages_reports_every_stage_and_keeps_the_best(blocks):
    seen = []
    m = small(generations=None, stages=16, callback=lambda g, mse: seen.append(g)).fit(blocks)
    assert [z for z, _, _ in m.stages_] == [4, 8, 16]
    assert m.stages_end_ == "complete"
    assert m.n_iter_ == sum(g for _, g, _ in m.stages_)
    # Every stage's generations from its own generation 0, its best last.
    at = 0
    for z, g, best in m.stages_:
        assert seen[at:at + g + 1] == list(range(g + 1))
        assert m.history_[at + g] == best
        at += g + 1
    assert at == len(m.history_) == len(seen)
    assert m.mse_ == min(best for _, _, best in m.stages_)
    again = small(generations=None, stages=16).fit(blocks)
    np.testing.assert_array_equal(again.codebook_, m.codebook_)
    # A budget that holds no generation: generation 0 of the first stage.
    hurried = small(generations=None, budget=1e-9).fit(blocks)
    assert hurried.stages_end_ == "budget"
    assert hurried.n_iter_ == 0 and len(hurried.history_) == 1
    assert hurried.history_[0] == m.history_[0]
    # generations limits all stages together.
    limited = small(generations=m.stages_[0][1] + 1, stages=16).fit(blocks)
    assert limited.stages_end_ == "generations"
    assert [g for _, g, _ in limited.stages_] == [m.stages_[0][1], 1]
    # Not in stages: no stages.
    assert small().fit(blocks).stages_ is None


def test_a_callback_error_ends_the_run_and_is_raised(blocks):
    def fail(g, mse):
        if g == 1:
            raise ZeroDivisionError("stop here")
    m = small(generations=50, callback=fail)
    with pytest.raises(ZeroDivisionError, match="stop here"):
        m.fit(blocks)
    # Generation 1 was the last; like a run ended by Esc, it is not counted.
    assert m.n_iter_ == 0 and len(m.history_) == 2


CHILD = """
import sys, numpy as np, vqtools
X = np.random.RandomState(0).randint(0, 256, size=(3000, 16))
m = vqtools.GeneticVQ(n_codes=64, generations=30000, random_state=1, verbose=True)
try:
    m.fit(X)
except KeyboardInterrupt:
    print("interrupted after", m.n_iter_, "generations", len(m.history_), flush=True)
m2 = vqtools.GeneticVQ(n_codes=8, generations=2, random_state=1).fit(X)
print("next run", m2.n_iter_, flush=True)
"""


def test_ctrl_c_ends_the_run_after_the_generation_and_raises_keyboard_interrupt():
    env = dict(os.environ)
    p = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                         text=True)
    first = p.stdout.readline()
    assert first.startswith("  0:"), first + p.stderr.read()
    p.stdout.readline()
    p.send_signal(signal.SIGINT)
    out, err = p.communicate(timeout=60)
    assert p.returncode == 0, err
    # The generations printed after the two read above, then the child's own lines.
    tail = [l for l in out.splitlines() if not re.match(r"\s*\d+: ", l)]
    assert tail[0].startswith("interrupted after "), out
    n = int(tail[0].split()[2])
    assert 0 <= n < 30000 and tail[0].endswith(" %d" % (n + 2))
    assert tail[1] == "next run 2"


def test_cross_refusals_are_the_engines(blocks):
    m = small(n_codes=6).fit(blocks)
    p = (m.cluster_centers_, m.labels_)
    # At set-up: a ValueError with the engine's message.
    with pytest.raises(ValueError, match=r"^ERROR: The solutions differ in size: 6 and 5 code vectors\.$"):
        vqtools.cross(blocks, p, (m.cluster_centers_[:5], np.minimum(m.labels_, 4)))
    with pytest.raises(ValueError, match="labels must lie within 0..5"):
        vqtools.cross(blocks, p, (m.cluster_centers_, m.labels_ + 1))
    with pytest.raises(ValueError, match="method='pnn_new' is not one of"):
        vqtools.cross(blocks, p, p, method="pnn_new")
    # During the crossing: mutations that find no vector the child lacks.
    X = np.array([[i % 6, 0] for i in range(50)])
    six = small(n_codes=6).fit(X)
    q = (six.cluster_centers_, six.labels_)
    with pytest.raises(vqtools.VQError, match="6 distinct vectors, all of them already taken; 7 distinct vectors"):
        vqtools.cross(X, q, q, mutations=3)
    # Equal code vectors in a parent are the engine's to handle.
    dup = (np.vstack([m.cluster_centers_[:5], m.cluster_centers_[:1]]), np.minimum(m.labels_, 5))
    centres, labels = vqtools.cross(blocks, dup, p, method="random_crossover", random_state=1)
    assert centres.shape == (6, 16) and labels.shape == (len(blocks),)


def test_cross_of_real_data_gives_the_means_of_the_childs_partitions(blocks):
    real = blocks / 7.0
    w = np.r_[np.ones(len(real) - 1), 0.0]
    parents = [small(n_codes=6, random_state=s).fit(real, sample_weight=w) for s in (1, 2)]
    centres, labels = vqtools.cross(real, *[(p.cluster_centers_, p.labels_) for p in parents], sample_weight=w,
                                    random_state=3)
    assert centres.shape == (6, 16) and labels.dtype == np.int32
    for j in range(6):
        np.testing.assert_allclose(centres[j], real[:-1][labels[:-1] == j].mean(axis=0), rtol=1e-12)
    # The row of weight 0 is in the partition of its nearest centre.
    assert labels[-1] == np.argmin(((real[-1] - centres) ** 2).sum(axis=1))


def test_predict_transform_and_score_do_not_wait_for_a_run_in_another_thread(blocks):
    # One model fitted on integers (the engine's exact search), one on
    # real data (float64); then a fit in another thread is held inside its
    # run by its callback until the predictions are done.
    fitted = [small(n_codes=16).fit(blocks), small(n_codes=16).fit(blocks / 7.0)]
    expected = [(m.predict(blocks), m.transform(blocks), m.score(blocks)) for m in fitted]
    inside, release = threading.Event(), threading.Event()

    def hold(g, mse):
        if g == 0:
            inside.set()
            release.wait(60)

    fit = threading.Thread(target=lambda: small(generations=3, callback=hold).fit(blocks))
    fit.start()
    try:
        assert inside.wait(60)
        seen = [(m.predict(blocks), m.transform(blocks), m.score(blocks)) for m in fitted]
        assert fit.is_alive() and not release.is_set()
    finally:
        release.set()
        fit.join()
    for (p, t, s), (p0, t0, s0) in zip(seen, expected):
        np.testing.assert_array_equal(p, p0)
        np.testing.assert_array_equal(t, t0)
        assert s == s0


def test_scikit_learn_clone_pipeline_and_grid_search(blocks):
    pytest.importorskip("sklearn")
    from sklearn.base import clone
    from sklearn.model_selection import GridSearchCV, KFold
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import FunctionTransformer

    m = small(crossover="pnn_old", noise=dict(randomizing=1))
    c = clone(m)
    assert c.get_params() == m.get_params() and c is not m
    pipe = make_pipeline(FunctionTransformer(lambda X: X / 255.0), small(n_codes=12)).fit(blocks)
    assert pipe.predict(blocks).shape == (len(blocks),)
    grid = GridSearchCV(small(), {"n_codes": [4, 12], "crossover": ["pnn_new", "copy_best"]},
                        cv=KFold(2, shuffle=True, random_state=0), error_score="raise").fit(blocks.astype(float))
    assert grid.best_params_["n_codes"] == 12


def test_random_state_none_seeds_every_fit_anew_and_a_generator_repeats(blocks):
    a, b = small(random_state=None).fit(blocks), small(random_state=None).fit(blocks)
    assert not np.array_equal(a.codebook_, b.codebook_)
    c, d = (small(random_state=np.random.RandomState(4)).fit(blocks) for _ in range(2))
    np.testing.assert_array_equal(c.codebook_, d.codebook_)
