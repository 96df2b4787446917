"""Frames from the reader's columns: one row per record, a column per channel key typed by its
values, statuses as categoricals, and on request the rest of what the JSON holds.

A chunk of the native reader (dump_kwz._core) gives per channel key a `cells` array (what each
row holds: nothing, a value of a kind, a named status, a raw status) and the values by kind;
the arrays own the reader's buffers and become the frame's columns without a copy where the
dtype allows (float32 values, int64 integers, the exact time_us).
"""

import numpy as np
import pandas as pd

from . import _core
from . import _times

CELL = _core.CELLS
REAL, INTEGER, TEXT, TIMESTAMP, DURATION = (CELL[k] for k in ("real", "integer", "text", "timestamp", "duration"))
RAW_STATUS, NAMED_STATUS = CELL["raw_status"], CELL["named_status"]
VALUE_KINDS = (REAL, INTEGER, TEXT, TIMESTAMP, DURATION)
MIXED = "mixed"
STATUS_NAMES = [name for _, name in sorted(_core.STATUS_NAMES.items())]

# A named status's cell -> its category code; -1 elsewhere.
_STATUS_CODES = np.full(256, -1, dtype=np.int32)
for _code, (_status, _name) in enumerate(sorted(_core.STATUS_NAMES.items())):
    _STATUS_CODES[NAMED_STATUS + _status] = _code

DTYPE_NAMES = {REAL: "Float32", INTEGER: "Int64", TEXT: "string", TIMESTAMP: str(_times.DATETIME_DTYPE),
               DURATION: str(_times.TIMEDELTA_DTYPE), MIXED: "object"}
KIND_NAMES = {REAL: "real", INTEGER: "integer", TEXT: "text", TIMESTAMP: "timestamp", DURATION: "duration"}
LABELS = ("key", "name")


def declared_kind(prefix):
    """The kind of value a channel table says its datapoints hold (the type in its datapoint
    prefix), or None where it names no kind of value."""
    kind = (prefix >> 4) & 0xF
    return kind if kind in VALUE_KINDS else None


class FramePlan:
    """The columns of the data frames of one read, and their names: every channel key's value
    column in order; time_us; on request slot, at, the record prefix, and per key its exact
    microseconds, kind-6 offsets and datapoint prefixes; its status column and the problem column
    where the rows have them (status_columns="auto") or always ("all").

    A frame of many files has a categorical `file` column first (file_column). `mixed` names keys
    whose column holds Python values whatever the values (those the files' tables name with
    different kinds, for frames read apart that must agree).

    nullable=False makes the value columns plain numpy (see _value_column). channels: per key what
    its channel table says of it (name, units, ...; see _tables.Tables.described), for the frame's
    attrs["channels"]; with labels="name" a value column is named by the channel's name and units
    ("name (units)", as the text form's heading), a label equal to one before it getting '_'
    appended until it is free.

    A value column keeps its name (the key, or its label); a further column whose name is one of
    theirs gets '_' appended until it is free."""

    def __init__(self, keys, declared, places=False, prefixes=False, offsets=False, raw_times=False,
                 status_columns="auto", file_column=False, mixed=(), nullable=True, labels="key", channels=None):
        check_status_columns(status_columns)
        check_frame_options(nullable, labels)
        self.keys = list(keys)
        self.declared = dict(declared)
        self.places, self.prefixes, self.offsets, self.raw_times = places, prefixes, offsets, raw_times
        self.all_statuses = status_columns == "all"
        self.file_column = file_column
        self.mixed = frozenset(mixed)
        self.nullable = nullable
        self.labels = labels
        self.channels = dict(channels or {})
        # A value column is named by its key, or with labels="name" by its label, equal labels
        # made distinct by the tool's one rule as names given one after another.
        if labels == "name":
            values = _core.column_names([], [label_of(self.channels.get(k), k) for k in self.keys])
        else:
            values = list(self.keys)
        self.column_of = dict(zip(self.keys, values))
        # The tool's one rule for further columns beside the value columns (the CSV header follows it too).
        wanted = (["file"] if file_column else []) + ["time_us", "slot", "at", "prefix"]
        for suffix in ("_status", "_us", "_offset_us", "_prefix"):
            wanted += [k + suffix for k in self.keys]
        wanted.append("problem")
        names = iter(_core.column_names(values, wanted))
        self.file = next(names) if file_column else None
        self.time_us = next(names)
        self.slot, self.at, self.prefix = next(names), next(names), next(names)
        self.status_of = {k: next(names) for k in self.keys}
        self.us_of = {k: next(names) for k in self.keys}
        self.offset_of = {k: next(names) for k in self.keys}
        self.prefix_of = {k: next(names) for k in self.keys}
        self.problem = next(names)

    def with_keys(self, more):
        """The plan with keys a read met beyond those expected (the file grew since it was opened)."""
        extra = [k for k in more if k not in self.status_of]
        if not extra:
            return self
        return FramePlan(self.keys + extra, self.declared, self.places, self.prefixes, self.offsets, self.raw_times,
                         "all" if self.all_statuses else "auto", self.file_column, self.mixed, self.nullable,
                         self.labels, self.channels)

    def channels_attr(self):
        """frame.attrs["channels"]: per value column, in order, what its channel table says of it."""
        return {self.column_of[k]: dict(self.channels.get(k) or unknown_channel(k)) for k in self.keys}


