"""GeneticVQ: vqbreed's genetic algorithm as a scikit-learn estimator, and
cross: vqmate's crossing of two solutions."""

import numbers
import os
import types
import warnings

import numpy as np

from . import _vqtools
from ._compat import BaseEstimator, ClusterMixin, NotFittedError, TransformerMixin
from ._data import (
    Mapping,
    check_resolution,
    check_rows,
    feature_names,
    header_of,
    int32_rows,
    real_dtype,
    real_mapping,
    weights,
)
from ._defaults import DEFAULTS
from ._files import VectorFile, _record
from ._options import BREED_ROWS, MATE_ROWS, choice, default, integer, values

_NOISE_KEYS = {
    "randomizing": ("R", 1),
    "distribution": ("R", 2),
    "decrease": ("R", 3),
    "initial": ("R", 4),
    "change": ("R", 5),
}

# The largest last stage of a run in stages: the largest generation size.
LARGEST_STAGE = _vqtools.LARGEST_STAGE

# Lloyd steps at most after a run on real data (the fixed point of means
# and nearest centres is usually reached in a few).
_SETTLE_STEPS = 300


def _seed_words(random_state):
    """The generator's two state words, by VQ_SEED's mapping from an integer:
    the given one, one drawn from a numpy generator, or for None one from
    the operating system's random source (the programs take the clock and
    the process id, which would repeat for two fits in the same second)."""
    if random_state is None:
        return _vqtools.seed_words(int.from_bytes(os.urandom(8), "little", signed=True))
    if isinstance(random_state, numbers.Integral) and not isinstance(random_state, bool):
        seed = int(random_state)
        if not -(2**63) <= seed < 2**63:
            raise ValueError("random_state must fit 64 bits, not %d" % seed)
        return _vqtools.seed_words(seed)
    if isinstance(random_state, np.random.RandomState):
        return _vqtools.seed_words(int(random_state.randint(0, 2**31 - 1)))
    if isinstance(random_state, np.random.Generator):
        return _vqtools.seed_words(int(random_state.integers(0, 2**63 - 1)))
    raise ValueError("random_state must be None, an integer or a numpy random generator, not %r" % (random_state,))


def _threads(n_threads):
    """The engine's thread count: 0 for every processor."""
    if n_threads is None or (isinstance(n_threads, numbers.Integral) and n_threads == -1):
        return 0
    if isinstance(n_threads, bool) or not isinstance(n_threads, numbers.Integral) or n_threads < 1:
        raise ValueError("n_threads must be None or -1 (every processor) or a positive integer, not %r"
                         % (n_threads,))
    return int(n_threads)


def _search_threads(n_threads):
    """Threads of the searches of predict, transform and score: n_threads,
    at most the processors of the affinity mask."""
    processors = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    count = _threads(n_threads)
    return processors if count == 0 else min(count, processors)


def _partition_means(X, w, labels, count, fallback):
    """The weighted mean of every partition's rows; fallback's row for a
    partition without weight."""
    mass = np.bincount(labels, weights=w, minlength=count)
    sums = np.empty((count, X.shape[1]))
    for k in range(X.shape[1]):
        sums[:, k] = np.bincount(labels, weights=w * X[:, k], minlength=count)
    held = mass > 0
    out = np.array(fallback, dtype=np.float64)
    out[held] = sums[held] / mass[held, None]
    return out


def _nearest_real(centres, X, offset, unit, threads):
    """The nearest centre of every row and its squared distance, in float64,
    searched on (x - offset) / unit: squares of data near 1e-305 or 1e150
    neither underflow nor overflow on the way, and every decision is the
    same at any scale of the data."""
    Z = (np.asarray(X, dtype=np.float64) - offset) / unit
    C = (np.asarray(centres, dtype=np.float64) - offset) / unit
    labels, d2 = _vqtools.nearest_real(C, Z, threads)
    return labels, d2 * unit * unit


