"""What the scripted edits share: a change of a copy of the tree, file by
file, that records every file it wrote, so that the check can hold the set
against the files the README's row names.
"""

from pathlib import Path


class EditError(Exception):
    """An edit that cannot be applied: the text it looks for is not there
    (the tree moved on, and the edit must follow it)."""


class Edit:
    """Edits of one row in the tree `root`; `skipped` names a file to leave
    alone, to show that the check fails without it."""

    def __init__(self, root, skipped=None):
        self.root = Path(root)
        self.skipped = skipped
        self.files = set()  # every file the edit wrote, relative to root

    def replace(self, path, old, new, count=1):
        """path with `count` occurrences of old replaced by new (each must be
        there, exactly that often)."""
        self.files.add(path)
        if path == self.skipped:
            return
        file = self.root / path
        text = file.read_text()
        found = text.count(old)
        if found != count:
            raise EditError(f"{path}: {old[:60]!r} found {found} times, not {count}")
        file.write_text(text.replace(old, new))

    def after(self, path, anchor, added):
        """added put right after the one occurrence of anchor in path."""
        self.replace(path, anchor, anchor + added)
