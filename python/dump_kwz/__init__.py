"""Log files of a data logger (.KWZ) as pandas frames.

    import dump_kwz
    with dump_kwz.open("samples/sample.kwz") as f:
        print(f.job, f.channel_keys, f.areas)
        frame = f.data(["CH1", "CH3"], start="2026-12-01T08:10:00", end="2026-12-01T08:40:00")
        for chunk in f.iter_data(chunk_records=100_000):
            ...
        alarms = f.alarms()
    fleet = dump_kwz.read_data("logs/*.kwz", ["CH1"])  # many files, a categorical column "file"
    plain = dump_kwz.read_file("samples/sample.kwz", nullable=False)  # float32/float64 with NaN
    alarms = dump_kwz.read_alarms("logs/*.kwz")  # the alarms of many files

The frames hold exactly what `dump_kwz --json` writes for the same file and selection: one row
per data (or alarm) record, oldest first, the record time as the index and exactly as time_us,
a column per channel key typed by its values. Reading never raises for a damaged file unless
strict=True: `LogFile.problems` says what the reading met, and where.

The decoding is the tool's own (a native module over its reading layer), with the GIL released,
on several threads for large areas and many files (jobs=). dump_kwz.dask.read_data makes a Dask
frame of a partition per file, for a cluster.
"""

import os as _os
import weakref as _weakref

import pandas as _pd

from . import _checks
from . import _core
from . import _files
from . import _frames
from . import _history
from . import _tables
from . import _times
from ._checks import DEFAULT_JOBS_MAX, JOBS_MAX, PROBLEMS_MAX, FormatError
from ._times import parse_time

__all__ = ["open", "read_file", "read_data", "read_alarms", "read_history", "coverage", "parse_time", "LogFile", "FormatError"]
__version__ = "13.1.0"

_jobs = _checks.jobs


def _hashable(value):
    if isinstance(value, dict):
        return tuple((k, _hashable(v)) for k, v in value.items())
    if isinstance(value, list):
        return tuple(_hashable(v) for v in value)
    return value


def open(path, *, strict=False, jobs=None, tz=None, zone=None):  # noqa: A001 - the name of the call, as in the standard library
    """Opens a log file and reads its headers and the oldest and newest record of each area.

    tz: the clock of every time its reads give: None (the default) the logger's clock as stored,
    naive times; "offset" the logger's clock with the offset its job header states, tz-aware
    (datetime.timezone of that fixed offset); "utc" UTC, tz-aware, each area's times by the
    offset of the latest job header before it. A file without an offset (none, or a bad one)
    raises ValueError under "offset" and "utc" unless zone= gives one ("+01:00", a
    datetime.timezone, or minutes); zone= never overrides a header's valid offset. "offset" over
    areas of different offsets raises ValueError (one dtype holds one offset): use "utc". No
    daylight-saving rule is applied, nor any named zone.

    path: str, bytes or os.PathLike. strict: raise FormatError at the first problem of the
    file's content (and OSError at a read error of the medium) instead of noting it in
    `.problems`. jobs: threads that decode large areas (1 to 64; default: the usable cores, at
    most 8); the result is the same for every count.

    A file that cannot be opened raises OSError (FileNotFoundError, PermissionError,
    IsADirectoryError) with its errno and file name. Returns a LogFile, a context manager that
    closes the file."""
    jobs = _jobs(jobs)
    tz = _times.check_tz(tz)
    zone = _times.zone_minutes(zone)
    return LogFile(_core.open_file(path), path, strict, jobs, tz, zone)


def read_file(path, columns=None, start=None, end=None, *, strict=False, jobs=None, tz=None, zone=None,
              **frame_options):
    """The data records of one file as one frame: open(path, tz=tz, zone=zone).data(columns, start, end, ...)."""
    with open(path, strict=strict, jobs=jobs, tz=tz, zone=zone) as f:
        return f.data(columns, start, end, **frame_options)


