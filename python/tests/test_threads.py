"""n_threads takes the programs' rule for VQ_THREADS: any count from 1 to
1024 gives the same result, a larger one is refused by the engine."""

import numpy as np
import pytest

import vqtools


def test_n_threads_follows_the_rule_of_vq_threads(blocks):
    runs = [vqtools.GeneticVQ(n_codes=12, generations=2, random_state=4, n_threads=t).fit(blocks)
            for t in (1, 7, 64)]
    for vq in runs[1:]:
        np.testing.assert_array_equal(runs[0].codebook_, vq.codebook_)
    with pytest.raises(ValueError, match="n_threads=1025 is not a number of threads from 1 to 1024"):
        vqtools.GeneticVQ(n_codes=12, generations=1, n_threads=1025).fit(blocks)
