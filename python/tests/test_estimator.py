"""GeneticVQ and cross as a Python user meets them: parameters, data
handling, errors, callbacks, Ctrl-C and scikit-learn."""

import os
import signal
import subprocess
import sys

import numpy as np
import pytest

import vqtools
from vqtools import _vqtools
from vqtools._options import BREED_ROWS, values
from conftest import SOURCE


def small(**params):
    base = dict(n_codes=8, generations=2, generation_size=4, random_state=3)
    base.update(params)
    return vqtools.GeneticVQ(**base)


def test_defaults_are_the_programs():
    assert vqtools.GeneticVQ()._options() == values(BREED_ROWS, {("Q", 1): 0})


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


def test_float_data_are_mapped_and_reported_in_their_own_units(blocks):
    low, high = int(blocks.min()), int(blocks.max())
    ints = small(n_codes=16).fit(blocks - low)
    floats = small(n_codes=16, resolution=high - low).fit(blocks / 255.0)
    np.testing.assert_array_equal(floats.labels_, ints.labels_)
    np.testing.assert_allclose(floats.cluster_centers_ * 255.0, ints.cluster_centers_ + low, atol=1e-9)
    assert floats.mse_ * 255.0**2 == pytest.approx(ints.mse_)
    np.testing.assert_allclose(floats.history_ * 255.0**2, ints.history_)
    assert floats.inertia_ * 255.0**2 == pytest.approx(ints.inertia_)
    # The default resolution is the widest the 16-bit kernel takes at 16 elements.
    default = small(n_codes=16).fit(blocks / 255.0)
    assert default.mapping_.to_int(blocks / 255.0).max() == _vqtools.narrow_range(16) == 8191
    assert abs(default.mse_ * 255.0**2 - ints.mse_) < 0.05 * ints.mse_


def test_integer_dtypes_are_used_as_they_are(blocks):
    reference = small().fit(blocks)
    for dtype in (np.uint8, np.int16, np.int64, np.uint32):
        m = small().fit(blocks.astype(dtype))
        np.testing.assert_array_equal(m.codebook_, reference.codebook_)
    # Negative values too (stored as 32-bit elements, as vqdata does).
    shifted = small().fit(blocks.astype(np.int64) - 1000)
    assert shifted.codebook_.min() >= blocks.min() - 1000 and shifted.codebook_.max() <= blocks.max() - 1000


@pytest.mark.parametrize("X,weights,message", [
    (np.array([[1.0, np.nan]] * 20), None, "NaN or infinite"),
    (np.array([[1.0, np.inf]] * 20), None, "NaN or infinite"),
    (np.zeros((0, 4)), None, "empty"),
    (np.arange(20), None, "2-D"),
    (np.array([[1, 2]] * 5 + [[3, 4]] * 20), None, "distinct"),
    (np.arange(40).reshape(20, 2), -np.ones(20), "negative"),
    (np.arange(40).reshape(20, 2), np.full(20, 0.5), "whole numbers"),
    (np.arange(40).reshape(20, 2), np.ones(19), "one weight per vector"),
    (np.arange(40).reshape(5, 8), None, "smaller than the number of training vectors"),
    (np.array([[2**40, 1]] * 20), None, "32-bit"),
])
def test_bad_data_is_a_value_error_that_says_which(X, weights, message):
    with pytest.raises(ValueError, match=message):
        vqtools.GeneticVQ(n_codes=8).fit(X, sample_weight=weights)


def test_too_few_distinct_vectors_gives_the_librarys_count():
    X = np.array([[i % 6, 0] for i in range(50)])
    with pytest.raises(ValueError) as e:
        vqtools.GeneticVQ(n_codes=8, generations=1).fit(X)
    assert str(e.value) == ("ERROR: The training set has 6 distinct vectors; a random initial codebook with codebook "
                            "size 8 needs 8.")