def read_data(paths, columns=None, start=None, end=None, *, errors="raise", strict=False, jobs=None, places=False,
              prefixes=False, offsets=False, raw_times=False, status_columns="auto", nullable=True, labels="key",
              progress=False, tz=None, zone=None):
    """The data records of many files as one DataFrame: the rows of each file in turn, as
    open(path).data(columns, start, end, ...) gives them, with a categorical column `file` first
    (the file's name; its categories the files read, in order).

    paths: a list of files (str, bytes or os.PathLike, each taken as it is), or one pattern by
    the tool's rules: '*' and '?' in the last component only, the matches in byte-wise order,
    directories left out. The files are read on `jobs` threads (1 to 64; default: the usable
    cores, at most 8), each whole file on one and the large areas split, into one frame whose
    columns are made once; the frame is the same for every count.

    Columns: the union of the files' channel keys (those `columns` names; each in order of first
    appearance), then their status columns, as data() of one file whose channel tables were
    those of all the files; a file without a key has nothing in its rows. KeyError only for a key
    that no file has. Each column is typed by the values of all the files (a column of Float32 in
    every file is Float32; one of floats in one file and integers in another holds Python values;
    statuses and problems are categoricals of every file's categories), so that where every file
    gives a column the same dtype the frame equals pandas.concat of the files' frames.

    A file that cannot be opened, or a pattern that names none, raises OSError
    (FileNotFoundError, PermissionError, IsADirectoryError) with its name; with errors="skip" it
    is a problem instead ({"file", "message", "error", "errno"}) and the other files are read.
    frame.attrs["problems"]: every file's problems in the order of the files, each a dict with
    "file" (its name) first, then as data()'s; at most 10,000, the rest counted in
    frame.attrs["problems_dropped"]. strict=True raises a file's first problem as data() does
    (FormatError, or OSError for a read error of the medium), the first file's that has one.
    frame.attrs["channels"]: per value column the first file's description of its channel (as
    data()'s), with a list "differs" of the other files that describe it otherwise ({"file", and
    the members that differ}). tz, zone: the clock, as for open(). Under tz="offset" every file
    must have the same offset (ValueError naming two files and their offsets otherwise: use
    tz="utc"); a file without an offset raises ValueError under "offset" and "utc" unless zone=
    gives one, and with errors="skip" is a problem instead (its rows left out).
    progress=True: how far the read is on standard error while it runs (files done of all,
    records, time left): a tqdm bar where tqdm is installed, else the tool's line (rewritten on a
    terminal, a plain line every few seconds elsewhere); a callable is called instead as
    progress(files_done, files, records) every 50 ms. Nothing is shown by default.
    The other options (nullable, labels, ...) as for data()."""
    return _files.read_data(paths, columns, start, end, errors, strict, jobs, places, prefixes, offsets, raw_times,
                            status_columns, nullable, labels, _times.check_tz(tz), _times.zone_minutes(zone),
                            progress)


def read_alarms(paths, start=None, end=None, *, tz=None, zone=None, errors="raise", strict=False, jobs=None,
                places=False, prefixes=False, progress=False):
    """The alarm records of many files as one DataFrame, as read_data is for the data records:
    the rows of each file in turn, as open(path).alarms(start, end, ...) gives them, with a
    categorical column `file` first (the file's name; its categories the files read, in order).

    paths, errors, strict, jobs, progress: as for read_data (a list of files or one pattern; each
    file read whole on one of `jobs` threads of the tool's pool, the frame the same for every count).
    frame.attrs["problems"] holds every file's problems in the order of the files, each with
    "file" first (at most 10,000; frame.attrs["problems_dropped"] counts the rest). start, end,
    places, prefixes: as for alarms(). tz, zone: the clock, as for read_data (under tz="offset"
    every file of one offset; a file without one raises unless zone= gives one, or with
    errors="skip" is a problem and its rows are left out)."""
    return _files.read_alarms(paths, start, end, errors, strict, jobs, places, prefixes, progress,
                              _times.check_tz(tz), _times.zone_minutes(zone))


def read_history(paths, columns=None, start=None, end=None, *, tz=None, errors="raise", jobs=None, places=False,
                 prefixes=False, offsets=False, raw_times=False, status_columns="auto", nullable=True, labels="key",
                 progress=False):
    """A logger's history from its downloads, as `dump_kwz --history --json` writes it: the data
    records of `paths` (as read_data takes them) grouped by the logger that wrote them (the
    serial number of the governing job header; a file without one is a logger of its own, named
    by the file), each distinct record once (the same time, the same stored bytes, read with
    channel tables of the same keys and types), sorted by logger (in the order first met) then
    time, each as read from the first named file that holds it.

    Columns: categorical `file` and `logger` first, then as read_data's. Two records of one time
    that differ are both rows, each once, and listed in frame.attrs["conflicts"] ({logger,
    time_us, file, slot, other_file, other_slot}). frame.attrs["problems"] as read_data's. tz:
    None only for now (the stored clock). The files are read on `jobs` threads; memory is
    bounded by the downloads that overlap in time, not by their number. progress: as for
    read_data (files done: every record of the file merged; records: the distinct ones so far)."""
    return _history.read_history(paths, columns, start, end, tz=tz, errors=errors, jobs=jobs, places=places,
                                 prefixes=prefixes, offsets=offsets, raw_times=raw_times,
                                 status_columns=status_columns, nullable=nullable, labels=labels, progress=progress)