def _settle(X, w, labels, centres, offset, unit, threads):
    """Lloyd steps from a partitioning until the centres are the weighted
    means of their partitions and every row is in the partition of its
    nearest centre (or the step limit): returns the centres."""
    for _ in range(_SETTLE_STEPS):
        centres = _partition_means(X, w, labels, centres.shape[0], centres)
        nearest, _ = _nearest_real(centres, X, offset, unit, threads)
        if np.array_equal(nearest, labels):
            break
        labels = nearest
    return centres


class GeneticVQ(ClusterMixin, TransformerMixin, BaseEstimator):
    """Codebook design by vqbreed's genetic algorithm, as a scikit-learn
    clusterer and transformer (and the same class where scikit-learn is not
    installed).

    Every option of vqbreed. The defaults are the program's except three,
    chosen for Python users (vqtools/_defaults.py says why): n_codes=8 (the
    program: 256), generations=None (10: the fit ends when its best stops
    improving) and gla_iterations=8 (0); given every option, a fit on
    integer data is ``VQ_SEED=s vqbreed`` with them, byte for byte (with
    generations=None, ``vqbreed --stages Z`` with Z the generation size, or
    the stages asked for).

    n_codes (-S), generations (-N; 0 runs until a generation brings no
    improvement; None, the default: a run in stages, until the best stops
    improving), generation_size (-Z; the first stage's in a run in
    stages), gla_iterations (-G n1), gla_best (-G
    ,n2: GLA only on the best n2 of each generation), crossover (-C n1),
    empty_clusters (-C ,n2), initial (-I), selection (-E), mutations (-M n1),
    random_vector (-M ,n2) and noise (-R): None for none, a name or number of
    -R n1, or a dict with the keys randomizing, distribution, decrease,
    initial, change for -R n1..n5. Method choices take the snake_case form of
    the option's value texts or their numbers:

      crossover: copy_best, random_crossover, centroid_distance,
        largest_partitions, pairwise_crossover_random,
        pairwise_crossover_adaptive, pnn_old, pnn_new, adoption_swap
      initial: random_cb, random_p, random_p_noise, random_gla, rgla_noise,
        rpnn_gla
      selection: elitist_1, elitist_2, roulette_wheel, elitist_zig_zag
      random_vector: equal_weights, frequency_weighted
      empty_clusters: do_nothing, remove

    stages (--stages) and budget (--budget), additions beside vqbreed's
    table: with either, or with generations=None, the fit is a run in
    stages. Each stage is a run of its own from a new initial generation
    that ends once its best distortion has not improved (by more than 1e-5
    of it) for 3 generations; the first has generation_size solutions,
    each next one twice as many, the last stages solutions (default: 100,
    the largest, with a budget; else generation_size, one stage). The fit
    keeps the best solution of all stages. budget: the seconds the stages
    may take (None: no limit); the time decides only after which
    generation the fit ends, never what a generation computes, so a fit
    whose stages end before the budget is spent is the same for the same
    random_state. generations, when not None, limits the generations of
    all stages together.

    random_state: an integer s gives the run of ``VQ_SEED=s vqbreed``; None
    a fresh seed for every fit; a numpy RandomState or Generator one drawn
    from it.
    resolution: for real data, the integer range the widest feature is
    mapped onto (default None: chosen from the data, see below).
    n_threads: None or -1 for every processor, or a count; results do not
    depend on it.
    verbose: one line per generation (generation, best MSE per element).
    callback(generation, mse): called after every generation, generation 0
    first, with the best MSE per element in the data's units.

    Data. Integer arrays within 32 bits are the engine's training set as
    they stand, and the fit is vqbreed's on them: cluster_centers_ are the
    code vectors vqbreed writes. Real data (and integers beyond 32 bits)
    are mapped onto integers: each feature keeps its own offset, all share
    one scale, and the resolution is the 16-bit kernel's (8191 for 16
    elements) when that keeps every two distinct rows apart, else the
    widest at which 64-bit distances stay exact (about 7.6e8 for 16
    elements). The run's best partitioning is then settled in the data's
    own units: cluster_centers_ are the exact weighted means of their
    partitions, every row in the partition of its nearest centre. Data
    whose span float64 cannot hold, or whose squared distances it cannot,
    are refused.

    sample_weight: weights >= 0. Whole numbers with a sum within 2**31 - 1
    are vqbreed's frequencies as they stand; other weights are scaled so
    that their sum is 2**31 - 1 - n_samples and rounded (a positive one to
    at least 1), each within half a unit, about 5e-10 of the total weight.
    Centres, inertia_ and score use the weights as given. Rows of weight 0
    of real data take no part in the run or the mapping.

    After fit: cluster_centers_ (in the data's units and float dtype,
    ordered as vqbreed writes them), labels_ (int32: the nearest centre of
    each row, the first among equally near ones, as predict), inertia_
    (weighted sum of squared distances to the nearest centres), mse_ (for
    integer data the best solution's distortion per element as vqbreed
    prints it; for binary data, largest value 1, vqbreed prints it per
    vector: mse_ times the vector length; for real data inertia_ per unit
    weight and element), codebook_ (the engine's integer code vectors),
    history_ (the best distortion per element of every generation made,
    generation 0 first, in the data's units; in a run in stages every
    stage's from its generation 0 in turn), n_iter_ (the generations
    vqbreed reports: after convergence with generations=0, or after an
    interruption, the last one made is not counted, so history_ then holds
    n_iter_ + 2 entries; in a run in stages all generations after the
    stages' generations 0), stages_ (in a run in stages, one tuple per
    stage: its solutions, its generations after generation 0 and its best
    distortion per element in the data's units; else None), stages_end_
    (why a run in stages ended: "complete", "budget", "generations" or
    "stopped"; else None), offset_, step_ and resolution_ (data = offset_ +
    integer * step_; for integer data 0, 1 and None), n_features_in_, feature_names_in_ (for a DataFrame
    with string column names).

    predict, transform and score take any finite rows and work on
    cluster_centers_ without waiting for a run in another thread: for
    integer data by the engine's exact search, else in float64.

    Ctrl-C during fit ends the run after the current generation; the
    estimator keeps the result so far and KeyboardInterrupt is raised. An
    exception of the callback ends the run the same way and is raised. A
    fit refused for its data or parameters (ValueError) leaves the
    estimator as it was.
    """

    def __init__(
        self,
        n_codes=DEFAULTS["n_codes"],
        generations=DEFAULTS["generations"],
        generation_size=DEFAULTS["generation_size"],
        gla_iterations=DEFAULTS["gla_iterations"],
        gla_best=DEFAULTS["gla_best"],
        crossover=DEFAULTS["crossover"],
        initial=DEFAULTS["initial"],
        selection=DEFAULTS["selection"],
        mutations=DEFAULTS["mutations"],
        random_vector=DEFAULTS["random_vector"],
        noise=DEFAULTS["noise"],
        empty_clusters=DEFAULTS["empty_clusters"],
        stages=DEFAULTS["stages"],
        budget=DEFAULTS["budget"],
        resolution=None,
        random_state=None,
        n_threads=None,
        verbose=False,
        callback=None,
    ):
        self.n_codes = n_codes
        self.generations = generations
        self.generation_size = generation_size
        self.gla_iterations = gla_iterations
        self.gla_best = gla_best
        self.crossover = crossover
        self.initial = initial
        self.selection = selection
        self.mutations = mutations
        self.random_vector = random_vector
        self.noise = noise
        self.empty_clusters = empty_clusters
        self.stages = stages
        self.budget = budget
        self.resolution = resolution
        self.random_state = random_state
        self.n_threads = n_threads
        self.verbose = verbose
        self.callback = callback

    def _more_tags(self):
        few = ("the check's 16 rows hold 4 distinct vectors, fewer than the 8 code vectors of the default codebook, "
               "and a random initial codebook needs as many distinct vectors as code vectors: the fit is refused "
               "with a ValueError")
        return {
            "preserves_dtype": [np.float64, np.float32],
            "_xfail_checks": {
                "check_sample_weights_shape": few,
                "check_sample_weights_not_overwritten": few,
                "check_sample_weights_invariance": few,
            },
        }

    def _options(self):
        """vqbreed's option values by row, from the parameters."""
        R = BREED_ROWS
        given = {
            ("S", 1): integer(R, "S", 1, self.n_codes, "n_codes"),
            # None: a run in stages without a limit, which reads no N.
            ("N", 1): (default(R, "N", 1) if self.generations is None
                       else integer(R, "N", 1, self.generations, "generations")),
            ("Z", 1): integer(R, "Z", 1, self.generation_size, "generation_size"),
            ("I", 1): choice(R, "I", 1, self.initial, "initial"),
            ("M", 1): integer(R, "M", 1, self.mutations, "mutations"),
            ("M", 2): choice(R, "M", 2, self.random_vector, "random_vector"),
            ("E", 1): choice(R, "E", 1, self.selection, "selection"),
            ("C", 1): choice(R, "C", 1, self.crossover, "crossover"),
            ("C", 2): choice(R, "C", 2, self.empty_clusters, "empty_clusters"),
            ("G", 1): integer(R, "G", 1, self.gla_iterations, "gla_iterations"),
            ("G", 2): integer(R, "G", 2, self.gla_best, "gla_best"),
            ("Q", 1): 0,
        }
        noise = self.noise
        if noise is None:
            pass
        elif isinstance(noise, dict):
            for key, value in noise.items():
                if key not in _NOISE_KEYS:
                    raise ValueError("noise has no key %r; the keys are %s" % (key, ", ".join(_NOISE_KEYS)))
                k = _NOISE_KEYS[key]
                given[k] = choice(R, k[0], k[1], value, "noise[%r]" % key)
        else:
            given[("R", 1)] = choice(R, "R", 1, noise, "noise")
        return values(R, given)

    def _stages(self):
        """The run in stages that stages and budget ask for, as the engine
        takes it, or None."""
        stages, budget = self.stages, self.budget
        if stages is None and budget is None and self.generations is not None:
            return None
        if stages is not None:
            largest = LARGEST_STAGE
            if isinstance(stages, bool) or not isinstance(stages, numbers.Integral) or not 1 <= stages <= largest:
                raise ValueError("stages must be None or the size of the last stage, an integer from 1 to %d, not %r"
                                 % (largest, stages))
        seconds = 0.0
        if budget is not None:
            if (isinstance(budget, bool) or not isinstance(budget, numbers.Real) or not np.isfinite(budget)
                    or not 0 < budget <= 1e9):
                raise ValueError("budget must be None or a number of seconds above 0 and at most 1e9, not %r"
                                 % (budget,))
            seconds = float(budget)
        if stages is not None:
            largest = int(stages)
        elif budget is not None:
            largest = LARGEST_STAGE
        else:
            # One stage: generation_size, checked with the options.
            largest = integer(BREED_ROWS, "Z", 1, self.generation_size, "generation_size")
        return dict(largest=largest, seconds=seconds, generations_given=self.generations is not None)

    # -- fitting ------------------------------------------------------------

    def fit(self, X, y=None, sample_weight=None):
        """Designs a codebook for the rows of X (weights as the class
        docstring says). X may be a VectorFile (read_training_set): then the
        run is vqbreed's on that file, header and frequencies included."""
        options = self._options()
        stages = self._stages()
        check_resolution(self.resolution)
        threads = _threads(self.n_threads)
        search = _search_threads(self.n_threads)
        data = _training_data(X, sample_weight, self.resolution)
        seed1, seed2 = _seed_words(self.random_state)
        mapping = data.mapping

        hook = None
        if self.verbose or self.callback is not None:
            verbose, callback = self.verbose, self.callback

            def hook(g, best):
                mse = mapping.error_to_caller(best)
                if verbose:
                    print("%3i: %9.4f" % (g, mse), flush=True)
                if callback is not None:
                    callback(g, mse)

        try:
            r = _vqtools.breed(data.engine_rows, data.freqs, data.header, options, seed1, seed2, hook, threads,
                               stages)
        except ValueError as e:
            raise ValueError("%s (n_samples=%d, n_features=%d, n_codes=%d)"
                             % (e, data.rows.shape[0], data.rows.shape[1], self.n_codes)) from None
        fitted = {
            "codebook_": r["codebook"],
            "code_freqs_": r["freqs"],
            "_record": r["record"],
            "history_": np.array([mapping.error_to_caller(e) for e in r["history"]]),
            "n_iter_": int(r["generations"]),
            "stages_": None if stages is None else [(int(z), int(g), mapping.error_to_caller(e))
                                                    for z, g, e in r["stages"]],
            "stages_end_": r["end"],
            "n_features_in_": data.rows.shape[1],
            "offset_": np.zeros(data.rows.shape[1]) if mapping.integer else mapping.offset,
            "step_": mapping.step,
            "resolution_": None if mapping.integer else mapping.resolution,
            "_mapping": mapping,
        }
        if mapping.integer:
            # The engine's own partitioning: every row at its nearest code
            # vector, the first among equally near ones (predict's rule).
            centres = r["codebook"].astype(np.float64)
            labels = r["labels"]
            _, d2 = _vqtools.nearest_exact(r["codebook"], data.engine_rows, search)
            fitted["mse_"] = float(r["distortion"])
        else:
            X64 = data.rows.astype(np.float64)
            kept = data.kept
            engine = mapping.to_caller(r["codebook"])
            centres = _settle(X64[kept], data.w[kept], r["labels"], engine, mapping.offset, mapping.span,
                              search).astype(data.dtype)
            labels, d2 = _nearest_real(centres, X64, mapping.offset, mapping.span, search)
        fitted["cluster_centers_"] = centres
        fitted["labels_"] = labels
        fitted["inertia_"] = float(np.dot(data.w, d2))
        if not mapping.integer:
            fitted["mse_"] = fitted["inertia_"] / (data.w.sum() * data.rows.shape[1])
        self.__dict__.update(fitted)
        if data.names is None:
            self.__dict__.pop("feature_names_in_", None)
        else:
            self.feature_names_in_ = data.names
        if r["error"] is not None:
            # Ctrl-C or the callback's exception: the result so far is kept.
            raise r["error"]
        return self

    def to_codebook(self):
        """The codebook as vqbreed writes it: a VectorFile with the engine's
        code vectors, their frequencies and the training set's header (for
        a VectorFile given to fit, its own; for image_blocks, the image's
        block shape, so that vqdata quantize takes it), for write_codebook.
        For real data the code vectors are the engine's integers."""
        self._check_fitted()
        return _record(self._record)

    def plot_history(self, ax=None, **kwargs):
        """Draws history_, the best distortion of each generation, with
        matplotlib on the Axes ax or on a new figure's; keyword arguments go
        to Axes.plot. Returns the Axes."""
        from ._plot import plot_history

        self._check_fitted()
        return plot_history(self.history_, ax=ax, **kwargs)

    # -- using the centres ----------------------------------------------------

    def _check_fitted(self):
        if not hasattr(self, "cluster_centers_"):
            raise NotFittedError("This %s instance is not fitted yet. Call 'fit' with appropriate arguments before "
                                 "using this estimator." % type(self).__name__)

    def _rows(self, X):
        """X checked against the fit: rows, features and their names."""
        self._check_fitted()
        names = feature_names(X)
        fitted = getattr(self, "feature_names_in_", None)
        if names is not None and fitted is None:
            warnings.warn("X has feature names, but %s was fitted without feature names" % type(self).__name__)
        elif names is None and fitted is not None:
            warnings.warn("X does not have valid feature names, but %s was fitted with feature names"
                          % type(self).__name__)
        elif names is not None and (len(names) != len(fitted) or np.any(names != fitted)):
            unseen = [n for n in names if n not in set(fitted)]
            missing = [n for n in fitted if n not in set(names)]
            detail = ("; unseen at fit time: %s" % unseen if unseen else "") + (
                "; seen at fit time, missing now: %s" % missing if missing else "")
            raise ValueError("The feature names should match those that were passed during fit%s"
                             % (detail or " (the columns are in another order)"))
        X = X.vectors if isinstance(X, VectorFile) else check_rows(X)
        if X.shape[1] != self.n_features_in_:
            raise ValueError("X has %d features, but %s is expecting %d features as input."
                             % (X.shape[1], type(self).__name__, self.n_features_in_))
        return X

    def _nearest(self, X):
        """The nearest centre of every row and its squared distance: by the
        engine's exact search where the data and the centres are 32-bit
        integers, else in float64."""
        threads = _search_threads(self.n_threads)
        if self._mapping.integer:
            rows, code = int32_rows(X), int32_rows(np.asarray(self.cluster_centers_))
            if rows is not None and code is not None:
                return _vqtools.nearest_exact(code, rows, threads)
        return _nearest_real(self.cluster_centers_, X, self.offset_, self._unit(), threads)

    def _unit(self):
        """The unit of the searches on real data: the widest feature's span."""
        return 1.0 if self._mapping.integer else self._mapping.span

    def predict(self, X):
        """The index of the nearest centre of every row (the lowest index
        among equally near ones), as int32."""
        labels, _ = self._nearest(self._rows(X))
        return labels

    def fit_predict(self, X, y=None, sample_weight=None):
        return self.fit(X, sample_weight=sample_weight).labels_

    def transform(self, X):
        """Euclidean distances of every row to every centre, in the data's
        units (float32 for float32 rows, else float64)."""
        X = self._rows(X)
        unit = self._unit()
        Z = (X.astype(np.float64) - self.offset_) / unit
        C = (np.asarray(self.cluster_centers_, dtype=np.float64) - self.offset_) / unit
        d2 = _vqtools.squared_distances(C, Z, _search_threads(self.n_threads))
        return (np.sqrt(d2) * unit).astype(real_dtype(X), copy=False)

    def fit_transform(self, X, y=None, sample_weight=None):
        return self.fit(X, sample_weight=sample_weight).transform(X)

    def score(self, X, y=None, sample_weight=None):
        """Minus the weighted sum of squared distances of the rows to their
        nearest centres."""
        X = self._rows(X)
        w, _ = weights(sample_weight, X.shape[0])
        _, d2 = self._nearest(X)
        return -float(np.dot(w, d2))

    def get_feature_names_out(self, input_features=None):
        """Names of transform's columns: geneticvq0, geneticvq1, ..."""
        self._check_fitted()
        if input_features is not None:
            input_features = np.asarray(input_features, dtype=object)
            fitted = getattr(self, "feature_names_in_", None)
            if len(input_features) != self.n_features_in_ or (
                    fitted is not None and np.any(input_features != fitted)):
                raise ValueError("input_features is not equal to the features seen in fit")
        prefix = type(self).__name__.lower()
        return np.asarray(["%s%d" % (prefix, i) for i in range(self.cluster_centers_.shape[0])], dtype=object)


