"""The one failure every command reports: a file or an input it cannot use,
told in one line (tools/results prints it and exits 2). Its own module, so
that the reader and the writer of files can both raise it and each use the
other."""


class ReadError(Exception):
    """A file that is not a report this package can read, or an input it
    cannot use; str() is one line."""
