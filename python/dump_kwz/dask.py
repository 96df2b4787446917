"""Log files as a Dask DataFrame, for files beyond one machine's memory or on a cluster: a
partition per file, read by the worker that computes it.

    import dump_kwz.dask
    from distributed import Client

    client = Client("tcp://scheduler.example:8786")
    frame = dump_kwz.dask.read_data("/shared/logs/*.kwz", ["CH1", "CH3"], start="2026-12-01")
    print(frame.groupby("file")["CH1"].mean().compute())

Needs dask[dataframe] (and distributed for a cluster); every worker must reach the files under
the same names and import dump_kwz.
"""

import os

import numpy as np
import pandas as pd
import dask.dataframe as dd
from dask.base import tokenize
from dask.dataframe.io.utils import DataFrameIOFunction
from dask.dataframe.utils import clear_known_categories

from . import _checks
from . import _core
from . import _files
from . import _frames
from . import _tables
from . import _times

__all__ = ["read_data", "read_alarms", "read_history"]


def read_data(paths, columns=None, start=None, end=None, *, nullable=True, labels="key", jobs=1, tz=None,
              zone=None):
    """The data records of many files as a dask.dataframe.DataFrame of a partition per file (in
    the order of the files), each partition the rows dump_kwz.read_data gives for its file, with
    status_columns="all" so that every partition has the columns of the frame's meta.

    paths, columns, start, end: as for dump_kwz.read_data (a list of files, or a pattern by the
    tool's rules). The files' headers are read now, on this machine, for the columns (the union
    of the files' keys) and their dtypes (the kinds the channel tables name; a key whose tables
    name different kinds, or none, holds Python values, as read_data's column of values of
    several kinds); a file that cannot be opened raises OSError now, a key no file has KeyError.
    The records are read when the frame is computed, by the worker that computes each partition,
    from the file's absolute name: every worker must reach the files under that name. Only the
    channels in `columns` are decoded, and of those only the ones a later selection of columns
    keeps (Dask pushes it into the read).

    The column `file` is a categorical of every file named; the status and problem columns are
    categoricals whose categories come with the data (the named statuses, and the raw statuses
    and faults the files hold). A partition whose values do not fit the meta (values of another
    kind than the channel table names, a record time of 2^63 microseconds or more) raises
    ValueError when it is computed: dump_kwz.read_data reads such a file. nullable, labels: as for
    dump_kwz.read_data (nullable=False: plain numpy dtypes, the same in every partition; the
    meta's attrs["channels"] describes the value columns). jobs: the threads of
    each partition's read (default 1: the workers of Dask are the parallelism; more splits a
    file's big areas). tz, zone: the clock, as for dump_kwz.read_data: the files' offsets are
    checked now, from their job headers."""
    _checks.jobs(jobs)
    _frames.check_frame_options(nullable, labels)
    tz = _times.check_tz(tz)
    zone = _times.zone_minutes(zone)
    columns, encodable = _tables.asked_columns(columns)
    window = _times.window(start, end)
    files, headers, offset = _opened(paths, tz, zone)
    plan = _files.union_plan(_files.tables_of(headers["files"]), files, columns, encodable, mixed_conflicts=True,
                             status_columns="all", nullable=nullable, labels=labels)
    categories = list(dict.fromkeys(f.name for f in files))
    code = _frames.code_dtype(len(categories))
    meta = _frames.data_frame(_frames.empty_data(), plan, _frames.RangeCounts(),
                              files=(np.zeros(0, dtype=code), categories))
    meta = _times.localize(meta, _frames.empty_data(), tz, offset)
    learnt = [c for c in meta.columns if str(meta[c].dtype) == "category" and c != plan.file]
    meta = clear_known_categories(meta, cols=learnt)
    parts = [(os.path.abspath(f.opens), categories.index(f.name)) for f in files]
    reader = FileReader(plan, meta, categories, encodable, window, jobs, clock=(tz, zone, offset))
    stamps = [_stamp(path) for path, _ in parts]
    return dd.from_map(reader, parts, meta=meta, label="read-kwz",
                       token=tokenize(parts, stamps, columns, window, nullable, labels, jobs, tz, zone),
                       enforce_metadata=True)