def label_of(channel, key):
    """A value column's label: the channel's name, then its units in parentheses where it has any,
    as the text form's heading writes them; the key where no channel table has it."""
    if channel is None:
        return key
    return channel["name"] + (f" ({channel['units']})" if channel["units"] else "")


def unknown_channel(key):
    """What attrs["channels"] says of a key no channel table has (asked for in a file without one)."""
    return {"key": key, "identifier": None, "name": None, "units": None, "format": None, "kind": None}


def check_frame_options(nullable, labels):
    if not isinstance(nullable, bool):
        raise TypeError(f"nullable={nullable!r}: True or False")
    if labels not in LABELS:
        raise ValueError(f"labels={labels!r}: 'key' or 'name'")


def code_dtype(categories):
    """The integer type pandas keeps the codes of a categorical of that many categories in, so
    that codes made in it are taken without a copy."""
    for dtype in (np.int8, np.int16, np.int32):
        if categories < np.iinfo(dtype).max:
            return dtype
    return np.int64


def check_status_columns(status_columns):
    if status_columns not in ("auto", "all"):
        raise ValueError(f"status_columns={status_columns!r}: 'auto' or 'all'")


class RangeCounts:
    """Values a dtype could not hold, per column, over a read; for a read of many files per file,
    by `starts` (the first row of each file, then the end)."""

    def __init__(self, starts=None):
        self.counts = {}
        self.starts = starts

    def add(self, column, dtype, lost):
        """lost: how many, or a mask of the rows that lost their value."""
        if isinstance(lost, np.ndarray):
            if self.starts is not None:
                before = np.concatenate(([0], np.cumsum(lost, dtype=np.int64)))
                per_file = before[self.starts[1:]] - before[self.starts[:-1]]
                for part in np.flatnonzero(per_file).tolist():
                    self._count(part, column, dtype, int(per_file[part]))
                return
            lost = int(np.count_nonzero(lost))
        self._count(None, column, dtype, lost)

    def _count(self, part, column, dtype, count):
        if count:
            key = (part, column, str(dtype))
            self.counts[key] = self.counts.get(key, 0) + count

    def problems(self, part=None):
        """Those of the read (of one file of many: its place among them)."""
        return [{"message": "Values the column's dtype cannot hold, made missing", "column": column, "dtype": dtype,
                 "count": count} for (p, column, dtype), count in self.counts.items() if p == part]


# The columns of a key that a chunk has nothing of.
_NO_COLUMN = {"cells": np.zeros(0, np.uint8), "counts": np.zeros(256, np.int64), "reals": np.zeros(0, np.float32), "integers": np.zeros(0, np.int64),
              "times": np.zeros(0, np.uint64), "raw": np.zeros(0, np.uint32), "offsets": np.zeros(0, np.uint32),
              "prefixes": np.zeros(0, np.uint16)}


def _or_zeros(array, n, dtype):
    return array if len(array) == n else np.zeros(n, dtype=dtype)


def _statuses(cells, raw):
    """A categorical of each row's status (named ones always among the categories, raw ones as
    the JSON writes them, "?" and eight hex digits); missing where the row holds none."""
    codes = _STATUS_CODES[cells]
    categories = list(STATUS_NAMES)
    raw_rows = cells == RAW_STATUS
    if raw_rows.any():
        distinct, which = np.unique(raw[raw_rows], return_inverse=True)
        categories += ["?%08x" % v for v in distinct.tolist()]
        codes[raw_rows] = len(STATUS_NAMES) + which
    return pd.Categorical.from_codes(codes, categories=categories)


