"""canopia-lab's packages stay in layers: every import points down the table below, and no
module reaches itself through its imports, counting those made inside functions and for types."""

import ast
import os

import pytest

from conftest import ROOT

PACKAGE = os.path.join(ROOT, "python", "canopia_lab")

# Bottom first. A module may import from its own unit and from the units of earlier rows only;
# units sharing a row are commands side by side that must not import each other.
LAYERS = (
    ("canopia_lab",),          # the package's own __init__: its version
    ("common",),
    ("files",),
    ("run",),
    ("prepare",),
    ("evaluate",),
    ("calibrate", "ensemble"),
    ("cli",),
    ("__main__",),
)


def modules(root, name="canopia_lab"):
    """{dotted module name: path} of every module under `root`, the package `name`."""
    found = {}
    for folder, _, files in os.walk(root):
        parts = [name] + [part for part in os.path.relpath(folder, root).split(os.sep) if part != "."]
        for file in files:
            if file.endswith(".py"):
                stem = file[:-3]
                found[".".join(parts if stem == "__init__" else parts + [stem])] = os.path.join(folder, file)
    return found


def imported(module, path, known):
    """The modules of the package that `module` imports anywhere in its file."""
    is_package = path.endswith("__init__.py")
    here = module.split(".") if is_package else module.split(".")[:-1]
    targets = set()
    for node in ast.walk(ast.parse(open(path, encoding="utf-8").read(), path)):
        if isinstance(node, ast.Import):
            names = [alias.name for alias in node.names]
        elif isinstance(node, ast.ImportFrom):
            base = here[:len(here) - node.level + 1] if node.level else []
            source = ".".join(base + ([node.module] if node.module else []))
            # `from PACKAGE import name` names a submodule or something the package defines
            names = [f"{source}.{alias.name}" if f"{source}.{alias.name}" in known else source
                     for alias in node.names]
        else:
            continue
        for name in names:
            while name and name not in known:
                name = name.rpartition(".")[0]
            if name and name != module:
                targets.add(name)
    return targets


def unit(module):
    """The row key of a module: its subpackage, its own name at the top, or the package itself."""
    parts = module.split(".")
    return parts[1] if len(parts) > 1 else parts[0]


def graph(root, name="canopia_lab"):
    known = modules(root, name)
    return {module: imported(module, path, known) for module, path in known.items()}


def upward_imports(edges, layers):
    rank = {key: row for row, keys in enumerate(layers) for key in keys}
    wrong = []
    for module, targets in sorted(edges.items()):
        for target in sorted(targets):
            source_unit, target_unit = unit(module), unit(target)
            if source_unit != target_unit and rank[target_unit] >= rank[source_unit]:
                wrong.append(f"{module} -> {target}")
    return wrong


def circles(edges):
    """The strongly connected groups of more than one module (Tarjan's algorithm)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(edges[node]):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return groups


def test_every_unit_has_a_row():
    rows = {key for keys in LAYERS for key in keys}
    assert {unit(module) for module in modules(PACKAGE)} == rows


def test_imports_point_down_the_layers():
    assert upward_imports(graph(PACKAGE), LAYERS) == []


def test_no_module_imports_a_circle():
    assert circles(graph(PACKAGE)) == []


def _write(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(text)


# A small package with one fault of each kind, written the ways the real modules import:
# a plain relative import, one from the top, one inside a function, one only for types.
FAULTS = {
    "upward in a function": ({"low/a.py": "def f():\n    from ..high import b\n", "high/b.py": ""},
                             ["canopia_lab.low.a -> canopia_lab.high.b"], []),
    "upward for types": ({"low/a.py": "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n"
                                      "    from canopia_lab.high.b import Thing\n",
                          "high/b.py": "Thing = int\n"},
                         ["canopia_lab.low.a -> canopia_lab.high.b"], []),
    "sideways": ({"high/b.py": "from ..side import c\n", "side/c.py": ""},
                 ["canopia_lab.high.b -> canopia_lab.side.c"], []),
    "circle in a package": ({"low/a.py": "from . import b\n", "low/b.py": "def f():\n    from .a import g\n"},
                            [], [["canopia_lab.low.a", "canopia_lab.low.b"]]),
    "down is fine": ({"low/a.py": "", "high/b.py": "from ..low import a\nfrom ..low.a import x\n"}, [], []),
}


@pytest.mark.parametrize("files, upward, circled", FAULTS.values(), ids=FAULTS.keys())
def test_the_checks_see_each_kind_of_fault(tmp_path, files, upward, circled):
    _write(tmp_path, {"__init__.py": "", "low/__init__.py": "", "high/__init__.py": "", "side/__init__.py": "",
                      **files})
    edges = graph(str(tmp_path))
    assert upward_imports(edges, (("canopia_lab",), ("low",), ("high", "side"))) == upward
    assert circles(edges) == circled