def _opened(paths, tz, zone):
    """The files of a frame, opened now on this machine for their headers: the files, the headers'
    read and the one offset under tz (OSError for a file that cannot be opened, ValueError for
    offsets the clock cannot take)."""
    files, _ = _files.expand(paths, "raise")
    headers = _files.read(files, None, (None, None), headers_only=True)
    for f, part in zip(files, headers["files"]):
        if part["errno"] is not None:
            raise _files.open_error(f, part)
    offset, _, _ = _files.check_offsets(files, headers["files"], tz, zone, "raise")
    return files, headers, offset


def _stamp(path):
    """What makes a file's partition another one: its size and time of change."""
    st = os.stat(path)
    return st.st_size, st.st_mtime_ns


class FileReader(DataFrameIOFunction):
    """The partition of one file: (its absolute name, its code in the file column) to its frame,
    with the columns of the meta (or those a projection keeps)."""

    def __init__(self, plan, meta, categories, chosen, window, jobs, columns=None, clock=(None, None, None)):
        self.plan = plan
        self.clock = clock  # tz, zone, the one offset under "offset"
        self.meta = meta
        self.categories = categories
        self.chosen = chosen
        self.window = window
        self.jobs = jobs
        self._columns = columns

    @property
    def columns(self):
        return list(self.meta.columns) if self._columns is None else self._columns

    def project_columns(self, columns):
        if list(columns) == self.columns:
            return self
        return FileReader(self.plan, self.meta, self.categories, self.chosen, self.window, self.jobs,
                          list(columns), self.clock)

    def _keys(self):
        """The channels to decode: those asked for (None: every channel), and of those only the
        keys whose value or status column the projection keeps."""
        if self._columns is None:
            return None if self.chosen is None else _tables.walk_keys(self.chosen)
        kept = set(self._columns)
        return [_tables.file_key_bytes(k) for k in self.plan.keys
                if self.plan.column_of[k] in kept or self.plan.status_of[k] in kept]

    def __call__(self, part):
        path, code = part
        keys = self._keys()
        if keys == []:
            keys = [b"\0"]  # no channel at all: a key no table has
        tz, zone, offset = self.clock
        result = _core.read_files([path], channels=keys, jobs=_checks.jobs(self.jobs), stop_at_open_failure=True,
                                  **_times.clock_keywords(self.window, tz, zone))
        file = result["files"][0]
        if file["errno"] is not None:
            raise _files.open_error(_files.File(path, path), file)
        rows = file["rows"]
        frame = _frames.data_frame(result["data"], self.plan, _frames.RangeCounts(),
                                   files=(np.full(rows, code, dtype=_frames.code_dtype(len(self.categories))),
                                          self.categories))
        if tz is not None:
            # The offsets the file's areas hold now (the file may have changed since the meta).
            _times.one_offset(os.fsdecode(path), _times.offsets_of(file, zone), tz)
        frame = _times.localize(frame, result["data"], tz, offset)
        frame = frame[self.columns]
        for column in frame.columns:
            want, have = self.meta[column].dtype, frame[column].dtype
            if have != want and not (str(want) == "category" and str(have) == "category"):
                raise ValueError(f"{os.fsdecode(path)}: column {column!r} holds {have} values where the file's "
                                 f"channel tables name {want}; dump_kwz.read_data reads it")
        return frame


