"""vqtools: codebook design with vqbreed's genetic algorithm on numpy arrays.

``GeneticVQ`` designs a codebook the way ``vqbreed`` does, with every option
of the program and the same result for the same seed; ``cross`` is
``vqmate``'s crossing of two solutions; the file functions read and write the
system's training-set, codebook and partitioning files through the library's
own readers and writers; ``image_blocks`` cuts an image into training vectors
as ``vqdata from-image`` does.

GeneticVQ is a scikit-learn estimator where scikit-learn is installed, and
the same class without it.

Runs side by side: every call is a run of its own (its random generator, its
messages, its threads), so fits on several threads, a fit inside another
fit's callback and scikit-learn's threading backend give the results each
run gives alone; predict, transform and score never wait for a run. Runs
release the GIL. Ctrl-C ends a run after the current
generation and raises KeyboardInterrupt. A fatal error of the library raises
VQError with the library's message; the interpreter and the next run are
unaffected.
"""

from ._version import __version__
from ._vqtools import VQError
from ._compat import NotFittedError
from ._estimator import GeneticVQ, cross
from ._files import (
    ImageBlocks,
    VectorFile,
    image_blocks,
    image_from_blocks,
    read_codebook,
    read_partitioning,
    read_training_set,
    write_codebook,
    write_partitioning,
    write_training_set,
)

__all__ = [
    "__version__",
    "GeneticVQ",
    "ImageBlocks",
    "NotFittedError",
    "VQError",
    "VectorFile",
    "cross",
    "image_blocks",
    "image_from_blocks",
    "read_codebook",
    "read_partitioning",
    "read_training_set",
    "write_codebook",
    "write_partitioning",
    "write_training_set",
]
