"""The package gives what the programs give: GeneticVQ equals vqbreed, cross
equals vqmate, for the same seed, options and data; the file functions read
what the programs write and write what they read, byte for byte; image
blocks are vqdata's."""

import os

import numpy as np
import pytest

import vqtools
from conftest import program, read_pgm, run, SOURCE

# vqbreed's defaults as GeneticVQ parameters: a fit given every option runs
# as the program does (GeneticVQ's own defaults differ).
PROGRAM = dict(n_codes=256, generations=10, generation_size=8, gla_iterations=0, gla_best=0, crossover="pnn_new",
               initial="random_cb", selection="elitist_1", mutations=0, random_vector="equal_weights", noise=None,
               empty_clusters="remove")


def breed(**params):
    """GeneticVQ with every option of vqbreed given: the program's defaults and params."""
    return vqtools.GeneticVQ(**dict(PROGRAM, **params))


# (vqbreed options, the same as GeneticVQ parameters)
BREED_CASES = [
    ("", dict()),
    ("-G2", dict(gla_iterations=2)),
    ("-S16 -N3 -G1,2", dict(n_codes=16, generations=3, gla_iterations=1, gla_best=2)),
    ("-S16 -N0 -Z4", dict(n_codes=16, generations=0, generation_size=4)),
    ("-S12 -N3 -M3", dict(n_codes=12, generations=3, mutations=3)),
    ("-S12 -N3 -M2,1", dict(n_codes=12, generations=3, mutations=2, random_vector="frequency_weighted")),
    ("-S12 -N3 -R1", dict(n_codes=12, generations=3, noise="random_centroid")),
    ("-S12 -N3 -R3,1,0,40,5", dict(n_codes=12, generations=3,
                                   noise=dict(randomizing="random_both", distribution="gaussian_temper",
                                              decrease="linear_temper", initial=40, change=5))),
    ("-S12 -N3 -E2 -Z6", dict(n_codes=12, generations=3, selection="elitist_2", generation_size=6)),
    ("-S12 -N3 -E3", dict(n_codes=12, generations=3, selection="roulette_wheel")),
    ("-S12 -N3 -E4 -Z5", dict(n_codes=12, generations=3, selection=4, generation_size=5)),
    ("-S12 -N3 -C7,0", dict(n_codes=12, generations=3, empty_clusters="do_nothing")),
] + [
    ("-S12 -N3 -C%d" % c, dict(n_codes=12, generations=3, crossover=name))
    for c, name in enumerate(["copy_best", "random_crossover", "centroid_distance", "largest_partitions",
                              "pairwise_crossover_random", "pairwise_crossover_adaptive", "pnn_old", "pnn_new",
                              "adoption_swap"])
] + [
    ("-S12 -N2 -G1 -I%d" % i, dict(n_codes=12, generations=2, gla_iterations=1, initial=name))
    for i, name in enumerate(["random_cb", "random_p", "random_p_noise", "random_gla", "rgla_noise", "rpnn_gla"])
] + [("-S12 -N2 -I4 -R1", dict(n_codes=12, generations=2, initial=4, noise=1))] + [
    # Runs in stages: the package gives -Z and -G always, -N unless
    # generations is None.
    ("-S12 -Z4 -G0 --stages 16", dict(n_codes=12, generations=None, generation_size=4, stages=16)),
    ("-S12 -Z3 -G2 -N9 --stages=12 --budget 1000",
     dict(n_codes=12, generations=9, generation_size=3, gla_iterations=2, stages=12, budget=1000)),
    ("-S12 -Z16 -G1,2 -E2 --budget 1000", dict(n_codes=12, generations=None, generation_size=16, gla_iterations=1,
                                               gla_best=2, selection=2, budget=1000.0)),
]


@pytest.fixture(scope="module")
def training_file(tmp_path_factory, blocks):
    weights = (np.arange(len(blocks)) % 3) + 1
    path = tmp_path_factory.mktemp("ts") / "blocks.ts"
    vqtools.write_training_set(path, blocks, weights)
    return path, weights


@pytest.mark.parametrize("options,params", BREED_CASES, ids=[c[0] or "default" for c in BREED_CASES])
def test_fit_gives_the_codebook_of_vqbreed(tmp_path, blocks, training_file, options, params):
    ts, weights = training_file
    seed = 1000 + len(options)
    out = tmp_path / "out.cb"
    printed = run([program("vqbreed"), "-Q0"] + options.split() + [str(ts), str(out)], seed=seed)
    model = breed(random_state=seed, **params).fit(blocks, sample_weight=weights)
    written = vqtools.read_codebook(out)
    np.testing.assert_array_equal(written.vectors, model.codebook_)
    np.testing.assert_array_equal(written.vectors, model.cluster_centers_)
    np.testing.assert_array_equal(written.freqs, model.code_freqs_)
    distortion, generations = printed.split()
    assert distortion == "%.4f" % model.mse_
    assert generations == "(%d)" % model.n_iter_
    # A run that converged made one generation more than it counts; each
    # stage has its generation 0.
    stages = 1 if model.stages_ is None else len(model.stages_)
    assert len(model.history_) == model.n_iter_ + stages + (1 if params.get("generations") == 0 else 0)
    assert min(model.history_) == model.mse_


