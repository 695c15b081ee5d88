"""What a file given to tools/results holds, read once: a palbench_micro
report (reader.py owns its reading) or a counts report (counts.py owns its
layout). It sits above both so that neither imports the other's reader.
"""

from . import counts, reader


def load(path):
    """A reader.Run of a palbench_micro report, or a counts report as
    counts.check_counts returns it (a dict); reader.NotAReport for JSON that
    is neither, and reader.ReadError, in one line, for a file that cannot
    be read or a report that is malformed. What a report leaves out is
    said on standard error (reader.warned)."""
    data = reader.load_json(path)
    if counts.is_counts_report(data):
        return counts.check_counts(data, str(path))
    return reader.warned(reader.run_of(data, path))


def is_counts(loaded):
    """Whether what load returned is a counts report."""
    return not isinstance(loaded, reader.Run)
