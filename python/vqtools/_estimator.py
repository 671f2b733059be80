"""GeneticVQ: vqbreed's genetic algorithm as a scikit-learn style estimator,
and cross: vqmate's crossing of two solutions."""

import inspect
import numbers
import os

import numpy as np

from . import _vqtools
from ._data import Mapping, check_weights, fit_mapping
from ._files import VectorFile, _record
from ._options import BREED_ROWS, MATE_ROWS, choice, integer, values

_NOISE_KEYS = {
    "randomizing": ("R", 1),
    "distribution": ("R", 2),
    "decrease": ("R", 3),
    "initial": ("R", 4),
    "change": ("R", 5),
}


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
    if n_threads is None:
        return 0
    if isinstance(n_threads, bool) or not isinstance(n_threads, numbers.Integral) or n_threads < 1:
        raise ValueError("n_threads must be None (all processors) or a positive integer, not %r" % (n_threads,))
    return int(n_threads)


def _zig_zag_fits(z):
    """Whether vqbreed's zig-zag pair iterator (selection 4) serves a
    generation of z solutions without running off its crossing set."""
    c = 1
    while c * (c - 1) // 2 < z:
        c += 1
    p = q = 0
    for _ in range(1, z):
        while True:
            if (p + q) % 2 == 1:
                p += 1
                q = q - 1 if q - 1 > 0 else 0
            else:
                q += 1
                p = p - 1 if p - 1 > 0 else 0
            if not q > p:
                break
        if p == c:
            return False
    return True


