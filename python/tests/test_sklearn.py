"""GeneticVQ as scikit-learn sees it: its estimator checks with the default
constructor, feature names, set_output; and the same class where
scikit-learn is not installed."""

import json
import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

import vqtools
from conftest import BUILD

try:
    from sklearn.utils import estimator_checks
except ImportError:
    estimator_checks = None

needs_sklearn = pytest.mark.skipif(estimator_checks is None, reason="scikit-learn is not installed")

if estimator_checks is not None:

    @estimator_checks.parametrize_with_checks([vqtools.GeneticVQ()])
    def test_scikit_learns_estimator_checks(estimator, check):
        check(estimator)


@needs_sklearn
@pytest.mark.parametrize("check", sorted(vqtools.GeneticVQ()._more_tags()["_xfail_checks"]))
def test_checks_marked_for_the_default_pass_where_the_data_hold_enough_distinct_vectors(check):
    kinds = [dict(kind="ones"), dict(kind="zeros")] if check == "check_sample_weights_invariance" else [{}]
    for kind in kinds:
        getattr(estimator_checks, check)("GeneticVQ", vqtools.GeneticVQ(n_codes=4), **kind)


@needs_sklearn
def test_feature_names_are_kept_and_checked(blocks):
    pandas = pytest.importorskip("pandas")
    columns = ["p%d" % i for i in range(16)]
    frame = pandas.DataFrame(blocks, columns=columns)
    m = vqtools.GeneticVQ(random_state=1).fit(frame)
    np.testing.assert_array_equal(m.feature_names_in_, columns)
    np.testing.assert_array_equal(m.predict(frame), m.labels_)
    # Columns in another order would give other labels without a word.
    with pytest.raises(ValueError, match="The feature names should match"):
        m.predict(frame[columns[::-1]])
    with pytest.warns(UserWarning, match="does not have valid feature names"):
        m.predict(blocks)
    # Names that are not all strings are no feature names; mixed ones are refused.
    assert not hasattr(m.fit(pandas.DataFrame(blocks)), "feature_names_in_")
    with pytest.raises(TypeError, match="string names"):
        m.fit(pandas.DataFrame(blocks, columns=columns[:15] + [15]))


@needs_sklearn
def test_set_output_gives_a_frame_with_the_names_of_the_centres(blocks):
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(blocks, index=np.arange(len(blocks)) * 3)
    m = vqtools.GeneticVQ(n_codes=5, random_state=1).set_output(transform="pandas")
    out = m.fit_transform(frame)
    assert list(out.columns) == ["geneticvq%d" % i for i in range(5)]
    assert list(out.index) == list(frame.index)
    np.testing.assert_allclose(out.to_numpy(), m.set_output(transform="default").transform(blocks))


# Without scikit-learn: the class, its errors and its results, compared
# with this process's.
CHILD = """
import sys, json, pickle
sys.modules["sklearn"] = None  # every import of scikit-learn fails
import numpy as np, vqtools
from vqtools._compat import HAVE_SKLEARN
assert not HAVE_SKLEARN
X = np.array(json.loads(sys.stdin.read()))
m = vqtools.GeneticVQ(n_codes=6, random_state=4)
try:
    m.predict(X)
except vqtools.NotFittedError as e:
    assert isinstance(e, ValueError) and isinstance(e, AttributeError)
try:
    m.set_params(colours=3)
except ValueError as e:
    assert "colours" in str(e)
labels = m.fit_predict(X)
again = pickle.loads(pickle.dumps(m))
out = dict(repr=repr(m), labels=labels.tolist(), predict=again.predict(X).tolist(),
           transform=m.fit_transform(X).tolist(), names=list(m.get_feature_names_out()),
           params=sorted(m.get_params()))
try:
    import pandas
    out["frame"] = list(m.set_output(transform="pandas").transform(X).columns)
except ImportError:
    pass
print(json.dumps(out))
"""


def test_the_same_class_works_without_scikit_learn(blocks):
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"))
    r = subprocess.run([sys.executable, "-c", CHILD], input=json.dumps(blocks.tolist()), capture_output=True,
                       text=True, env=env)
    assert r.returncode == 0, r.stderr
    child = json.loads(r.stdout)
    m = vqtools.GeneticVQ(n_codes=6, random_state=4)
    assert child["repr"] == "GeneticVQ(n_codes=6, random_state=4)"
    np.testing.assert_array_equal(child["labels"], m.fit_predict(blocks))
    np.testing.assert_array_equal(child["predict"], m.labels_)
    np.testing.assert_allclose(child["transform"], m.transform(blocks))
    assert child["names"] == ["geneticvq%d" % i for i in range(6)]
    assert child["params"] == sorted(m.get_params())
    if "frame" in child:
        assert child["frame"] == child["names"]
