"""palbench_micro's results: one reader, one statistics module, and the
subcommands of tools/results built on them (see cli.py)."""