def _squared_distances(X, C):
    """Squared Euclidean distances of every row of X to every row of C, in float64."""
    X = np.asarray(X, dtype=np.float64)
    out = np.empty((X.shape[0], C.shape[0]))
    step = max(1, 2**22 // max(1, C.size))
    for a in range(0, X.shape[0], step):
        d = X[a : a + step, None, :] - C[None, :, :]
        out[a : a + step] = np.einsum("ijk,ijk->ij", d, d)
    return out


class GeneticVQ:
    """Codebook design by vqbreed's genetic algorithm.

    Every option of vqbreed, with the program's defaults:

    n_codes (-S), generations (-N; 0 runs until a generation brings no
    improvement), generation_size (-Z), gla_iterations (-G n1), gla_best (-G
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

    random_state: an integer s gives the run of ``VQ_SEED=s vqbreed``; None
    a fresh seed for every fit; a numpy RandomState or Generator one drawn
    from it.
    resolution: for float data, the integer range the values are mapped onto
    (default: the widest one for which the exact 16-bit kernel applies).
    n_threads: None for every processor; results do not depend on it.
    verbose: one line per generation (generation, best MSE per element).
    callback(generation, mse): called after every generation, generation 0
    first, with the best MSE per element in the data's units.

    After fit: cluster_centers_ (in the data's units, ordered as vqbreed
    writes them), codebook_ (the library's integer code vectors), labels_
    (nearest code vector of each training vector, as predict), inertia_
    (weighted sum of squared errors against labels_), mse_ (the best
    solution's distortion per element as vqbreed prints it; for binary data,
    largest value 1, vqbreed prints it per vector: mse_ times the vector
    length), history_ (the best distortion per element of every generation
    made, generation 0 first), n_iter_
    (the generations vqbreed reports: after convergence with generations=0,
    or after an interruption, the last one made is not counted, so history_
    then holds n_iter_ + 2 entries), scale_ and offset_ (data = offset_ +
    integer / scale_).

    Ctrl-C during fit ends the run after the current generation; the
    estimator keeps the result so far and KeyboardInterrupt is raised. An
    exception of the callback ends the run the same way and is raised.
    """

    _estimator_type = "clusterer"

    def __init__(
        self,
        n_codes=256,
        generations=10,
        generation_size=8,
        gla_iterations=0,
        gla_best=0,
        crossover="pnn_new",
        initial="random_cb",
        selection="elitist_1",
        mutations=0,
        random_vector="equal_weights",
        noise=None,
        empty_clusters="remove",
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
        self.resolution = resolution
        self.random_state = random_state
        self.n_threads = n_threads
        self.verbose = verbose
        self.callback = callback

    # -- parameters, as scikit-learn's estimators have them ----------------

    @classmethod
    def _get_param_names(cls):
        return [p for p in inspect.signature(cls.__init__).parameters if p != "self"]

    def get_params(self, deep=True):
        return {name: getattr(self, name) for name in self._get_param_names()}

    def set_params(self, **params):
        names = self._get_param_names()
        for key, value in params.items():
            if key not in names:
                raise ValueError("Invalid parameter %r for estimator %s" % (key, type(self).__name__))
            setattr(self, key, value)
        return self

    def __repr__(self):
        defaults = inspect.signature(type(self).__init__).parameters
        changed = [
            "%s=%r" % (k, v)
            for k, v in self.get_params().items()
            if not (defaults[k].default is v or (type(v) is type(defaults[k].default) and defaults[k].default == v))
        ]
        return "%s(%s)" % (type(self).__name__, ", ".join(changed))

    def _options(self):
        """vqbreed's option values by row, from the parameters."""
        R = BREED_ROWS
        given = {
            ("S", 1): integer(R, "S", 1, self.n_codes, "n_codes"),
            ("N", 1): integer(R, "N", 1, self.generations, "generations"),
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

    # -- fitting ------------------------------------------------------------

    def fit(self, X, y=None, sample_weight=None):
        """Designs a codebook for the rows of X (weights: whole-number
        frequencies). X may be a VectorFile (read_training_set): then the
        run is vqbreed's on that file, header and frequencies included."""
        Xi, mapping, header, w = _training_data(X, sample_weight, self.resolution)
        n = Xi.shape[0]
        options = self._options()
        S, Z, E = self.n_codes, self.generation_size, options[9]
        if S >= n:
            raise ValueError(
                "n_codes (%d) must be smaller than the number of training vectors (%d), as in vqbreed" % (S, n)
            )
        if E == 4 and not _zig_zag_fits(Z):
            raise ValueError(
                "selection 'elitist_zig_zag' cannot pair a generation of %d solutions "
                "(sizes 1-12, 16-19 and 29 work)" % Z
            )
        problem = _vqtools.distinct_vectors_problem(Xi, w, header, options)
        if problem:
            raise ValueError(problem)
        threads = _threads(self.n_threads)
        seed1, seed2 = _seed_words(self.random_state)

        hook = None
        if self.verbose or self.callback is not None:
            verbose, callback = self.verbose, self.callback

            def hook(g, best):
                mse = mapping.error_to_caller(best)
                if verbose:
                    print("%3i: %9.4f" % (g, mse), flush=True)
                if callback is not None:
                    callback(g, mse)

        r = _vqtools.breed(Xi, w, header, options, seed1, seed2, hook, threads)
        self.codebook_ = r["codebook"]
        self._record = r["record"]
        self.code_freqs_ = r["freqs"]
        self.cluster_centers_ = mapping.to_caller(self.codebook_)
        self.labels_ = r["labels"].astype(np.intp)
        self.history_ = np.array([mapping.error_to_caller(e) for e in r["history"]])
        self.mse_ = float(mapping.error_to_caller(r["distortion"]))
        self.n_iter_ = int(r["generations"])
        self.mapping_ = mapping
        self.scale_ = mapping.scale
        self.offset_ = mapping.offset
        self.n_features_in_ = Xi.shape[1]
        X = X.vectors if isinstance(X, VectorFile) else np.asarray(X)
        d = X.astype(np.float64) - self.cluster_centers_[self.labels_]
        self.inertia_ = float(np.dot(w.astype(np.float64), np.einsum("ij,ij->i", d, d)))
        if r["error"] is not None:
            # Ctrl-C or the callback's exception: the result so far is kept.
            raise r["error"]
        return self

    def to_codebook(self):
        """The codebook as vqbreed writes it: a VectorFile with the code
        vectors, their frequencies and the training set's header (for a
        VectorFile given to fit, its own), for write_codebook."""
        if not hasattr(self, "codebook_"):
            raise ValueError("this GeneticVQ is not fitted yet; call fit first")
        return _record(self._record)

    def plot_history(self, ax=None, **kwargs):
        """Draws history_, the best distortion of each generation, with
        matplotlib on the Axes ax or on a new figure's; keyword arguments go
        to Axes.plot. Returns the Axes."""
        from ._plot import plot_history

        if not hasattr(self, "history_"):
            raise ValueError("this GeneticVQ is not fitted yet; call fit first")
        return plot_history(self.history_, ax=ax, **kwargs)

    def _check_fitted(self, X):
        X = _rows(X)
        if not hasattr(self, "codebook_"):
            raise ValueError("this GeneticVQ is not fitted yet; call fit first")
        Xi = self.mapping_.to_int(X)
        if Xi.shape[1] != self.n_features_in_:
            raise ValueError("X has %d features, the codebook %d" % (Xi.shape[1], self.n_features_in_))
        return Xi

    def predict(self, X):
        """The index of the nearest code vector of every row (lowest index among equals)."""
        Xi = self._check_fitted(X)
        return _vqtools.nearest(self.codebook_, Xi, _threads(self.n_threads)).astype(np.intp)

    def fit_predict(self, X, y=None, sample_weight=None):
        return self.fit(X, sample_weight=sample_weight).labels_

    def transform(self, X):
        """Euclidean distances of every row to every code vector, in the data's units."""
        self._check_fitted(X)
        return np.sqrt(_squared_distances(_rows(X), self.cluster_centers_))

    def fit_transform(self, X, y=None, sample_weight=None):
        return self.fit(X, sample_weight=sample_weight).transform(X)

    def score(self, X, y=None, sample_weight=None):
        """Minus the weighted sum of squared errors of X against its nearest code vectors."""
        labels = self.predict(X)
        w = check_weights(sample_weight, labels.shape[0]).astype(np.float64)
        d = np.asarray(_rows(X), dtype=np.float64) - self.cluster_centers_[labels]
        return -float(np.dot(w, np.einsum("ij,ij->i", d, d)))


def _rows(X):
    return X.vectors if isinstance(X, VectorFile) else X


def _training_data(X, sample_weight, resolution):
    """The integer training set, its mapping, its header and its frequencies.
    A VectorFile is taken as the programs read it: its vectors, its header
    and (unless sample_weight is given) its frequencies."""
    if isinstance(X, VectorFile):
        freqs = X.freqs if sample_weight is None else check_weights(sample_weight, len(X))
        if freqs.sum() == 0:
            raise ValueError("the training set's frequencies sum to 0")
        return X.vectors, Mapping(True), X._header(), freqs
    Xi, mapping, header = fit_mapping(X, resolution)
    return Xi, mapping, header, check_weights(sample_weight, Xi.shape[0])


def _parent(mapping, parent, name, n, k_expected, w):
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
    k = C.shape[0]
    if labels.min() < 0 or labels.max() >= k:
        raise ValueError("%s labels must lie within 0..%d" % (name, k - 1))
    if k_expected is not None and k != k_expected:
        raise ValueError("the parents differ in size: %d and %d code vectors" % (k_expected, k))
    freqs = np.bincount(labels, weights=w, minlength=k).astype(np.int32)
    return C, freqs, np.ascontiguousarray(labels, dtype=np.int32)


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
    writes them. random_state as for GeneticVQ.
    """
    Xi, mapping, header, w = _training_data(X, sample_weight, resolution)
    n = Xi.shape[0]
    C1, f1, l1 = _parent(mapping, parent1, "parent1", n, None, w)
    C2, f2, l2 = _parent(mapping, parent2, "parent2", n, C1.shape[0], w)
    for C, name in ((C1, "parent1"), (C2, "parent2")):
        if C.shape[1] != Xi.shape[1]:
            raise ValueError("%s centres have %d elements, the rows of X %d" % (name, C.shape[1], Xi.shape[1]))
    R = MATE_ROWS
    given = {
        ("Q", 1): 0,
        ("M", 1): integer(R, "M", 1, mutations, "mutations"),
        ("C", 1): choice(R, "C", 1, method, "method"),
        ("G", 1): integer(R, "G", 1, gla_iterations, "gla_iterations"),
    }
    options = values(R, given)
    k = C1.shape[0]
    # Draws that look for a vector the child lacks must be able to find one.
    if given[("C", 1)] in (1, 2):
        for C, name in ((C1, "parent1"), (C2, "parent2")):
            if np.unique(C, axis=0).shape[0] < k:
                raise ValueError("%s holds equal code vectors; method %r needs distinct ones" % (name, method))
    if given[("M", 1)] > 0 and np.unique(Xi, axis=0).shape[0] <= k:
        raise ValueError("mutations need more distinct training vectors than the %d code vectors" % k)
    seed1, seed2 = _seed_words(random_state)
    r = _vqtools.cross(Xi, w, header, C1, f1, l1, C2, f2, l2, options, seed1, seed2, _threads(n_threads))
    return mapping.to_caller(r["codebook"]), r["labels"].astype(np.intp)
