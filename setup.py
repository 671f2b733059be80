"""pip install . : builds the Python package vqtools with CMake (the
extension module against the interpreter that runs pip) and installs it.
Offline with Debian's packages:

    /usr/bin/python3 -m venv --system-site-packages venv
    venv/bin/pip install --no-index --no-build-isolation .
"""

import os
import shutil
import subprocess
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
# The version is the package's own (vqtools.__version__).
VERSION = {}
with open(os.path.join(HERE, "python", "vqtools", "_version.py")) as f:
    exec(f.read(), VERSION)


class BuildWithCMake(build_py):
    def run(self):
        build = os.path.join(HERE, "build-pip")
        subprocess.check_call(["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DVQ_PYTHON=ON",
                               "-DVQ_BENCH=OFF", "-DPython3_EXECUTABLE=" + sys.executable])
        subprocess.check_call(["cmake", "--build", build, "--target", "vqtools_python", "-j",
                               os.environ.get("JOBS", "4")])
        target = os.path.join(self.build_lib, "vqtools")
        os.makedirs(target, exist_ok=True)
        source = os.path.join(build, "python", "vqtools")
        for name in os.listdir(source):
            shutil.copy2(os.path.join(source, name), target)


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


setup(
    name="vqtools",
    version=VERSION["__version__"],
    description="Codebook design with vqbreed's genetic algorithm on numpy arrays",
    packages=["vqtools"],
    package_dir={"vqtools": "python/vqtools"},
    cmdclass={"build_py": BuildWithCMake},
    distclass=BinaryDistribution,
    python_requires=">=3.9",
)
