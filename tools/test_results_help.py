"""tools/results' help: every subcommand's --help shows an example that its
own parser accepts and its exit statuses, and every command line the
package's usage lists is one its parser accepts.
"""

import argparse
import importlib
import re
import subprocess
import sys
import unittest
from pathlib import Path

from palbench_results import cli

RESULTS = Path(__file__).parent / "results"


def parser_of(name):
    module = importlib.import_module(f"palbench_results.{cli.SUBCOMMANDS[name][0]}")
    parser = argparse.ArgumentParser(prog=f"tools/results {name}", exit_on_error=False)
    module.add_arguments(parser)
    return module, parser


def parses(test, words):
    """Whether tools/results WORDS... gets past its subcommand's parser."""
    test.assertIn(words[0], cli.SUBCOMMANDS, words)
    _, parser = parser_of(words[0])
    try:
        parser.parse_args(words[1:])
    except (argparse.ArgumentError, SystemExit) as e:
        test.fail(f"tools/results {' '.join(words)}: {e}")


def usage_lines(text):
    """The command lines a usage block lists, one per alternative of "a | b",
    with its placeholders (NAME, RUN.json...) given a value and its [options] left out."""
    lines = []
    for line in re.findall(r"^ *tools/results (\S.*?)(?:\s{2,}\(.*)?$", text, re.M):
        line = re.sub(r"\[[^\]]*\]", "", line).replace("...", "")
        first, *others = [part.split() for part in line.split(" | ")]
        lines.append(first)
        lines += [first[:1] + other for other in others]
    return [[w if not re.fullmatch(r"[A-Z_]+(\.[a-z]+)?", w) else "x.json" if "." in w else "x" for w in words]
            for words in lines]


class Help(unittest.TestCase):
    def test_every_subcommand_shows_an_example_its_parser_accepts_and_its_exit_statuses(self):
        for name in cli.SUBCOMMANDS:
            with self.subTest(subcommand=name):
                done = subprocess.run([sys.executable, str(RESULTS), name, "--help"], capture_output=True, text=True,
                                      timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("example:", done.stdout)
                self.assertRegex(done.stdout, r"exit status: 0 [^;]+; ")
                self.assertNotRegex(done.stdout.split("\n\n")[1], r":\s*$")  # no description left hanging
                module, _ = parser_of(name)
                joined = module.HELP.replace("\\\n", " ")
                examples = [w.split() for w in re.findall(r"^ *tools/results (.*)$", joined, re.M)]
                self.assertTrue(examples)
                for words in examples:
                    parses(self, words)

    def test_the_usage_lists_every_subcommand_each_as_its_parser_accepts(self):
        lines = usage_lines(cli.__doc__.split("\n\n")[1])
        self.assertEqual({words[0] for words in lines}, set(cli.SUBCOMMANDS))
        self.assertIn(["baseline", "list"], lines)
        for words in lines:
            with self.subTest(line=" ".join(words)):
                parses(self, words)


if __name__ == "__main__":
    unittest.main()