def _training_data(X, sample_weight, resolution):
    """What a run is given: the engine's integer rows (engine_rows, the rows
    kept of rows), their frequencies (freqs), the header, the mapping, the
    rows as checked (rows), their weights (w), the feature names and the
    float dtype of the results. A VectorFile is taken as the programs read
    it: its vectors, its header and (unless sample_weight is given) its
    frequencies."""
    check_resolution(resolution)
    if isinstance(X, VectorFile):
        rows = X.vectors
        if sample_weight is None:
            w, freqs = X.freqs.astype(np.float64), X.freqs
        else:
            w, freqs = weights(sample_weight, len(X))
        if freqs.sum() == 0:
            raise ValueError("the training set's frequencies sum to 0")
        return types.SimpleNamespace(engine_rows=rows, freqs=freqs, header=X._header(), mapping=Mapping(True),
                                     rows=rows, kept=None, w=w, names=None, dtype=np.dtype(np.float64))
    names = feature_names(X)
    rows = check_rows(X)
    w, freqs = weights(sample_weight, rows.shape[0])
    length = rows.shape[1]
    ints = int32_rows(rows) if rows.dtype.kind in "iu" else None
    if ints is not None:
        header = header_of(X, length, None, int(ints.min()), int(ints.max()))
        return types.SimpleNamespace(engine_rows=ints, freqs=freqs, header=header, mapping=Mapping(True), rows=rows,
                                     kept=None, w=w, names=names, dtype=np.dtype(np.float64))
    kept = np.flatnonzero(w > 0)
    real = rows.astype(np.float64)[kept]
    # The rows in the order of their values (then weights), so that the
    # run, whose draws pick rows by position, does not depend on the order
    # in which they are given.
    order = np.lexsort((w[kept],) + tuple(real[:, k] for k in reversed(range(length))))
    kept, real = kept[order], real[order]
    mapping = real_mapping(real, resolution)
    engine_rows = mapping.to_int(real, "X")
    header = header_of(X, length, mapping.resolution, 0, mapping.resolution)
    return types.SimpleNamespace(engine_rows=engine_rows, freqs=freqs[kept], header=header, mapping=mapping,
                                 rows=rows, kept=kept, w=w, names=names, dtype=real_dtype(rows))


