"""What every call checks and raises alike: the thread count of a read, and the error of a file's
content under strict=True."""

import os

from . import _core

JOBS_MAX = 64
DEFAULT_JOBS_MAX = 8
PROBLEMS_MAX = 10_000


class FormatError(ValueError):
    """A problem of a log file's content met with strict=True: `.problem` is its dict (as in
    LogFile.problems), `.path` the file's name."""

    __module__ = "dump_kwz"

    def __init__(self, path, problem):
        self.path = path
        self.problem = problem
        details = ", ".join(f"{k} {v}" for k, v in problem.items() if k not in ("message", "file"))
        super().__init__(f"{os.fsdecode(path)}: {problem['message']}" + (f" ({details})" if details else ""))


def jobs(value):
    """The threads of a read: 1 to JOBS_MAX; None for the usable cores, at most DEFAULT_JOBS_MAX."""
    if value is None:
        return min(_core.usable_cores(), DEFAULT_JOBS_MAX)
    if isinstance(value, bool) or not isinstance(value, int) or not 1 <= value <= JOBS_MAX:
        raise ValueError(f"jobs={value!r}: a number of threads from 1 to {JOBS_MAX}")
    return value
