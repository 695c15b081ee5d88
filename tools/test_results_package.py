"""The package's shape: no module imports, directly or from inside a
function, a module that imports it back; and each verdict word has one
home, its look and whether it fails a run with it, which no other module
compares a word of its own against; and no module types a container's or
floor's name, which the harness publishes with its role in every report
(the reader's marked fallback, for the reports made before it did, aside).

    /usr/bin/python3 tools/run_tests.py test_results_package
"""

import ast
import json
import re
import unittest
from pathlib import Path
from unittest import mock

from palbench_results import compare, pagekit, stats, verdicts

PACKAGE = Path(__file__).resolve().parent / "palbench_results"
# The names of a harness's containers and floors, as a committed report
# publishes them.
NAMED = json.loads((PACKAGE.parents[1] / "docs" / "results" / "micro_batches.json").read_text())["context"]
NAMES = set(NAMED["palbench_micro_containers"].split(",")) | set(NAMED["palbench_micro_floors"].split(","))
FALLBACK = re.compile(r"^# FALLBACK\b.*?^# End of the fallback\.$", re.S | re.M)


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


def verdict_literals(tree, words):
    """(line, word) of each verdict word the tree compares or looks up as a
    literal: in a comparison (==, !=, in), or as a subscript's key."""
    found = []
    for node in ast.walk(tree):
        if isinstance(node, ast.Compare):
            operands = [node.left, *node.comparators]
        elif isinstance(node, ast.Subscript):
            operands = [node.slice]
        else:
            continue
        for operand in operands:
            for leaf in ast.walk(operand):
                if isinstance(leaf, ast.Constant) and leaf.value in words:
                    found.append((leaf.lineno, leaf.value))
    return found


def name_literals(source, names):
    """(line, name) of each name a string literal of source holds: whole, as
    a part of a case name between slashes or backquotes, or as the entry of
    a ratio counter; a subcommand's own word (add_parser's) is no name.
    What lies in a marked fallback block is left out."""
    kept = FALLBACK.sub(lambda m: "\n" * m[0].count("\n"), source)
    tree = ast.parse(kept)
    words = {id(node.args[0]) for node in ast.walk(tree) if isinstance(node, ast.Call) and node.args
             and isinstance(node.func, ast.Attribute) and node.func.attr == "add_parser"}
    found = []
    for node in ast.walk(tree):
        if isinstance(node, ast.Constant) and isinstance(node.value, str) and id(node) not in words:
            parts = {node.value, *re.split(r"[/`]", node.value),
                     *re.findall(r"\b(\w+)_(?:ns_per_op|over_pal)\b", node.value)}
            found += [(node.lineno, name) for name in sorted(parts & names)]
    return sorted(found)


class Names(unittest.TestCase):
    def test_no_module_types_a_container_or_floor_name(self):
        self.assertIn("pal", NAMES)
        found = {p.stem: name_literals(p.read_text(), NAMES) for p in PACKAGE.glob("*.py")}
        self.assertEqual({module: lines for module, lines in found.items() if lines}, {})

    def test_the_scan_finds_a_name_however_it_is_written_and_skips_the_fallback(self):
        planted = ('a = "vector"\nb = f"insert/start/pal/{size}"\nc = "`floor_links` / x"\nd = "list_over_pal"\n'
                   '# FALLBACK, for old reports\ne = "deque"\n# End of the fallback.\n'
                   'sub.add_parser("list")\nf = "a list of containers"\n')
        self.assertEqual(name_literals(planted, {"vector", "pal", "floor_links", "list", "deque"}),
                         [(1, "vector"), (2, "pal"), (3, "floor_links"), (4, "list")])


def row(verdict, change):
    return {"case": f"insert/start/pal/{len(verdict)}", "figure": "ns/op", "verdict": verdict, "time": True,
            "change": stats.Interval(change, change * 0.99, change * 1.01, "given")}


class Verdicts(unittest.TestCase):
    def test_every_verdict_has_a_colour_a_rank_and_a_rule_for_its_rows(self):
        page = pagekit.page("verdicts", "", [], [], "")
        self.assertEqual(sorted(look.rank for look in verdicts.VERDICTS.values()), list(range(len(verdicts.VERDICTS))))
        for word, look in verdicts.VERDICTS.items():
            with self.subTest(word):
                self.assertEqual(look.word, word)
                self.assertRegex(look.colour, r"^#[0-9a-f]{6}$")
                self.assertIn(f"tr.{word} td {{ background: {look.row}; }}", page)

    def test_no_module_but_the_verdicts_own_compares_a_verdict_word(self):
        words = set(verdicts.VERDICTS)
        found = {p.stem: verdict_literals(ast.parse(p.read_text()), words) for p in PACKAGE.glob("*.py")
                 if p.stem != "verdicts"}
        self.assertEqual({module: lines for module, lines in found.items() if lines}, {})
        # The walk finds each way a literal is compared.
        planted = ('if r["verdict"] == "slower": pass\nok = "unstable" != v\nn = counted["faster"]\n'
                   'some = v in ("unchanged", "x")\nfine = f"{n} slower"\n')
        self.assertEqual(verdict_literals(ast.parse(planted), words),
                         [(1, "slower"), (2, "unstable"), (3, "faster"), (4, "unchanged")])

    def test_a_run_fails_on_a_time_whose_verdict_fails_and_on_nothing_else(self):
        worse = verdicts.Verdict("worse", "#123456", "#abcdef", 4, fails=True)
        with mock.patch.dict(verdicts.VERDICTS, {"worse": worse}):
            for rows, code in (([row("worse", 1.1)], 1), ([dict(row("worse", 1.1), time=False)], 0),
                               ([row("slower", 1.5)], 1), ([row("unstable", 1.5), row("faster", 0.8)], 0)):
                with self.subTest([(r["verdict"], r["time"]) for r in rows]):
                    self.assertEqual(verdicts.status(rows), code)

    def test_a_word_added_to_the_table_is_tallied_ranked_coloured_and_styled(self):
        noisy = verdicts.Verdict("noisy", "#123456", "#abcdef", -1)
        with mock.patch.dict(verdicts.VERDICTS, {"noisy": noisy}):
            rows = [row("slower", 1.5), row("noisy", 1.1), row("faster", 0.8)]
            self.assertEqual(list(verdicts.tally(rows)), [*verdicts.VERDICTS])
            self.assertEqual(verdicts.tally(rows)["noisy"], 1)
            self.assertEqual([r["verdict"] for r in verdicts.by_concern(rows)], ["noisy", "slower", "faster"])
            _, choices = compare.change_chart(rows, 2.0)
            self.assertEqual({s["name"]: s["colour"] for s in choices[0]["series"]}["noisy"], noisy.colour)
            self.assertIn("tr.noisy td { background: #abcdef; }", pagekit.page("verdicts", "", [], [], ""))


if __name__ == "__main__":
    unittest.main()
