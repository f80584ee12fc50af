"""A file written whole or not at all: made under a short temporary name in its target's own
folder and renamed onto the target only when finished; on any failure, and on a signal, what
was made is removed. Errors name the target, never the temporary file."""
import errno
import os
import tempfile

from .refusal import CannotWrite, Refused

# Short whatever the target's name, so that any name the folder holds still fits beside it.
TEMPORARY_PREFIX, TEMPORARY_SUFFIX = ".cw", ".part"
FULL_OR_READ_ONLY = {errno.ENOSPC, errno.EROFS, getattr(errno, "EDQUOT", errno.ENOSPC)}


def usual_mode():
    """What the umask leaves of a program's mode: a temporary file is private to its maker."""
    mask = os.umask(0)
    os.umask(mask)
    return 0o777 & ~mask


class AtomicFile:
    """with AtomicFile(target) as made: write made.file, then made.commit(); other temporary
    files beside it come from made.beside(suffix) and are removed with it."""

    def __init__(self, target, mode=None):
        self.target, self.mode = target, mode
        self.paths, self.file, self.committed = [], None, False

    def __enter__(self):
        try:
            handle, path = tempfile.mkstemp(prefix=TEMPORARY_PREFIX, suffix=TEMPORARY_SUFFIX,
                                            dir=os.path.dirname(os.path.abspath(self.target)))
        except OSError as error:
            raise self.named(error) from None
        self.paths.append(path)
        self.file = os.fdopen(handle, "wb")
        return self

    @property
    def path(self):
        return self.paths[0]

    def beside(self, suffix):
        self.paths.append(self.path + suffix)
        return self.paths[-1]

    def close(self):
        """Flushes the file to its disk and closes it."""
        if not self.file.closed:
            self.file.flush()
            os.fsync(self.file.fileno())
            self.file.close()

    def commit(self, path=None):
        """Puts path (the temporary file, or one beside it) in the target's place."""
        self.close()
        path = path or self.path
        os.chmod(path, self.mode if self.mode is not None else usual_mode())
        os.replace(path, self.target)
        self.committed = True

    def named(self, error):
        reason = f"cannot write {self.target}: {error.strerror or error}"
        return CannotWrite(reason) if error.errno in FULL_OR_READ_ONLY else Refused(reason)

    def __exit__(self, kind, error, trace):
        try:
            self.file.close()
        except OSError:
            pass  # a disk that is full again on the last flush: the file goes anyway
        for path in self.paths:
            if os.path.lexists(path) and not (self.committed and path == self.target):
                try:
                    os.remove(path)
                except OSError:
                    pass
        # A full or read-only disk, or a temporary file that could not be made or moved, is
        # the target's error; what else fails (reading an input) says itself what it is.
        if isinstance(error, OSError) and (error.errno in FULL_OR_READ_ONLY or error.filename in self.paths):
            raise self.named(error) from None
        return False
