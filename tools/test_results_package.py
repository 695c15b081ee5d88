"""The package's shape: no module imports, directly or from inside a
function, a module that imports it back; and each verdict word has one
home, its look with it.

    /usr/bin/python3 tools/run_tests.py test_results_package
"""

import ast
import unittest
from pathlib import Path
from unittest import mock

from palbench_results import compare, pagekit, stats

PACKAGE = Path(__file__).resolve().parent / "palbench_results"


def imported(tree, module, names):
    """The package's modules the tree imports anywhere in it (a function's
    lazy import as well as the module's own), as module names."""
    found = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.ImportFrom):
            if node.level == 1 or node.module == PACKAGE.name or (node.module or "").startswith(PACKAGE.name + "."):
                base = (node.module or "").removeprefix(PACKAGE.name).lstrip(".") if node.level == 0 else \
                    (node.module or "")
                if base:
                    found.add(base.split(".")[0])
                else:
                    found.update(alias.name for alias in node.names)  # from . import x, y
        elif isinstance(node, ast.Import):
            for alias in node.names:
                if alias.name.startswith(PACKAGE.name + "."):
                    found.add(alias.name.split(".")[1])
    return {name for name in found if name in names and name != module}


def graph(sources):
    """{module: the package's modules it imports} of {module: source text}."""
    return {module: imported(ast.parse(text), module, sources) for module, text in sources.items()}


def cycles(edges):
    """Each import cycle as a list of modules, the first repeated at the end."""
    found, state = [], {}

    def visit(module, path):
        state[module] = "open"
        for other in sorted(edges[module]):
            if state.get(other) == "open":
                found.append(path[path.index(other):] + [other])
            elif other not in state:
                visit(other, path + [other])
        state[module] = "done"

    for module in sorted(edges):
        if module not in state:
            visit(module, [module])
    return found


class Imports(unittest.TestCase):
    def test_no_module_imports_one_that_imports_it(self):
        sources = {p.stem: p.read_text() for p in PACKAGE.glob("*.py")}
        edges = graph(sources)
        # The walk sees the imports the tools do make: a reader that found
        # none would pass any package.
        self.assertIn("reader", edges["compare"])
        self.assertEqual(cycles(edges), [])

    def test_the_walk_finds_a_cycle_through_a_function_level_import(self):
        sources = {
            "a": "from . import b\n",
            "b": "import json\nfrom .c import thing\n",
            "c": "def late():\n    from . import a\n    return a\n",
            "d": "from palbench_results import a\nimport palbench_results.b\n",
        }
        edges = graph(sources)
        self.assertEqual(edges, {"a": {"b"}, "b": {"c"}, "c": {"a"}, "d": {"a", "b"}})
        self.assertEqual(cycles(edges), [["a", "b", "c", "a"]])


def row(verdict, change):
    return {"case": f"insert/start/pal/{len(verdict)}", "figure": "ns/op", "verdict": verdict, "time": True,
            "change": stats.Interval(change, change * 0.99, change * 1.01, "given")}


class Verdicts(unittest.TestCase):
    def test_every_verdict_has_a_colour_a_rank_and_a_rule_for_its_rows(self):
        page = pagekit.page("verdicts", "", [], [], "")
        self.assertEqual(sorted(look.rank for look in stats.VERDICTS.values()), list(range(len(stats.VERDICTS))))
        for word, look in stats.VERDICTS.items():
            with self.subTest(word):
                self.assertRegex(look.colour, r"^#[0-9a-f]{6}$")
                self.assertIn(f"tr.{word} td {{ background: {look.row}; }}", page)

    def test_a_word_added_to_the_table_is_tallied_ranked_coloured_and_styled(self):
        noisy = stats.Look("#123456", "#abcdef", -1)
        with mock.patch.dict(stats.VERDICTS, {"noisy": noisy}):
            rows = [row("slower", 1.5), row("noisy", 1.1), row("faster", 0.8)]
            self.assertEqual(list(compare.tally(rows)), [*stats.VERDICTS])
            self.assertEqual(compare.tally(rows)["noisy"], 1)
            self.assertEqual([r["verdict"] for r in compare.by_concern(rows)], ["noisy", "slower", "faster"])
            _, choices = compare.change_chart(rows, 2.0)
            self.assertEqual({s["name"]: s["colour"] for s in choices[0]["series"]}["noisy"], noisy.colour)
            self.assertIn("tr.noisy td { background: #abcdef; }", pagekit.page("verdicts", "", [], [], ""))


if __name__ == "__main__":
    unittest.main()
