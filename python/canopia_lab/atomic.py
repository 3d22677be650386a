"""Write files under a temporary name and rename them, so no reader sees half a file."""

import contextlib
import os
import tempfile


@contextlib.contextmanager
def replacing(path, mode="w", **open_args):
    """Open a temporary file beside `path`; on success rename it to `path`, else remove it."""
    directory = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=".tmp-", dir=directory)
    os.close(handle)
    # mkstemp makes the file private; the finished file gets the usual rights (the umask's).
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(temporary, 0o666 & ~umask)
    try:
        if "b" not in mode:
            open_args.setdefault("encoding", "utf-8")
            open_args.setdefault("newline", "\n")
        with open(temporary, mode, **open_args) as stream:
            yield stream
        os.replace(temporary, path)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.remove(temporary)
        raise


def write_text(path, text):
    with replacing(path) as stream:
        stream.write(text)


def write_csv(table, path):
    """A pandas table as CSV: no index, six significant digits, Unix line ends."""
    with replacing(path) as stream:
        table.to_csv(stream, index=False, float_format="%.6g", lineterminator="\n")
