"""The defaults of GeneticVQ: the one place where they are chosen.

The command line keeps its own defaults (256 code vectors, 10 generations,
no GLA). A Python user who writes GeneticVQ() expects what KMeans() gives,
at least as good and in less time: a small codebook, each code vector at a
local optimum. So three settings differ, and every other one is the
program's:

- n_codes 8 (the program: 256): the size KMeans() takes, and one that the
  small data sets of a first try can hold;
- gla_iterations 8 (the program: 0): eight GLA iterations bring every new
  solution to the local optimum near it, so that crossing starts from good
  parents;
- generations 6 (the program: 10): with such children the best solution
  rarely improves after the sixth generation, and the run takes less time
  than KMeans(n_init=10).

bench/compare_python.py measures these defaults against KMeans(n_init=10)
(the README has the table). A later way of ending runs (a time budget or
the stagnation of the best solution) may replace the fixed number of
generations here.
"""

DEFAULTS = dict(
    n_codes=8,
    generations=6,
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
)