@pytest.mark.parametrize("params,message", [
    (dict(crossover="pnn"), "crossover='pnn' is not one of"),
    (dict(crossover=9), r"crossover=9 is outside 0..8 \(option -C\)"),
    (dict(initial="rpnn"), "initial="),
    (dict(noise=dict(temperature=3)), "noise has no key"),
    (dict(selection="elitist_zig_zag", generation_size=13), "cannot pair a generation of 13"),
    (dict(n_threads=0), "n_threads"),
    (dict(random_state="x"), "random_state"),
    (dict(generation_size=101), "outside 1..100"),
    (dict(resolution=2.7), "resolution must be None or an integer"),
    (dict(resolution="100"), "resolution must be None or an integer"),
    (dict(resolution=0), "resolution must be None or an integer"),
])
def test_bad_parameters_are_value_errors(blocks, params, message):
    with pytest.raises(ValueError, match=message):
        small(**params).fit(blocks)


def test_zig_zag_sizes_match_the_programs_iterator():
    from vqtools._estimator import _zig_zag_fits
    assert [z for z in range(1, 40) if _zig_zag_fits(z)] == list(range(1, 13)) + list(range(16, 20)) + [29]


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
    # A run refused inside the library: an option the Python layer would
    # not let through, given to the extension directly.
    Xi = blocks.astype(np.int32)
    header = dict(dimension_x=16, dimension_y=1, bytes_per_element=1, header_int6=0, max_value=255, header_int8=0,
                  generation_method="")
    options = small()._options()
    options[3] = 0
    with pytest.raises(vqtools.VQError, match=r"^ERROR: Parameter S\(1\) = 0 is out of range \[1,30000\]\.$"):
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
    tail = [l for l in out.splitlines() if not l[:4].strip().isdigit()]
    assert tail[0].startswith("interrupted after "), out
    n = int(tail[0].split()[2])
    assert 0 <= n < 30000 and tail[0].endswith(" %d" % (n + 2))
    assert tail[1] == "next run 2"


def test_cross_refuses_what_would_never_end_or_does_not_fit(blocks):
    m = small(n_codes=6).fit(blocks)
    p = (m.cluster_centers_, m.labels_)
    dup = (np.vstack([m.cluster_centers_[:5], m.cluster_centers_[:1]]), np.minimum(m.labels_, 5))
    with pytest.raises(ValueError, match="equal code vectors"):
        vqtools.cross(blocks, dup, p, method="random_crossover")
    with pytest.raises(ValueError, match="differ in size"):
        vqtools.cross(blocks, p, (m.cluster_centers_[:5], np.minimum(m.labels_, 4)))
    with pytest.raises(ValueError, match="labels must lie within 0..5"):
        vqtools.cross(blocks, p, (m.cluster_centers_, m.labels_ + 1))
    with pytest.raises(ValueError, match="method='pnn_new' is not one of"):
        vqtools.cross(blocks, p, p, method="pnn_new")
    centres, labels = vqtools.cross(blocks, p, p, method="copy_best")
    assert centres.shape == (6, 16) and labels.shape == (len(blocks),)




def test_scikit_learn_clone_pipeline_and_grid_search(blocks):
    pytest.importorskip("sklearn")
    from sklearn.base import clone
    from sklearn.model_selection import GridSearchCV
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import FunctionTransformer

    m = small(crossover="pnn_old", noise=dict(randomizing=1))
    c = clone(m)
    assert c.get_params() == m.get_params() and c is not m
    pipe = make_pipeline(FunctionTransformer(lambda X: X / 255.0), small(n_codes=12)).fit(blocks)
    assert pipe.predict(blocks).shape == (len(blocks),)
    grid = GridSearchCV(small(), {"n_codes": [4, 12], "crossover": ["pnn_new", "copy_best"]}, cv=2).fit(
        blocks.astype(float))
    assert grid.best_params_["n_codes"] == 12


def test_random_state_none_seeds_every_fit_anew_and_a_generator_repeats(blocks):
    a, b = small(random_state=None).fit(blocks), small(random_state=None).fit(blocks)
    assert not np.array_equal(a.codebook_, b.codebook_)
    c, d = (small(random_state=np.random.RandomState(4)).fit(blocks) for _ in range(2))
    np.testing.assert_array_equal(c.codebook_, d.codebook_)
