"""The defaults of GeneticVQ: the one place where they are chosen.

The command line keeps its own defaults (256 code vectors, 10
generations, no GLA). A Python user who writes GeneticVQ() expects what
KMeans() gives at least as well and as fast: a small codebook, fitted to a
good local optimum. So three settings differ, and every other one is the
program's:

- n_codes 8 (the program: 256), the size KMeans() takes, and small enough
  for the small data sets of a first try;
- gla_iterations 5 (the program: 0): five GLA iterations for every new
  solution bring each child to the nearby local optimum, so that the
  crossing starts from good parents; that gain outweighs their cost;
- generations 10, as the program.

bench/compare_python.py measures these defaults against KMeans(n_init=10)
(the README has the table). A later way of ending runs (a time budget)
may replace the fixed number of generations here.
"""

DEFAULTS = dict(
    n_codes=8,
    generations=10,
    generation_size=8,
    gla_iterations=5,
    gla_best=0,
    crossover="pnn_new",
    initial="random_cb",
    selection="elitist_1",
    mutations=0,
    random_vector="equal_weights",
    noise=None,
    empty_clusters="remove",
)