def test_results_do_not_depend_on_the_thread_count(blocks):
    runs = [breed(n_codes=24, generations=3, mutations=1, random_state=5, n_threads=t).fit(blocks) for t in (1, -1)]
    np.testing.assert_array_equal(runs[0].codebook_, runs[1].codebook_)
    np.testing.assert_array_equal(runs[0].labels_, runs[1].labels_)


@pytest.fixture(scope="module")
def parents(tmp_path_factory, blocks, training_file):
    """Two solutions from short fits, stored as vqmate reads them."""
    ts, weights = training_file
    folder = tmp_path_factory.mktemp("parents")
    stored = []
    for name, seed in (("a", 1), ("b", 2)):
        m = breed(n_codes=10, generations=1, generation_size=3, random_state=seed).fit(blocks, sample_weight=weights)
        freqs = np.bincount(m.labels_, weights=weights, minlength=10)
        vqtools.write_codebook(folder / (name + ".cb"), m.codebook_, freqs)
        vqtools.write_partitioning(folder / (name + ".pa"), m.labels_, ts)
        stored.append((m.cluster_centers_, m.labels_))
    return folder, stored


CROSS_CASES = [(c, 0, 0) for c in range(9)] + [(7, 2, 1), (2, 1, 2), ("pnn_fast", 0, 0), ("adoption_swap", 1, 0)]


@pytest.mark.parametrize("method,mutations,gla", CROSS_CASES)
def test_cross_gives_the_solution_of_vqmate(tmp_path, blocks, training_file, parents, method, mutations, gla):
    ts, weights = training_file
    folder, (p1, p2) = parents
    number = method if isinstance(method, int) else {"pnn_fast": 7, "adoption_swap": 8}[method]
    run([program("vqmate"), "-Q0", "-C%d" % number, "-M%d" % mutations, "-G%d" % gla, str(ts),
         str(folder / "a"), str(folder / "b"), str(tmp_path / "child")], seed=77)
    centres, labels = vqtools.cross(blocks, p1, p2, method=method, mutations=mutations, gla_iterations=gla,
                                    sample_weight=weights, random_state=77)
    np.testing.assert_array_equal(vqtools.read_codebook(tmp_path / "child.cb").vectors, centres)
    np.testing.assert_array_equal(vqtools.read_partitioning(tmp_path / "child.pa", ts), labels)


def test_files_written_by_the_programs_are_written_again_byte_for_byte(tmp_path, training_file, parents):
    ts, _ = training_file
    folder, _ = parents
    run([program("vqmate"), "-Q0", str(ts), str(folder / "a"), str(folder / "b"), str(tmp_path / "child")], seed=3)
    run([program("vqbreed"), "-Q0", "-S8", "-N2", str(ts), str(tmp_path / "bred.cb")], seed=3)
    for name in ("child.cb", "bred.cb"):
        vqtools.write_codebook(tmp_path / ("again-" + name), vqtools.read_codebook(tmp_path / name))
        assert (tmp_path / ("again-" + name)).read_bytes() == (tmp_path / name).read_bytes()
    training = vqtools.read_training_set(ts)
    vqtools.write_training_set(tmp_path / "again.ts", training)
    assert (tmp_path / "again.ts").read_bytes() == ts.read_bytes()
    labels = vqtools.read_partitioning(tmp_path / "child.pa", training)
    vqtools.write_partitioning(tmp_path / "again.pa", labels, training, n_partitions=10)
    assert (tmp_path / "again.pa").read_bytes() == (tmp_path / "child.pa").read_bytes()


def test_named_vectors_and_headers_survive_a_round_trip(tmp_path):
    csv = tmp_path / "t.csv"
    csv.write_text("a,b,c,d,freq\n" + "".join("%d,%d,%d,%d,%d\n" % (i, 2 * i, 300 + i, i % 7, i % 4 + 1)
                                                for i in range(30)))
    run([program("vqdata"), "from-csv", str(csv), str(tmp_path / "t.ts"), "--dims", "2x2"])
    t = vqtools.read_training_set(tmp_path / "t.ts")
    assert (t.dimension_x, t.dimension_y, t.bytes_per_element, t.max_value) == (2, 2, 2, 329)
    assert t.vectors[5].tolist() == [5, 10, 305, 5] and t.freqs[5] == 2
    vqtools.write_training_set(tmp_path / "u.ts", t)
    assert (tmp_path / "u.ts").read_bytes() == (tmp_path / "t.ts").read_bytes()
    vqtools.write_partitioning(tmp_path / "n.pa", np.arange(30) % 4, t)
    assert vqtools.read_partitioning(tmp_path / "n.pa", tmp_path / "t.ts").tolist() == (np.arange(30) % 4).tolist()