def coverage(paths, gap=None, *, errors="raise", jobs=None, progress=False):
    """The report of `dump_kwz --coverage --json` as a frame, a row per item: per logger each
    file in time order (first, last, records, new_records), each gap (first: the last record
    before it, last: the first after it), each download that adds nothing, each step back of the
    clock (first: the time before the step, last: after it), each change of the channel table
    or of the zone offset (first, file, detail), each conflict (first, file, slot, other_file,
    other_slot), then the total (first, last, records read, new_records: distinct, covered: the
    share of the span outside the gaps, gap: the gap used). gap: a DURATION text ("250ms", "10s", "5min", "2h",
    "1d") or a timedelta; None: one and a half of the logger's median interval. progress: as for read_history."""
    return _history.coverage(paths, gap, errors=errors, jobs=jobs, progress=progress)


class _Read:
    """One read of a LogFile in progress: its native stream, closed however the read ends."""

    def __init__(self, stream):
        self.stream = stream

    def close(self):
        self.stream.close()


class LogFile:
    """An open log file (see open()). Attributes, read when it was opened:

    job: the latest job header as a dict of the JSON job object's members (job, schedule_type,
      schedule, serial, timezone_minutes, sha1; and problem where the time zone is bad), or None.
    data_headers, alarm_headers: each header read whole, as the JSON's data_header and
      alarm_header objects' members (oldest, newest, bytes_per_record; datapoints and channels).
    channels: every channel of every data header whose table fits, in file order: index, key,
      identifier, name, units, format, prefix, and header (its place in data_headers).
    channel_keys: the keys of the data frames' value columns, in order.
    areas: each DATA and ALRM area walked: tag, start, size, records, and the time of its oldest
      and newest record (first_time, last_time as pandas.Timestamp, None where the record gives
      none or the unit in use cannot hold it; first_time_us, last_time_us exact).
    problems: what the reading has met, a dict each with the JSON problem object's members
      (message, value, at, ...; a record cut off also with its slot and at; a read error of the
      medium with error and errno), each once, in the order met; it grows with every read. Beyond
      10,000 they are counted in problems_dropped.
    """

    def __init__(self, source, path, strict, jobs, tz=None, zone=None):
        self.path = path
        self.tz = tz
        self._zone = zone
        self.problems = []
        self.problems_dropped = 0
        self._source = source
        self._strict = strict
        self._jobs = jobs
        self._seen = set()
        self._reads = _weakref.WeakSet()
        try:
            summary = self._read_once(data_areas=True, alarm_areas=True, ends_only=True)["summary"]
        except BaseException:
            self.close()
            raise
        self.job = summary["jobs"][-1] if summary["jobs"] else None
        # The offset of the latest job header, minutes east of UTC (None: none, or a bad one).
        self.timezone_minutes = None
        if self.job is not None and self.job["timezone_minutes"] not in (None, -1):
            self.timezone_minutes = self.job["timezone_minutes"]
        self._offset = None
        if tz is not None:
            part = {"zones": [a["timezone_minutes"] for a in summary["areas"]],
                    "job_zones": [j["timezone_minutes"] if j["timezone_minutes"] not in (None, -1) else None
                                  for j in summary["jobs"]]}
            try:
                self._offset = _times.one_offset(_os.fsdecode(path), _times.offsets_of(part, zone), tz)
            except ValueError:
                self.close()
                raise
        self.data_headers = summary["data_headers"]
        self.alarm_headers = summary["alarm_headers"]
        tables = _tables.Tables([h["channels"] for h in self.data_headers])
        self.channels = tables.channels
        self.areas = []
        for a in summary["areas"]:
            area = dict(a)
            area["first_time"] = self._area_time(a["first_time_us"], a["timezone_minutes"])
            area["last_time"] = self._area_time(a["last_time_us"], a["timezone_minutes"])
            self.areas.append(area)
        self._tables = tables.tables
        self._declared = tables.declared
        self._described = tables.described
        self.channel_keys = tables.keys

    def _area_time(self, stored, minutes):
        """An area's first or last time in the file's clock."""
        if stored is None or self.tz is None:
            return _times.timestamp_or_none(stored)
        if self.tz == "utc":
            shifted = stored - 60_000_000 * minutes
            t = _times.timestamp_or_none(shifted) if shifted >= 0 else None
            return None if t is None else t.tz_localize("UTC")
        t = _times.timestamp_or_none(stored)
        return None if t is None else t.tz_localize(_times.fixed_zone(minutes))

    # The file.

    @property
    def closed(self):
        return self._source.closed

    def close(self):
        """Stops every read still open (an iter_data not run to its end) and closes the file."""
        for read in list(self._reads):
            read.close()
        self._source.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        return f"<dump_kwz.LogFile {self.path!r}{' (closed)' if self.closed else ''}>"

    # Reads.

    def _note(self, problem):
        key = _hashable(problem)
        if key in self._seen:
            return
        if len(self.problems) >= PROBLEMS_MAX:
            self.problems_dropped += 1
            return
        self._seen.add(key)
        self.problems.append(problem)

    def _chunks(self, *, data_areas=False, alarm_areas=False, ends_only=False, channels=None, window=(None, None, None, None),
                places=False, prefixes=False, offsets=False, chunk_rows=0, jobs=None):
        """The chunks of one read; problems noted (and raised with strict) as they come. Each
        chunk's "problems" are those met since the one before."""
        if self.closed:
            raise ValueError("I/O operation on closed file.")
        keys = None if channels is None else _tables.walk_keys(channels)
        clock = _times.clock_keywords(window, self.tz, self._zone)
        stream = self._source.read(data_areas=data_areas, alarm_areas=alarm_areas, ends_only=ends_only, channels=keys,
                                   places=places, prefixes=prefixes, offsets=offsets, strict=self._strict,
                                   chunk_rows=chunk_rows, jobs=jobs or self._jobs, **clock)
        read = _Read(stream)
        self._reads.add(read)
        try:
            while True:
                chunk = stream.next()
                if chunk is None:
                    if self.closed:
                        raise ValueError("I/O operation on closed file.")
                    return
                for p in chunk["problems"]:
                    self._note(p)
                self.problems_dropped += chunk["problems_dropped"]
                if self._strict and chunk["problems"]:
                    first = chunk["problems"][0]
                    if "errno" in first:
                        raise OSError(first["errno"], first["error"], self.path)
                    raise FormatError(self.path, first)
                yield chunk
                if chunk["last"]:
                    return
        finally:
            read.close()

    def _read_once(self, **request):
        """The one chunk of a read without a row limit."""
        last = None
        for chunk in self._chunks(**request):
            last = chunk
        return last

    def _bound_problem(self, window, chunk):
        """A window with a zone over areas without an offset: a problem of the read and the file."""
        problem = _times.bound_problem(window, [a["timezone_minutes"] for a in chunk["summary"]["areas"]])
        if problem is not None:
            chunk["problems"] = list(chunk["problems"]) + [problem]
            self._note(problem)

    def _finish(self, frame, problems, ranges):
        """A frame with the problems its read met, which the file's list notes too."""
        met = list(problems) + ranges.problems()
        for p in ranges.problems():
            self._note(p)
        frame.attrs["problems"] = met
        return frame

    def _channel_keys(self, columns):
        """The chosen keys as the walk takes them, and the value columns they give, in order."""
        columns, encodable = _tables.asked_columns(columns)
        if columns is None:
            return None, list(self.channel_keys)
        keys, found = _tables.choose(self._tables, encodable)
        unknown = [k for k in columns if k not in found]
        if unknown and self._tables:
            raise KeyError(_tables.no_channel(unknown[0], _os.fsdecode(self.path), self.channel_keys))
        if not self._tables:
            keys = list(dict.fromkeys(encodable))
        return encodable, keys

    def _plan(self, columns, places, prefixes, offsets, raw_times, status_columns, nullable=True, labels="key"):
        _frames.check_frame_options(nullable, labels)
        chosen, keys = self._channel_keys(columns)
        return chosen, _frames.FramePlan(keys, self._declared, places=places, prefixes=prefixes, offsets=offsets,
                                         raw_times=raw_times, status_columns=status_columns, nullable=nullable,
                                         labels=labels, channels=self._described)

    def data(self, columns=None, start=None, end=None, *, places=False, prefixes=False, offsets=False,
             raw_times=False, status_columns="auto", nullable=True, labels="key", jobs=None):
        """The data records as one DataFrame, a row per record, oldest first, exactly as the JSON
        data objects of `dump_kwz --json -d` with the same selection.

        Index `time`: the record time as a datetime (the logger's clock as stored, no zone; with
        tz="offset" or "utc" tz-aware in that clock, as are the timestamp columns),
        NaT where it has no date or the unit in use cannot hold it; column `time_us`: the exact
        microseconds since 1989-01-01 (int64; uint64 in a frame where one is 2^63 or more).

        A column per channel key, typed by its values: Float32 (nullable: a stored NaN is a
        value, a missing one is <NA>), Int64, string, datetime64 and timedelta64 (microseconds
        from pandas 2.0 on, nanoseconds before: a value the dtype cannot hold is NaT, counted in
        `problems` once per column); object (Python values) where a column holds values of
        several kinds, each of its own kind (a text stays a str whatever it reads as, a NaN a
        float; None for no value or a timestamp without a date). A column without any value
        takes the kind its channel table names.

        A row has no value in a column where its datapoint holds a status, where its record was
        cut off before the datapoint (column `problem`, the fault as the text form writes it,
        e.g. "?0421 Datapoint too short"), and where its channel table lacks the key. Column
        `<key>_status` (categorical: NotYetSet, Overrange, Underrange, RefError, Discontinuity,
        or "?xxxxxxxx" for an unlisted status or type) says which status; with
        status_columns="auto" the status and problem columns come where the frame has any,
        with "all" always (the same columns in every chunk).

        columns: channel keys (as the JSON names them, or "#<index>"), in the order wanted;
          only those are decoded. KeyError for a key no channel table of the file has. A key
          names a channel as --channels does: by the key's bytes as stored (the str's UTF-8,
          a lone surrogate U+DC80 to U+DCFF standing for a byte, as os.fsdecode makes them),
          else by its text, as .channel_keys has it.
        start, end: the half-open window [start, end) of record times: a text as --from takes
          it, datetime, date, numpy.datetime64, pandas.Timestamp, or an int of microseconds since
          1989-01-01. A text ending in Z or +HH:MM, or a tz-aware datetime or Timestamp, is an
          instant compared with each record's UTC time; any other is in the file's clock (tz).
          ValueError where start is not before end.
        places: columns slot and at (the record's position in the file). prefixes: column prefix
          (the record's) and <key>_prefix (each datapoint's). offsets: <key>_offset_us, each
          kind-6 datapoint's time offset. raw_times: <key>_us, each timestamp's and duration's
          exact microseconds (UInt64; with status_columns="auto" for the keys that hold some, with
          "all" for every key). A further column whose name is a channel key's gets '_' appended
          until it is free.
        nullable: False for plain numpy value columns whose dtypes depend only on the kinds of
          value: float32 with NaN, integers as float64 with NaN (exact up to 2^53), texts as
          object with None, times with NaT; a stored NaN then looks like a missing value, which
          the <key>_status and problem columns still tell apart. The other columns are the same.
        labels: "name" names each value column as the text form's heading does, "name (units)"
          (equal labels made distinct by '_', other columns giving way); "key" (default) by key.
        jobs: threads for this read (default: the file's).

        frame.attrs["problems"]: what this read met, in order (as `problems`, but each time it is
        met, and with the values a dtype could not hold). frame.attrs["channels"]: per value
        column (by its name in the frame) its channel's key, identifier, name, units, format and
        kind ("real", "integer", "text", "timestamp", "duration" or None), the first table's,
        with a list "differs" where a later table describes the key otherwise.
        """
        chosen, plan = self._plan(columns, places, prefixes, offsets, raw_times, status_columns, nullable, labels)
        window = _times.window(start, end)
        chunk = self._read_once(data_areas=True, channels=chosen, window=window, places=places, prefixes=prefixes,
                                offsets=offsets, jobs=None if jobs is None else _jobs(jobs))
        self._bound_problem(window, chunk)
        ranges = _frames.RangeCounts()
        frame = _times.localize(_frames.data_frame(chunk["data"], plan, ranges), chunk["data"], self.tz, self._offset)
        return self._finish(frame, chunk["problems"], ranges)

    def iter_data(self, chunk_records=100_000, columns=None, start=None, end=None, *, places=False, prefixes=False,
                  offsets=False, raw_times=False, status_columns="auto", nullable=True, labels="key", jobs=None):
        """The frames of data() in chunks of at most `chunk_records` rows (none for a file without
        records), so that memory stays flat whatever the file's size; the next chunk is decoded
        while the caller works on one. Closing the iterator early (or the file) stops the read.
        Values the dtype cannot hold are counted in `problems` when the iteration ends.

        With status_columns="all" every chunk has the same columns, those of data_meta() with the
        same arguments; with "auto" a chunk has the status, problem and <key>_us columns its rows
        need."""
        if isinstance(chunk_records, bool) or not isinstance(chunk_records, int) or chunk_records < 1:
            raise ValueError(f"chunk_records={chunk_records!r}: a number of rows, at least 1")
        chosen, plan = self._plan(columns, places, prefixes, offsets, raw_times, status_columns, nullable, labels)
        window = _times.window(start, end)
        jobs = None if jobs is None else _jobs(jobs)
        if self.closed:
            raise ValueError("I/O operation on closed file.")
        chunks = self._chunks(data_areas=True, channels=chosen, window=window, places=places, prefixes=prefixes,
                              offsets=offsets, chunk_rows=chunk_records, jobs=jobs)
        return self._frames_of(chunks, plan)

    def _frames_of(self, chunks, plan):
        ranges = _frames.RangeCounts()
        try:
            for chunk in chunks:
                if chunk["data"]["rows"] > 0:
                    # The values a dtype cannot hold are counted over the whole iteration.
                    frame = _frames.data_frame(chunk["data"], plan, ranges)
                    frame = _times.localize(frame, chunk["data"], self.tz, self._offset)
                    frame.attrs["problems"] = list(chunk["problems"])
                    yield frame
        finally:
            chunks.close()
            for p in ranges.problems():
                self._note(p)

    def data_meta(self, columns=None, *, places=False, prefixes=False, offsets=False, raw_times=False,
                  status_columns="all", nullable=True, labels="key"):
        """An empty frame with the fixed schema of data() with the same arguments and
        status_columns="all" (its default here; data()'s is "auto", whose status, problem and
        <key>_us columns follow what the file holds): every column of the read, typed by the kinds
        the channel tables name (a column whose values are of another kind differs). With
        nullable=False the dtypes are fixed too: float32, float64, object, datetime64,
        timedelta64."""
        _, plan = self._plan(columns, places, prefixes, offsets, raw_times, status_columns, nullable, labels)
        empty = _frames.empty_data()
        return _times.localize(_frames.data_frame(empty, plan, _frames.RangeCounts()), empty, self.tz, self._offset)

    def follow(self, columns=None, *, kind="data", interval=0.25, new_only=False, **options):
        """The records as the logger writes them: a generator of frames (those of data(), or with
        kind="alarms" of alarms()), the records already there first (unless new_only), then each
        look's new ones, every record once and in order. A look comes at least every `interval`
        seconds (sooner where the system tells of a change). Records the ring overwrote before
        they could be read are said in a RuntimeWarning. It ends on close(), on KeyboardInterrupt
        while it waits, when a record reaches `end`, and when the file goes or is replaced.
        options: start, end, places, prefixes, offsets, raw_times, status_columns, nullable, labels, as
        for data()."""
        from . import _follow
        return _follow.follow(self, columns, kind=kind, interval=interval, new_only=new_only, **options)

    def alarms(self, start=None, end=None, *, places=False, prefixes=False, jobs=None):
        """The alarm records as one DataFrame, as the JSON alarm objects of `dump_kwz --json -a`:
        index time, columns time_us, alarm (uint8), transition (uint8), text (string); with
        places slot and at, with prefixes the record's prefix. start and end as for data()."""
        window = _times.window(start, end)
        chunk = self._read_once(alarm_areas=True, window=window, places=places, prefixes=prefixes,
                                jobs=None if jobs is None else _jobs(jobs))
        self._bound_problem(window, chunk)
        frame, lost = _frames.alarm_frame(chunk["alarms"], places=places, prefixes=prefixes)
        ranges = _frames.RangeCounts()
        ranges.add("time", frame.index.dtype, lost)
        frame = _times.localize(frame, chunk["alarms"], self.tz, self._offset)
        return self._finish(frame, chunk["problems"], ranges)
