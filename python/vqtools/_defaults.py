"""The defaults of GeneticVQ: the one place where they are chosen.

The command line keeps its own defaults (256 code vectors, 10 generations,
no GLA). A Python user who writes GeneticVQ() expects what KMeans() gives,
at least as good and in less time: a small codebook, each code vector at a
local optimum. So these settings differ, and every other one is the
program's:

- n_codes 8 (the program: 256): the size KMeans() takes, and one that the
  small data sets of a first try can hold;
- gla_iterations 8 (the program: 0): eight GLA iterations bring every new
  solution to the local optimum near it, so that crossing starts from good
  parents;
- generations None (the program: 10): the run ends when its best has not
  improved for 3 generations instead of after a fixed count (a run in
  stages of one stage, vqbreed --stages with the generation size). On the
  data sets of bench/compare_python.py it stops after 6 to 17
  generations, with the inertia of 6 fixed generations or lower on every
  set and in less time than KMeans(n_init=10); and it is a pure function
  of random_state, as a time budget would not be. stages=100 or a budget
  spend more time on larger generations.

bench/compare_python.py measures these defaults against KMeans(n_init=10)
(the README has the table).
"""

DEFAULTS = dict(
    n_codes=8,
    generations=None,
    generation_size=8,
    gla_iterations=8,
    gla_best=0,
    crossover="pnn_new",
    initial="random_cb",
    selection="elitist_1",
    mutations=0,
    random_vector="equal_weights",
    noise=None,
    empty_clusters="remove",
    stages=None,
    budget=None,
)
