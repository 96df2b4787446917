"""A logger's history from its downloads: dump_kwz.read_history and dump_kwz.coverage."""

import numpy as np
import pandas as pd

from . import _checks
from . import _core
from . import _files
from . import _frames
from . import _progress
from . import _tables
from . import _times

COVERAGE_COLUMNS = ["logger", "item", "file", "first", "last", "records", "new_records", "other_file", "slot",
                    "other_slot", "covered", "gap", "detail"]


def _logger_name(name, by_file):
    # A serial is the file's bytes (Latin-1, as the JSON takes them); a file's name is a name.
    return bytes(name).decode("utf-8", "surrogateescape") if by_file else bytes(name).decode("latin-1")


def _read(paths, columns, start, end, errors, jobs, records, gap=None, progress=False, **options):
    if errors not in _files.ERRORS:
        raise ValueError(f"errors={errors!r}: 'raise' or 'skip'")
    jobs = _checks.jobs(jobs)
    columns, encodable = _tables.asked_columns(columns)
    window = _times.window(start, end)
    files, problems = _files.expand(paths, errors)
    keys = None if encodable is None else _tables.walk_keys(encodable)
    call = _core.read_history if records else _core.coverage
    told = _progress.reporter(progress, len(files))
    try:
        result = call([f.opens for f in files], channels=keys, start=window[0], end=window[1], jobs=jobs, gap=gap,
                      progress=told, **options)
    finally:
        if told is not None:
            told.close()
    for index, errno_value in result["not_opened"]:
        part = {"errno": errno_value, "cannot_copy": False}
        if errors == "raise":
            raise _files.open_error(files[index], part)
        problems.append(_files.open_problem(files[index], part))
    return files, columns, encodable, problems, result


def read_history(paths, columns=None, start=None, end=None, *, tz=None, errors="raise", jobs=None, places=False,
                 prefixes=False, offsets=False, raw_times=False, status_columns="auto", nullable=True, labels="key",
                 progress=False):
    """dump_kwz.read_history (see there)."""
    if tz is not None:
        raise ValueError(f"tz={tz!r}: only the stored clock (tz=None) is read here so far")
    _frames.check_status_columns(status_columns)
    _frames.check_frame_options(nullable, labels)
    files, columns, encodable, problems, result = _read(paths, columns, start, end, errors, jobs, True,
                                                       progress=progress, places=places, prefixes=prefixes, offsets=offsets)
    tables = [_tables.Tables(result["channel_tables"])]
    plan = _files.union_plan(tables, files, columns, encodable, places=places, prefixes=prefixes, offsets=offsets,
                             raw_times=raw_times, status_columns=status_columns, nullable=nullable, labels=labels)
    row_files = result["row_files"]
    n = len(row_files)
    names = list(dict.fromkeys(f.name for f in files))
    index_of = {name: i for i, name in enumerate(names)}
    file_codes = np.array([index_of[f.name] for f in files], dtype=np.int64)
    codes = file_codes[row_files].astype(_frames.code_dtype(len(names))) if n else np.empty(0, np.int8)
    ranges = _frames.RangeCounts(np.array([0, n], dtype=np.int64))
    frame = _frames.data_frame(result["data"], plan, ranges, files=(codes, names))
    loggers = [_logger_name(name, by_file) for name, by_file in result["loggers"]]
    logger_codes = result["row_loggers"].astype(_frames.code_dtype(len(loggers))) if n else np.empty(0, np.int8)
    # After `file`, by the rule of the columns beside the channel keys: "logger" unless a column has it.
    name = _core.column_names([str(c) for c in frame.columns], ["logger"])[0]
    frame.insert(1, name, pd.Categorical.from_codes(logger_codes, categories=pd.Index(loggers, dtype=object)))
    for i, problem in enumerate(result["problems"]):
        f = result["problem_files"][i] if i < len(result["problem_files"]) else 0
        problems.append({"file": files[f].name, **problem})
    problems += [{"file": "", **p} for p in ranges.problems(0)]
    room = _checks.PROBLEMS_MAX
    frame.attrs["problems"] = problems[:room]
    frame.attrs["problems_dropped"] = result["problems_dropped"] + max(0, len(problems) - room)
    frame.attrs["conflicts"] = [
        {**c, "logger": _logger_name(c["logger"], False), "file": files[c["file"]].name,
         "other_file": files[c["other_file"]].name} for c in result["conflicts"]]
    return frame


def coverage(paths, gap=None, *, errors="raise", jobs=None, progress=False):
    """dump_kwz.coverage (see there)."""
    gap_us = None
    if gap is not None:
        if isinstance(gap, str):
            gap_us = _core.parse_duration(gap)
        elif isinstance(gap, pd.Timedelta) or hasattr(gap, "total_seconds"):
            gap_us = int(pd.Timedelta(gap).value // 1000)
        else:
            raise TypeError(f"gap={gap!r}: a DURATION text ('10s', '5min') or a timedelta")
        if gap_us <= 0:
            raise ValueError(f"gap={gap!r}: more than zero")
    files, _, _, problems, result = _read(paths, None, None, None, errors, jobs, False, gap=gap_us,
                                       progress=progress)
    loggers = [_logger_name(name, by_file) for name, by_file in result["loggers"]]
    rows = []
    with_file = {"file", "adds_nothing", "channels", "zone", "conflict"}
    for item in result["coverage"]:
        kind = item["item"]
        has_last = kind in ("file", "gap", "clock_back", "total")
        rows.append({
            "logger": loggers[item["logger"]],
            "item": kind,
            "file": files[item["file"]].name if kind in with_file else None,
            "first": _times.timestamp_or_none(item["first_us"]) if kind != "adds_nothing" else None,
            "last": _times.timestamp_or_none(item["last_us"]) if has_last else None,
            "records": item["records"] if kind in ("file", "total") else None,
            "new_records": item["new_records"] if kind in ("file", "total") else None,
            "other_file": files[item["other_file"]].name if kind == "conflict" else None,
            "slot": item["slot"] if kind == "conflict" else None,
            "other_slot": item["other_slot"] if kind == "conflict" else None,
            "covered": item["covered"] if kind == "total" else None,
            "gap": pd.Timedelta(microseconds=item["gap_us"]) if kind == "total" else None,
            "detail": item["detail"] if kind in ("channels", "zone") else None,
        })
    frame = pd.DataFrame(rows, columns=COVERAGE_COLUMNS)
    for c in ("logger", "item"):
        frame[c] = frame[c].astype("category")
    for c in ("records", "new_records", "slot", "other_slot"):
        frame[c] = frame[c].astype("Int64")
    frame.attrs["problems"] = problems
    return frame