def _kind_of(counts, declared):
    present = [k for k in VALUE_KINDS if counts[k]]
    if len(present) > 1:
        return MIXED
    if present:
        return present[0]
    return declared if declared is not None else REAL


def _mixed_values(column, cells, n):
    """Values of several kinds in one column: Python objects, None where the row has no value."""
    values = np.full(n, None, dtype=object)
    rows = cells == REAL
    if rows.any():
        with np.errstate(invalid="ignore"):  # a signalling NaN stays a NaN
            values[rows] = column["reals"][rows].astype(np.float64)
    rows = cells == INTEGER
    if rows.any():
        values[rows] = column["integers"][rows]
    rows = cells == TEXT
    if rows.any():
        values[rows] = column["texts"][rows]
    for kind, convert in ((TIMESTAMP, _times.python_datetime), (DURATION, _times.python_timedelta)):
        rows = np.flatnonzero(cells == kind)
        if len(rows):
            # As Python ints: a numpy uint64 compared with an int goes through a double.
            for r, stored in zip(rows.tolist(), column["times"][rows].tolist()):
                values[r] = convert(stored)
    return values


def _missing(cells, counts, kind, n):
    """The mask of the rows without a value of the kind; where every row has one, zeros the
    system gives without touching them."""
    return np.zeros(n, dtype=bool) if counts[kind] == n else cells != kind


def _plain(values, missing, dtype, gap):
    """A value column as a plain numpy array of `dtype`, `gap` (NaN, None) where the row has no
    value. The reader's own array is written in place where it is of that dtype already."""
    if values.dtype != dtype:
        values = values.astype(dtype)
    if missing.any():
        values[missing] = gap
    return values


def _value_column(column, cells, counts, kind, n, key, ranges, nullable=True):
    if kind == REAL:
        reals = _or_zeros(column["reals"], n, np.float32)
        if not nullable:
            return _plain(reals, _missing(cells, counts, REAL, n), np.float32, np.nan)
        return pd.arrays.FloatingArray(reals, _missing(cells, counts, REAL, n))
    if kind == INTEGER:
        integers = _or_zeros(column["integers"], n, np.int64)
        if not nullable:
            # float64 holds every integer up to 2^53 exactly.
            return _plain(integers, _missing(cells, counts, INTEGER, n), np.float64, np.nan)
        return pd.arrays.IntegerArray(integers, _missing(cells, counts, INTEGER, n))
    if kind == TEXT:
        texts = column.get("texts")
        if texts is None:
            texts = np.full(n, None, dtype=object)
        if not nullable:
            return texts  # None where the row has no text
        return pd.array(texts, dtype="string")
    if kind in (TIMESTAMP, DURATION):
        stored = _or_zeros(column["times"], n, np.uint64)
        convert = _times.datetimes if kind == TIMESTAMP else _times.timedeltas
        values, lost = convert(stored, cells == kind)
        ranges.add(key, values.dtype, lost)
        return values
    return _mixed_values(column, cells, n)