def read_alarms(paths, start=None, end=None, *, tz=None, zone=None, places=False, prefixes=False, jobs=1):
    """The alarm records of many files as a dask.dataframe.DataFrame of a partition per file (in
    the order of the files), each partition the rows dump_kwz.read_alarms gives for its file.

    paths, start, end, places, prefixes: as for dump_kwz.read_alarms. The files are opened now,
    on this machine (their headers only): a file that cannot be opened raises OSError now. The
    records are read when the frame is computed, by the worker that computes each partition, from
    the file's absolute name. A partition whose record times reach 2^63 microseconds (time_us
    beyond int64) raises ValueError when it is computed: dump_kwz.read_alarms reads such a file.
    tz, zone: as for dump_kwz.read_alarms: the files' offsets are checked now, from their job
    headers. jobs: the threads of each partition's read (default 1)."""
    _checks.jobs(jobs)
    tz = _times.check_tz(tz)
    zone = _times.zone_minutes(zone)
    window = _times.window(start, end)
    files, _, offset = _opened(paths, tz, zone)
    categories = list(dict.fromkeys(f.name for f in files))
    empty = _files.joined_alarms([], places, prefixes)
    meta, _ = _frames.alarm_frame(empty, places=places, prefixes=prefixes)
    meta = _times.localize(meta, empty, tz, offset)
    meta.insert(0, "file", pd.Categorical.from_codes(np.zeros(0, dtype=_frames.code_dtype(len(categories))),
                                                     categories=categories))
    parts = [(os.path.abspath(f.opens), categories.index(f.name)) for f in files]
    reader = AlarmReader(meta, categories, window, places, prefixes, jobs, (tz, zone, offset))
    stamps = [_stamp(path) for path, _ in parts]
    return dd.from_map(reader, parts, meta=meta, label="read-kwz-alarms",
                       token=tokenize(parts, stamps, window, places, prefixes, jobs, tz, zone), enforce_metadata=True)


class AlarmReader:
    """The alarm partition of one file: (its absolute name, its code in the file column) to its
    frame, with the columns and dtypes of the meta."""

    def __init__(self, meta, categories, window, places, prefixes, jobs, clock=(None, None, None)):
        self.meta = meta
        self.clock = clock  # tz, zone, the one offset under "offset"
        self.categories = categories
        self.window = window
        self.places, self.prefixes = places, prefixes
        self.jobs = jobs

    def __call__(self, part):
        path, code = part
        tz, zone, offset = self.clock
        result = _core.read_files([path], data_areas=False, alarm_areas=True, places=self.places,
                                  prefixes=self.prefixes, jobs=_checks.jobs(self.jobs), stop_at_open_failure=True,
                                  **_times.clock_keywords(self.window, tz, zone))
        file = result["files"][0]
        if file["errno"] is not None:
            raise _files.open_error(_files.File(path, path), file)
        if tz is not None:
            # The offsets the file's areas hold now (the file may have changed since the meta).
            _times.one_offset(os.fsdecode(path), _times.offsets_of(file, zone), tz)
        tables = [file["alarms"]] if "alarms" in file else []
        joined = _files.joined_alarms(tables, self.places, self.prefixes)
        frame, _ = _frames.alarm_frame(joined, places=self.places, prefixes=self.prefixes)
        frame = _times.localize(frame, joined, tz, offset)
        rows = len(frame)
        frame.insert(0, "file", pd.Categorical.from_codes(
            np.full(rows, code, dtype=_frames.code_dtype(len(self.categories))), categories=self.categories))
        for column in frame.columns:
            if frame[column].dtype != self.meta[column].dtype:
                raise ValueError(f"{os.fsdecode(path)}: column {column!r} holds {frame[column].dtype} values, "
                                 f"the frame's meta {self.meta[column].dtype}; dump_kwz.read_alarms reads it")
        return frame


