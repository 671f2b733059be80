"""Pictures of a run: GeneticVQ.plot_history with matplotlib and without
it, and the SVG of vqdata plot read back by an XML parser."""

import os
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import vqtools
from conftest import program, run


def test_plot_history_draws_every_generation(blocks):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    vq = vqtools.GeneticVQ(n_codes=12, generations=4, random_state=3).fit(blocks)
    ax = vq.plot_history()
    (line,) = ax.get_lines()
    np.testing.assert_array_equal(np.arange(5), line.get_xdata())
    np.testing.assert_array_equal(vq.history_, line.get_ydata())
    assert ax.get_xlabel() == "generation" and "distortion" in ax.get_ylabel()
    # On given axes, with matplotlib's own keywords.
    again = vq.plot_history(ax=ax, label="seed 3", color="red")
    assert again is ax and len(ax.get_lines()) == 2
    assert ax.get_lines()[1].get_label() == "seed 3"
    with pytest.raises(ValueError, match="not fitted"):
        vqtools.GeneticVQ().plot_history()


def test_plot_history_without_matplotlib_says_so(blocks, monkeypatch):
    vq = vqtools.GeneticVQ(n_codes=12, generations=1, random_state=3).fit(blocks)
    for name in [m for m in sys.modules if m == "matplotlib" or m.startswith("matplotlib.")]:
        monkeypatch.delitem(sys.modules, name)
    monkeypatch.setitem(sys.modules, "matplotlib", None)  # import matplotlib now fails
    with pytest.raises(ImportError, match="plot_history draws with matplotlib, which is not installed"):
        vq.plot_history()


def test_vqdata_plot_writes_well_formed_svg(camera_file, tmp_path):
    # Two logs of real runs, one of them under a name that XML must escape.
    logs = []
    for seed, name in [(1, "a&b<1>.log"), (2, "plain.log")]:
        path = tmp_path / name
        path.write_text(run([program("vqbreed"), "-S16", "-N3", str(camera_file), str(tmp_path / "o.cb"), "-O"],
                            seed=seed))
        logs.append(str(path))
    out = tmp_path / "p.svg"
    run([program("vqdata"), "plot"] + logs + [str(out)])
    svg = ET.parse(out).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    assert svg.tag == ns + "svg"
    lines = svg.findall(ns + "polyline")
    assert [len(l.get("points").split()) for l in lines] == [4, 4]
    texts = [t.text for t in svg.iter(ns + "text")]
    assert logs[0] in texts and logs[1] in texts
    assert "generation" in texts
