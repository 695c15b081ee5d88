"""The one failure every command reports: a file or an input it cannot use,
told in one line (tools/results prints it and exits 2). Its own module, so
that the reader and the writer of files can both raise it and each use the
other."""


class ReadError(Exception):
    """A file that is not a report this package can read, or an input it
    cannot use; str() is one line."""


# What an element count and a record size must be, as the commands say it.
ELEMENT_COUNT = "an element count is a whole number above 0"
RECORD_SIZE = "a record size is a whole number of bytes above 0"


def whole_above_zero(option, text, rule, error=ReadError):
    """int(text) for an option's value that is a whole number above 0 (an
    element count, a record size); error in one line naming the option, its
    value and the rule, for anything else."""
    text = str(text).strip()
    if not text.isdigit() or int(text) < 1:
        raise error(f"{option} {text!r}: {rule}")
    return int(text)