def read_history(paths, columns=None, start=None, end=None, *, partition_records=20_000_000, jobs=1):
    """A logger's history (dump_kwz.read_history) as a dask.dataframe.DataFrame: a partition per
    logger, in the order first met, and for a logger whose files hold more than
    `partition_records` records (read, duplicates included) a partition per range of time, the
    ranges of equal length; each partition is read_history of the logger's files that reach into
    its range, its rows those of its logger. Together the partitions are read_history's frame,
    with status_columns="all". The files' headers and their areas' first and last times are read
    now, on this machine: a file belongs to the logger of its latest job header."""
    _checks.jobs(jobs)
    columns, encodable = _tables.asked_columns(columns)
    window = _times.window(start, end)
    files, headers, _ = _opened(paths, None, None)
    plan = _files.union_plan(_files.tables_of(headers["files"]), files, columns, encodable, mixed_conflicts=True,
                             status_columns="all")
    categories = list(dict.fromkeys(f.name for f in files))
    groups = {}
    for f in files:
        from . import open as _open
        with _open(f.opens) as log:
            serial = log.job["serial"] if log.job and log.job["serial"] else None
            logger = serial if serial is not None else f.name
            times = [t for a in log.areas if a["tag"] == "DATA" for t in (a["first_time_us"], a["last_time_us"])
                     if t is not None]
            records = sum(a["records"] for a in log.areas if a["tag"] == "DATA")
        first = min(times, default=0)
        last = max(times, default=0)
        groups.setdefault(logger, []).append((os.path.abspath(f.opens), first, last, records, categories.index(f.name)))
    loggers = list(groups)
    parts = []
    for code, logger in enumerate(loggers):
        members = groups[logger]
        first = min(m[1] for m in members)
        last = max(m[2] for m in members) + 1
        pieces = max(1, -(-sum(m[3] for m in members) // partition_records))
        step = max(1, -(-(last - first) // pieces))
        for k in range(pieces):
            lo, hi = first + k * step, min(last, first + (k + 1) * step)
            if k == pieces - 1:
                hi = last
            if window[0] is not None:
                lo = max(lo, window[0])
            if window[1] is not None:
                hi = min(hi, window[1])
            if lo >= hi and not (k == 0 and pieces == 1):
                continue
            chosen = [m for m in members if m[2] >= lo and m[1] < hi] or [members[0]]
            parts.append((tuple(m[0] for m in chosen), tuple(m[4] for m in chosen), code, lo, hi))
    code = _frames.code_dtype(len(categories))
    meta = _frames.data_frame(_frames.empty_data(), plan, _frames.RangeCounts(),
                              files=(np.zeros(0, dtype=code), categories))
    logger_column = _core.column_names([str(c) for c in meta.columns], ["logger"])[0]
    meta.insert(1, logger_column, pd.Categorical([], categories=pd.Index(loggers, dtype=object)))
    learnt = [c for c in meta.columns if str(meta[c].dtype) == "category" and c not in (plan.file, logger_column)]
    meta = clear_known_categories(meta, cols=learnt)
    reader = HistoryReader(plan, meta, categories, loggers, encodable, jobs)
    stamps = [[_stamp(path) for path in p[0]] for p in parts]
    return dd.from_map(reader, parts, meta=meta, label="read-kwz-history",
                       token=tokenize(parts, stamps, columns, window, jobs), enforce_metadata=True)


class HistoryReader:
    """The partition of one logger's range of time: its files, the logger's code, the range."""

    def __init__(self, plan, meta, categories, loggers, chosen, jobs):
        self.plan = plan
        self.meta = meta
        self.categories = categories
        self.loggers = loggers
        self.chosen = chosen
        self.jobs = jobs

    def __call__(self, part):
        paths, file_codes, code, lo, hi = part
        keys = None if self.chosen is None else _tables.walk_keys(self.chosen)
        result = _core.read_history([os.fsencode(p) for p in paths], channels=keys, start=lo, end=hi,
                                    jobs=_checks.jobs(self.jobs))
        index = np.array(file_codes, dtype=np.int64)
        codes = index[result["row_files"]].astype(_frames.code_dtype(len(self.categories)))
        frame = _frames.data_frame(result["data"], self.plan, _frames.RangeCounts(), files=(codes, self.categories))
        logger_names = []
        for name, by_file in result["loggers"]:
            logger_names.append(bytes(name).decode("utf-8", "surrogateescape") if by_file
                                else bytes(name).decode("latin-1"))
        row_loggers = np.array([self.loggers.index(logger_names[i]) if logger_names[i] in self.loggers else -1
                                for i in range(len(logger_names))], dtype=np.int64)
        row_codes = row_loggers[result["row_loggers"]] if len(frame) else np.empty(0, np.int64)
        frame.insert(1, self.meta.columns[1], pd.Categorical.from_codes(row_codes, categories=pd.Index(self.loggers, dtype=object)))
        frame = frame[row_codes == code]
        return frame[list(self.meta.columns)]
