"""The programs' option tables under names a Python user can read.

Method choices take the snake_case form of the option's value texts
("PNN new" -> "pnn_new", "Elitist - zig zag" -> "elitist_zig_zag") or the
numbers the command line takes.
"""

import re

from . import _vqtools

BREED_ROWS = _vqtools.vqbreed_options()
MATE_ROWS = _vqtools.vqmate_options()


def snake(text):
    return re.sub(r"[^a-z0-9]+", "_", text.lower()).strip("_")


def _row(rows, key, number):
    for r in rows:
        if r["key"] == key and r["number"] == number:
            return r
    raise KeyError((key, number))


def choice(rows, key, number, value, parameter):
    """The number of a method choice given by name or number."""
    r = _row(rows, key, number)
    names = {snake(t): v for v, t in r["names"].items()}
    if isinstance(value, str):
        if value in names:
            return names[value]
        raise ValueError(
            "%s=%r is not one of %s (or a number %d..%d)"
            % (parameter, value, ", ".join(repr(n) for n in names), r["min"], r["max"])
        )
    return integer(rows, key, number, value, parameter)


def integer(rows, key, number, value, parameter):
    """An integer option checked against its row's range."""
    r = _row(rows, key, number)
    if isinstance(value, bool) or not isinstance(value, (int,)) and not hasattr(value, "__index__"):
        raise ValueError("%s must be an integer, not %r" % (parameter, value))
    value = int(value)
    if value < r["min"] or value > r["max"]:
        raise ValueError("%s=%d is outside %d..%d (option -%s)" % (parameter, value, r["min"], r["max"], key))
    return value


def default_name(rows, key, number):
    r = _row(rows, key, number)
    return snake(r["names"][r["default"]]) if r["names"] else r["default"]


def default(rows, key, number):
    return _row(rows, key, number)["default"]


def values(rows, given):
    """The table's values (index = row number) with the given (key, number) -> value."""
    out = [0] * (len(rows) + 1)
    for r in rows:
        out[r["row"]] = given.get((r["key"], r["number"]), r["default"])
    return out
