"""The one way the tools write a file: into a temporary file beside the
target, renamed over it only once whole, so that a write cut short (a kill,
a full disk, a failing Chromium) leaves the earlier file as it was.

A target is refused before anything is written when it is not a regular
file (a folder, a device such as /dev/full, a pipe), when its folder is not
a folder or is missing and cannot be made, or when it is one of the
command's inputs (by its path, a symbolic link or a hard link). Failures raise
WriteError, whose text is one line naming the file and the reason.
"""

import contextlib
import os
import tempfile
from pathlib import Path

from .errors import ReadError

# The temporary file's name: hidden, and telling what it stands for, should
# a kill leave it behind.
PART = ".part"


class WriteError(ReadError):
    """A file the tools cannot or will not write; str() is one line."""


def _reason(e):
    return e.strerror or str(e)


def _check_folder(path):
    """WriteError unless path's folder is one, or can be made: its nearest
    existing ancestor a folder this process may write in."""
    ancestor = path.parent
    while not ancestor.exists():
        if ancestor == ancestor.parent:
            break
        ancestor = ancestor.parent
    if ancestor.exists() and not ancestor.is_dir():
        raise WriteError(f"{path}: {ancestor} is not a folder")
    if ancestor != path.parent and not os.access(ancestor, os.W_OK | os.X_OK):
        raise WriteError(f"{path}: its folder {path.parent} is missing, and {ancestor} takes no new folder")


def target(path, inputs=(), must_exist=False):
    """The Path to write for path, once it is known to be writable as a
    regular file that is none of the inputs; a symbolic link is followed, so
    the file it names is replaced, not the link."""
    if str(path) == "":
        raise WriteError("an empty name is no file to write")
    path = Path(path)
    try:
        if path.is_symlink():
            path = Path(os.path.realpath(path))
        _check_folder(path)
        if path.exists():
            if not path.is_file():
                raise WriteError(f"{path}: not a regular file, so it is not replaced")
        elif must_exist:
            raise WriteError(f"{path}: no such file")
        for given in inputs:
            given = Path(given)
            if given.exists() and path.exists() and os.path.samefile(given, path) or \
                    os.path.realpath(given) == os.path.realpath(path):
                raise WriteError(f"{path}: it is also an input of this command, so it is not written over")
    except OSError as e:
        raise WriteError(f"{path}: cannot write it: {_reason(e)}") from None
    return path


def _mode(path):
    """The mode the written file gets: the file's own where it exists, else
    what the umask leaves of rw-rw-rw-."""
    try:
        return path.stat().st_mode & 0o7777
    except FileNotFoundError:
        mask = os.umask(0o022)
        os.umask(mask)
        return 0o666 & ~mask


@contextlib.contextmanager
def replacing(path, inputs=(), exclusive=False, exists_hint=""):
    """Yields a temporary Path beside path to write, with path's suffix;
    once the block ends well it is flushed to disk and renamed to path. On
    an exception it is removed and path is left untouched.

    exclusive: path must not exist; checked by the rename itself (a hard
    link), so that of two writers at once the second is refused."""
    path = target(path, inputs)
    try:
        path.parent.mkdir(parents=True, exist_ok=True)
        fd, name = tempfile.mkstemp(prefix=f".{path.name}.", suffix=PART + path.suffix, dir=path.parent)
        os.close(fd)
    except OSError as e:
        raise WriteError(f"{path}: cannot write it: {_reason(e)}") from None
    temporary = Path(name)
    try:
        yield temporary
        os.chmod(temporary, _mode(path))
        fd = os.open(temporary, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
        if exclusive:
            try:
                os.link(temporary, path)
            except FileExistsError:
                raise WriteError(f"{path}: exists already{exists_hint}") from None
            temporary.unlink()
        else:
            os.replace(temporary, path)
    except OSError as e:
        raise WriteError(f"{path}: cannot write it: {_reason(e)}") from None
    finally:
        temporary.unlink(missing_ok=True)


def write_text(path, text, inputs=()):
    with replacing(path, inputs) as temporary:
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(text)
    return Path(path)


def copy(source, path, exclusive=False, exists_hint=""):
    """path made a copy of source."""
    data = Path(source).read_bytes()
    with replacing(path, [source], exclusive, exists_hint) as temporary:
        temporary.write_bytes(data)
    return Path(path)