def test_image_blocks_are_those_of_vqdata(tmp_path, camera_file):
    image = read_pgm(os.path.join(SOURCE, "data", "camera.pgm"))
    cut = vqtools.image_blocks(image)
    np.testing.assert_array_equal(cut, vqtools.read_training_set(camera_file).vectors)
    # An image whose size is not a multiple of the block: edges left out,
    # and quantize's picture rebuilt by the inverse.
    part = image[:203, :198]
    run_pgm = tmp_path / "part.pgm"
    run_pgm.write_bytes(b"P5\n198 203\n255\n" + part.tobytes())
    run([program("vqdata"), "from-image", str(run_pgm), str(tmp_path / "part.ts"), "--block", "4x3"])
    np.testing.assert_array_equal(vqtools.image_blocks(part, block=(4, 3)),
                                  vqtools.read_training_set(tmp_path / "part.ts").vectors)
    # The codebook keeps the block shape of the rows it was fitted on.
    model = breed(n_codes=32, generations=2, random_state=1).fit(vqtools.image_blocks(part, (4, 3)))
    vqtools.write_codebook(tmp_path / "part.cb", model.to_codebook())
    run([program("vqdata"), "quantize", str(run_pgm), str(tmp_path / "part.cb"), str(tmp_path / "q.pgm"), "--block",
         "4x3"])
    blocks = model.cluster_centers_[model.predict(vqtools.image_blocks(part, (4, 3)))]
    rebuilt = vqtools.image_from_blocks(blocks, part, block=(4, 3))
    assert rebuilt.dtype == part.dtype
    np.testing.assert_array_equal(rebuilt, read_pgm(tmp_path / "q.pgm"))


def test_colour_blocks_are_those_of_vqdata(tmp_path):
    grey = read_pgm(os.path.join(SOURCE, "data", "camera.pgm"))[:64, :80]
    colour = np.stack([grey, 255 - grey, grey // 2], axis=2)
    (tmp_path / "c.ppm").write_bytes(b"P6\n80 64\n255\n" + colour.tobytes())
    run([program("vqdata"), "from-image", str(tmp_path / "c.ppm"), str(tmp_path / "c.ts"), "--block", "2x4"])
    t = vqtools.read_training_set(tmp_path / "c.ts")
    cut = vqtools.image_blocks(colour, block=(2, 4))
    np.testing.assert_array_equal(cut, t.vectors)
    assert (t.dimension_x, t.dimension_y) == (8, 3)
    np.testing.assert_array_equal(vqtools.image_from_blocks(cut, np.zeros_like(colour), block=(2, 4)), colour)
    with pytest.raises(ValueError, match=r"the image \(80 x 64 pixels\) is smaller than one 81x2 block"):
        vqtools.image_blocks(colour, block=(81, 2))


def test_a_fit_on_a_read_training_set_writes_vqbreeds_file_byte_for_byte(tmp_path, camera_file):
    # The whole photograph's training set as vqdata wrote it (MaxValue 255
    # from the image, 4x4 dimensions), with the annealing noise that
    # depends on MaxValue.
    out = tmp_path / "program.cb"
    run([program("vqbreed"), "-Q0", "-S32", "-N2", "-Z4", "-R1,0,1,30", str(camera_file), str(out)], seed=21)
    vq = breed(n_codes=32, generations=2, generation_size=4, noise=dict(randomizing="random_centroid", initial=30),
               random_state=21)
    for X in (vqtools.read_training_set(camera_file), vqtools.image_blocks(read_pgm(os.path.join(SOURCE, "data",
                                                                                               "camera.pgm")))):
        vqtools.write_codebook(tmp_path / "python.cb", vq.fit(X).to_codebook(), overwrite=True)
        assert (tmp_path / "python.cb").read_bytes() == out.read_bytes()


def test_runs_are_refused_at_set_up_where_vqbreed_refuses_them(tmp_path, blocks, training_file):
    # The engine's own checks: a generation size that the pair iterator
    # cannot serve, a codebook as large as the training set (400 vectors).
    import subprocess
    ts, weights = training_file
    cases = [("-S4 -E4 -Z%d" % z, dict(n_codes=4, selection="elitist_zig_zag", generation_size=z))
             for z in (12, 13, 15, 16, 19, 20, 29, 30)]
    cases += [("-S%d" % s, dict(n_codes=s)) for s in (399, 400, 401)]
    for options, params in cases:
        r = subprocess.run([program("vqbreed"), "-Q0", "-N1"] + options.split() + [str(ts), str(tmp_path / "z.cb")],
                           env=dict(os.environ, VQ_SEED="1"), capture_output=True, text=True, stdin=subprocess.DEVNULL)
        model = breed(generations=1, random_state=1, **params)
        if r.returncode == 0:
            model.fit(blocks, sample_weight=weights)
            (tmp_path / "z.cb").unlink()
        else:
            with pytest.raises(ValueError) as e:
                model.fit(blocks, sample_weight=weights)
            assert str(e.value).startswith(r.stdout.strip()), (options, r.stdout)
            assert not hasattr(model, "cluster_centers_")
