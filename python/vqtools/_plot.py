"""Pictures of a run, drawn with matplotlib where it is installed: the best
distortion of each generation, as ``vqdata plot`` draws it from a log of
vqbreed."""

import numpy as np


def _matplotlib(what):
    try:
        import matplotlib
        import matplotlib.ticker
    except ImportError as e:
        raise ImportError("%s draws with matplotlib, which is not installed (Debian: apt-get install "
                          "python3-matplotlib)" % what) from e
    return matplotlib


def plot_history(history, ax=None, **kwargs):
    """Draws history (the best distortion of generations 0, 1, ...) on the
    matplotlib Axes ax, or on the Axes of a new figure; further keyword
    arguments (label, color, ...) go to Axes.plot. Returns the Axes."""
    matplotlib = _matplotlib("plot_history")
    history = np.asarray(history, dtype=float)
    if ax is None:
        import matplotlib.pyplot as plt

        ax = plt.figure().add_subplot()
    generations = np.arange(len(history))
    # Few points are marked, so that a short run shows where it was measured.
    kwargs.setdefault("marker", "o" if len(history) <= 50 else None)
    kwargs.setdefault("markersize", 3)
    ax.plot(generations, history, **kwargs)
    ax.set_xlabel("generation")
    ax.set_ylabel("best distortion (MSE per element)")
    ax.xaxis.set_major_locator(matplotlib.ticker.MaxNLocator(integer=True))
    return ax
