"""What a file given to tools/results holds, read once: a palbench_micro
report (reader.py owns its reading) or a counts report (counts_report.py
owns its layout). It sits above both so that neither imports the other's
reader.
"""

from . import counts_report, reader


def load(path):
    """A reader.Run of a palbench_micro report, or a counts report as
    counts_report.check_counts returns it (a dict); reader.NotAReport for JSON that
    is neither, and reader.ReadError, in one line, for a file that cannot
    be read or a report that is malformed."""
    data = reader.load_json(path)
    if counts_report.is_counts_report(data):
        return counts_report.check_counts(data, str(path))
    return reader.warned(reader.run_of(data, path))


def is_counts(loaded):
    """Whether what load returned is a counts report."""
    return not isinstance(loaded, reader.Run)
