"""include_layers.py SOURCE_DIR - the layers of the library as its
#include lines show them: no header or source includes a folder above its
own in the order below, the three programs do not include each other, and
no chain of includes leads back to where it started. Prints every include
that breaks a rule and every circle; exit status 1 when there is one."""

import os
import re
import subprocess
import sys

# Each folder may include itself and the folders before it.
ORDER = ["modules/base", "modules/model", "modules/kernel", "modules/algo", "modules/pnn", "ga"]
PROGRAMS = ["vqbreed", "vqmate", "vqdata"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def rank(folder):
    if folder in ORDER:
        return ORDER.index(folder)
    if folder in PROGRAMS:
        return len(ORDER)
    return None


def main(root):
    os.chdir(root)
    try:
        files = subprocess.check_output(["git", "ls-files", "*.cpp", "*.h"], stderr=subprocess.DEVNULL).decode().split()
    except (OSError, subprocess.CalledProcessError):
        # A tree without git: every source below the project's folders.
        files = sorted(os.path.relpath(os.path.join(d, n), ".")
                       for top in ORDER + PROGRAMS + ["python", "tests", "bench"] for d, _, names in os.walk(top)
                       for n in names if n.endswith((".cpp", ".h")))
    known = set(files)
    graph, faults = {}, []
    for f in files:
        folder = os.path.dirname(f)
        deps = []
        for number, line in enumerate(open(f, errors="replace"), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            target = next((os.path.normpath(c) for c in (os.path.join(folder, name), os.path.join("modules", name),
                                                          name, os.path.join("tests", name))
                           if os.path.normpath(c) in known), None)
            if target is None:
                continue
            deps.append(target)
            there = os.path.dirname(target)
            mine, theirs = rank(folder), rank(there)
            if mine is None or theirs is None or there == folder:
                continue
            if theirs > mine or (folder in PROGRAMS and there in PROGRAMS):
                faults.append("%s:%d includes %s, a layer above" % (f, number, target))
        graph[f] = deps
    # Circles: depth-first search with the path on a stack.
    state, circles = {}, []
    for start in files:
        if start in state:
            continue
        stack = [(start, iter(graph[start]))]
        path = [start]
        state[start] = 1
        while stack:
            node, edges = stack[-1]
            nxt = next(edges, None)
            if nxt is None:
                stack.pop()
                path.pop()
                state[node] = 2
            elif state.get(nxt) == 1:
                circles.append(" -> ".join(path[path.index(nxt):] + [nxt]))
            elif nxt not in state:
                state[nxt] = 1
                path.append(nxt)
                stack.append((nxt, iter(graph[nxt])))
    for line in faults + ["include circle: " + c for c in circles]:
        print(line)
    print("include_layers: %d files, %d includes, %d across layers the wrong way, %d circles"
          % (len(files), sum(len(d) for d in graph.values()), len(faults), len(circles)))
    return 1 if faults or circles else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