def data_frame(data, plan, ranges, files=None):
    """The frame of a chunk's data rows (see FramePlan); files: for the file column, each row's
    code and the categories."""
    n = data["rows"]
    by_key = {c["key"]: c for c in data["channels"]}
    plan = plan.with_keys(by_key)
    stored_times = data["time_us"] if n else np.zeros(0, np.uint64)
    latest = int(stored_times.max()) if n else 0
    index_values, lost = _times.datetimes(stored_times, None, latest)
    ranges.add("time", index_values.dtype, lost)
    index = pd.DatetimeIndex(index_values, name="time")

    columns = {}
    if plan.file is not None:
        codes, categories = files if files is not None else (np.zeros(n, np.int32), [])
        columns[plan.file] = pd.Categorical.from_codes(codes, categories=categories)
    if latest >= 2**63:
        columns[plan.time_us] = stored_times  # beyond int64: kept exact
    else:
        columns[plan.time_us] = stored_times.view(np.int64)
    if plan.places:
        columns[plan.slot] = _or_zeros(data["slot"], n, np.uint32).astype(np.int64)
        columns[plan.at] = _or_zeros(data["at"], n, np.uint64).view(np.int64)
    if plan.prefixes:
        columns[plan.prefix] = _or_zeros(data["prefix"], n, np.uint16)

    statuses, exact, offsets, prefixes = {}, {}, {}, {}
    has_offsets = _or_zeros(data["has_offsets"], n, np.uint8).astype(bool) if plan.offsets else None
    for key in plan.keys:
        column = by_key.get(key, _NO_COLUMN)
        cells = column["cells"]
        counts = column["counts"]
        if len(cells) != n:
            cells = np.zeros(n, dtype=np.uint8)
            counts = np.zeros(256, np.int64)
            counts[0] = n
        kind = MIXED if key in plan.mixed else _kind_of(counts, plan.declared.get(key))
        values = _value_column(column, cells, counts, kind, n, key, ranges, plan.nullable)
        if kind == MIXED or (kind == TEXT and not plan.nullable):
            # As a Series of objects on the frame's own index: pandas takes a bare object array
            # for one kind where its values look alike (datetimes beside texts that read as dates
            # or NaNs become datetime64), and aligns nothing for the index it was made on.
            values = pd.Series(values, index=index, dtype=object, copy=False)
        columns[plan.column_of[key]] = values
        held = counts[RAW_STATUS] + counts[NAMED_STATUS:].sum()
        if held or plan.all_statuses:
            statuses[plan.status_of[key]] = _statuses(cells, column["raw"])
        # With status_columns="all" every key has one, so that every chunk has the same columns.
        if plan.raw_times and (plan.all_statuses or kind in (TIMESTAMP, DURATION)
                               or (kind == MIXED and counts[TIMESTAMP] + counts[DURATION])):
            times = _or_zeros(column["times"], n, np.uint64)
            exact[plan.us_of[key]] = pd.arrays.IntegerArray(times, (cells != TIMESTAMP) & (cells != DURATION))
        if plan.offsets:
            values = _or_zeros(column["offsets"], n, np.uint32)
            offsets[plan.offset_of[key]] = pd.arrays.IntegerArray(values, (cells == CELL["none"]) | ~has_offsets)
        if plan.prefixes:
            values = _or_zeros(column["prefixes"], n, np.uint16)
            prefixes[plan.prefix_of[key]] = pd.arrays.IntegerArray(values, cells == CELL["none"])
    columns.update(statuses)
    columns.update(exact)
    columns.update(offsets)
    columns.update(prefixes)

    fault = data["fault"]
    if len(fault) == n and n and fault.any():
        columns[plan.problem] = _problems(fault, data["fault_value"])
    elif plan.all_statuses:
        columns[plan.problem] = pd.Categorical.from_codes(np.full(n, -1, dtype=np.int8), categories=[])
    frame = pd.DataFrame(columns, index=index, copy=False)
    frame.attrs["channels"] = plan.channels_attr()
    return frame


def _problems(fault, value):
    """Each cut-off record's fault as the text form writes it at the end of its line."""
    rows = fault != 0
    keys = (fault[rows].astype(np.uint32) << 16) | value[rows]
    distinct, which = np.unique(keys, return_inverse=True)
    codes = np.full(len(fault), -1, dtype=np.int32)
    codes[rows] = which
    categories = [_core.fault_text(k >> 16, k & 0xFFFF) for k in distinct.tolist()]
    return pd.Categorical.from_codes(codes, categories=categories)


def alarm_frame(alarms, places=False, prefixes=False):
    """The frame of a chunk's alarm rows: time (index), time_us, alarm, transition, text."""
    n = alarms["rows"]
    stored_times = alarms["time_us"] if n else np.zeros(0, np.uint64)
    index_values, lost = _times.datetimes(stored_times, None)
    columns = {"time_us": stored_times if n and int(stored_times.max()) >= 2**63 else stored_times.view(np.int64),
               "alarm": _or_zeros(alarms["number"], n, np.uint8),
               "transition": _or_zeros(alarms["transition"], n, np.uint8),
               "text": pd.array(alarms["texts"], dtype="string")}
    if places:
        columns["slot"] = _or_zeros(alarms["slot"], n, np.uint32).astype(np.int64)
        columns["at"] = _or_zeros(alarms["at"], n, np.uint64).view(np.int64)
    if prefixes:
        columns["prefix"] = _or_zeros(alarms["prefix"], n, np.uint16)
    return pd.DataFrame(columns, index=pd.DatetimeIndex(index_values, name="time"), copy=False), lost


def empty_data():
    """A chunk of no rows, for the frame of no records (and the meta)."""
    empty = np.zeros(0, dtype=np.uint8)
    return {"rows": 0, "time_us": np.zeros(0, np.uint64), "slot": empty, "at": empty, "prefix": empty,
            "has_offsets": empty, "fault": empty, "fault_value": empty, "channels": []}