def _parent(mapping, parent, name, n):
    """A parent's code vectors as the engine's integers and its labels."""
    try:
        centres, labels = parent
    except (TypeError, ValueError):
        raise ValueError("%s must be a pair (centres, labels)" % name) from None
    C = mapping.to_int(centres, "%s centres" % name)
    labels = np.asarray(labels)
    if labels.ndim != 1 or labels.shape[0] != n:
        raise ValueError("%s labels must hold one label per training vector (%d)" % (name, n))
    if not np.issubdtype(labels.dtype, np.integer):
        raise ValueError("%s labels must be integers" % name)
    # The frequencies are counted by label; the engine checks the rest.
    if labels.min() < 0 or labels.max() >= C.shape[0]:
        raise ValueError("%s labels must lie within 0..%d" % (name, C.shape[0] - 1))
    return C, np.ascontiguousarray(labels, dtype=np.int32)


def cross(
    X,
    parent1,
    parent2,
    method="pnn_fast",
    mutations=0,
    gla_iterations=0,
    sample_weight=None,
    random_state=None,
    resolution=None,
    n_threads=None,
):
    """vqmate's crossing of two solutions of the training set X.

    X may be a VectorFile, taken as vqmate reads it. Each parent is a pair
    (centres, labels): its code vectors in the data's
    units and the partition (0-based) of every row of X; each code vector's
    frequency is the weight of its partition, as a stored solution has it.
    method is one of vqmate's crossing methods (copy_best, random_crossover,
    centroid_distance, largest_partitions, pairwise_crossover_random,
    pairwise_crossover_adaptive, pnn_original, pnn_fast, adoption_swap, or
    0..8); then ``mutations`` mutations and ``gla_iterations`` GLA
    iterations. Returns the child's (centres, labels), ordered as vqmate
    writes them (for real data the centres are the exact weighted means of
    the child's partitions). random_state as for GeneticVQ. The engine's
    refusals before the crossing (parents of different sizes, ...) are
    ValueError, its failures during it VQError.
    """
    data = _training_data(X, sample_weight, resolution)
    mapping, kept = data.mapping, data.kept
    n = data.rows.shape[0]
    parents = []
    for parent, name in ((parent1, "parent1"), (parent2, "parent2")):
        C, labels = _parent(mapping, parent, name, n)
        if kept is not None:
            labels = np.ascontiguousarray(labels[kept])
        freqs = np.bincount(labels, weights=data.freqs, minlength=C.shape[0]).astype(np.int32)
        parents += [C, freqs, labels]
    R = MATE_ROWS
    given = {
        ("Q", 1): 0,
        ("M", 1): integer(R, "M", 1, mutations, "mutations"),
        ("C", 1): choice(R, "C", 1, method, "method"),
        ("G", 1): integer(R, "G", 1, gla_iterations, "gla_iterations"),
    }
    options = values(R, given)
    seed1, seed2 = _seed_words(random_state)
    r = _vqtools.cross(data.engine_rows, data.freqs, data.header, *parents, options, seed1, seed2,
                       _threads(n_threads))
    if mapping.integer:
        return r["codebook"].astype(np.float64), r["labels"]
    # Real data: the child's partitions with their exact means; rows of
    # weight 0 in the partition of their nearest centre.
    X64 = data.rows.astype(np.float64)
    centres = _partition_means(X64[kept], data.w[kept], r["labels"], r["codebook"].shape[0],
                               mapping.to_caller(r["codebook"]))
    labels, _ = _nearest_real(centres, X64, mapping.offset, mapping.span, _search_threads(n_threads))
    labels[kept] = r["labels"]
    return centres.astype(data.dtype), labels
