"""Many log files as one frame (read_data), and what the Dask frame shares with it: the files a
list or a pattern names, the columns of the union of the files' channel tables, the read of the
files into one table (in the native module, on its threads), the file column and the problems
named by file."""

import errno
import os

import numpy as np
import pandas as pd

from . import _checks
from . import _core
from . import _frames
from . import _progress
from . import _tables
from . import _times

ERRORS = ("raise", "skip")
NO_MATCH = "No files match the pattern"
CANNOT_OPEN = "Cannot open file"
CANNOT_COPY = "Cannot copy the file to a temporary file"


class File:
    """A file to read: `path` as given (for errors), `opens` its name as bytes, `name` as the
    file column and the problems show it."""

    def __init__(self, path, opens):
        self.path = path
        self.opens = opens
        self.name = os.fsdecode(opens)


def expand(paths, errors):
    """The files `paths` names, and the problems of a pattern that names none (errors="skip").

    A str, bytes or os.PathLike is a pattern by the tool's rules: '*' and '?' in its last
    component only, the matches in byte-wise order, directories left out; without a wildcard it
    names that file. Any other iterable lists files, each as it is."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        pattern = os.fspath(paths)
        found = _core.expand_pattern(os.fsencode(pattern))
        if found:
            return [File(os.fsdecode(n) if isinstance(pattern, str) else n, n) for n in found], []
        if not _has_wildcard(pattern):
            # A name that names no file (none there, a directory): its open says why, as a
            # file's of a list does.
            return [File(pattern, os.fsencode(pattern))], []
        if errors == "raise":
            raise FileNotFoundError(errno.ENOENT, NO_MATCH, pattern)
        return [], [{"file": os.fsdecode(pattern), "message": NO_MATCH, "error": os.strerror(errno.ENOENT),
                     "errno": errno.ENOENT}]
    try:
        listed = list(paths)
    except TypeError:
        raise TypeError(f"paths={paths!r}: a pattern (str, bytes, os.PathLike) or a list of files") from None
    files = []
    for p in listed:
        if not isinstance(p, (str, bytes, os.PathLike)):
            raise TypeError(f"paths: a file is a str, bytes or os.PathLike, not {type(p).__name__} ({p!r})")
        files.append(File(p, os.fsencode(p)))
    if not files:
        raise ValueError("paths=[] names no file")
    return files, []


def _has_wildcard(pattern):
    last = os.path.basename(os.fsdecode(pattern))
    return "*" in last or "?" in last


def open_error(file, part):
    """The OSError of a file that could not be opened (the subclass its errno names)."""
    words = os.strerror(part["errno"])
    if part["cannot_copy"]:
        words = f"{words} ({CANNOT_COPY.lower()})"
    return OSError(part["errno"], words, file.path)


def open_problem(file, part):
    return {"file": file.name, "message": CANNOT_COPY if part["cannot_copy"] else CANNOT_OPEN,
            "error": os.strerror(part["errno"]), "errno": part["errno"]}


def read(files, encodable, window, *, headers_only=False, data_areas=True, alarm_areas=False, places=False,
         prefixes=False, offsets=False, strict=False, jobs=None, stop_at_open_failure=True, tz=None, zone=None,
         progress=False):
    """The native read of the files into one table: {"data": the table's columns, "files": per
    file its rows, errno, problems, headers and the offsets of its areas (with alarm_areas its
    "alarms" where it has some)}. progress: as _progress.reporter takes it."""
    keys = None if encodable is None else _tables.walk_keys(encodable)
    window = tuple(window) + (None,) * (4 - len(window))
    told = _progress.reporter(progress, len(files))
    try:
        return _core.read_files([f.opens for f in files], headers_only=headers_only, data_areas=data_areas,
                                alarm_areas=alarm_areas, channels=keys, places=places, prefixes=prefixes,
                                offsets=offsets, strict=strict, jobs=_checks.jobs(jobs),
                                stop_at_open_failure=stop_at_open_failure, progress=told,
                                **_times.clock_keywords(window, tz, zone))
    finally:
        if told is not None:
            told.close()


def check_offsets(files, parts, tz, zone, errors):
    """Under a clock with a zone: the one offset of the frame's files (tz="offset"; None under
    "utc"), and the files to leave out for having none (errors="skip", with their problems).
    ValueError for a file without one (errors="raise"), and under "offset" for two files of
    different offsets, naming both."""
    if tz is None:
        return None, set(), []
    first, left_out, problems = None, set(), []
    for i, (f, part) in enumerate(zip(files, parts)):
        if part["errno"] is not None or not part["opened"]:
            continue
        try:
            offset = _times.one_offset(f.name, _times.offsets_of(part, zone), tz)
        except _times.NoZone as e:
            if errors == "raise":
                raise
            left_out.add(i)
            problems.append({"file": f.name, "message": "No time zone", "error": str(e)})
            continue
        if tz == "offset" and offset is not None:
            if first is None:
                first = (f, offset)
            elif offset != first[1]:
                raise ValueError(f"{first[0].name} has the offset {_times.zone_text(first[1])} and {f.name} "
                                 f"{_times.zone_text(offset)}; one dtype holds one offset: use tz=\"utc\"")
    return (first[1] if first else None), left_out, problems


def tables_of(parts):
    """The Tables of each file read; files that share their channel tables share one."""
    made = {}
    tables = []
    for part in parts:
        key = id(part["channel_tables"])
        if key not in made:
            made[key] = _tables.Tables(part["channel_tables"])
        tables.append(made[key])
    return tables


def union_plan(tables, files, columns, encodable, *, mixed_conflicts=False, **options):
    """The plan of the frame of many files: the value columns of every file's channel tables
    that `columns` names (all without it), in the order of first appearance, each key's kind as
    its first table names it. KeyError for a key that no file's table has (where some file has a
    table). mixed_conflicts: a key whose tables name different kinds, or no kind of value, holds
    Python values (for frames typed before their values are read)."""
    declared, kinds, keys, seen, found = {}, {}, [], set(), set()
    for t in tables:
        for k, kind in t.declared.items():
            declared.setdefault(k, kind)
            kinds.setdefault(k, set()).add(kind)
        if columns is None:
            file_keys = t.keys
        else:
            file_keys, file_found = _tables.choose(t.tables, encodable)
            found |= file_found
        for k in file_keys:
            if k not in seen:
                seen.add(k)
                keys.append(k)
    if columns is not None:
        any_table = any(t.tables for t in tables)
        unknown = [k for k in columns if k not in found]
        if unknown and any_table:
            where = files[0].name if len(files) == 1 else f"any of the {len(files)} files"
            every = list(dict.fromkeys(k for t in tables for k in t.keys))
            raise KeyError(_tables.no_channel(unknown[0], where, every))
        if not any_table:
            keys = list(dict.fromkeys(encodable))
    mixed = []
    if mixed_conflicts:
        mixed = [k for k in keys if kinds.get(k, {None}) & {None} or len(kinds[k]) > 1]
    channels = _tables.described_over(tables, [f.name for f in files])
    return _frames.FramePlan(keys, declared, file_column=True, mixed=mixed, channels=channels, **options)


def read_data(paths, columns, start, end, errors, strict, jobs, places, prefixes, offsets, raw_times,
              status_columns, nullable=True, labels="key", tz=None, zone=None, progress=False):
    """dump_kwz.read_data (see there)."""
    check_errors(errors)
    _frames.check_status_columns(status_columns)
    _frames.check_frame_options(nullable, labels)
    jobs = _checks.jobs(jobs)
    columns, encodable = _tables.asked_columns(columns)
    window = _times.window(start, end)
    files, problems = expand(paths, errors)
    return _read_files(files, problems, columns, encodable, window, errors, strict, jobs, places, prefixes, offsets,
                       raw_times, status_columns, nullable, labels, tz, zone, progress)


def _read_files(files, problems, columns, encodable, window, errors, strict, jobs, places, prefixes, offsets,
                raw_times, status_columns, nullable, labels, tz, zone, progress=False):
    result = read(files, encodable, window, places=places, prefixes=prefixes, offsets=offsets, strict=strict,
                  jobs=jobs, stop_at_open_failure=errors == "raise", tz=tz, zone=zone, progress=progress)
    parts = result["files"]
    offset, left_out, zone_problems = check_offsets(files, parts, tz, zone, errors)
    if left_out:
        # Read again without the files that have no offset; their problems say why.
        kept = [f for i, f in enumerate(files) if i not in left_out]
        return _read_files(kept, problems + zone_problems, columns, encodable, window, errors, strict, jobs, places,
                           prefixes, offsets, raw_times, status_columns, nullable, labels, tz, zone, progress)
    read_files, codes, categories = sort_out(files, parts, errors, strict)
    tables = tables_of(part for _, part in read_files)
    plan = union_plan(tables, [f for f, _ in read_files] or files, columns, encodable, places=places,
                      prefixes=prefixes, offsets=offsets, raw_times=raw_times, status_columns=status_columns,
                      nullable=nullable, labels=labels)

    starts, row_codes = file_rows([part["rows"] for part in parts], codes, len(categories))
    ranges = _frames.RangeCounts(starts)
    frame = _frames.data_frame(result["data"], plan, ranges, files=(row_codes, list(categories)))
    frame = _times.localize(frame, result["data"], tz, offset)
    note_problems(frame, files, parts, ranges, problems)
    for f, part in zip(files, parts):
        bound = _times.bound_problem(window, part.get("zones") or [], f.name) if part["opened"] else None
        if bound is not None:
            frame.attrs["problems"].append(bound)
    return frame


def read_alarms(paths, start, end, errors, strict, jobs, places, prefixes, progress=False, tz=None, zone=None):
    """dump_kwz.read_alarms (see there)."""
    check_errors(errors)
    jobs = _checks.jobs(jobs)
    window = _times.window(start, end)
    files, problems = expand(paths, errors)
    return _read_alarm_files(files, problems, window, errors, strict, jobs, places, prefixes, progress, tz, zone)


def _read_alarm_files(files, problems, window, errors, strict, jobs, places, prefixes, progress, tz, zone):
    result = read(files, None, window, data_areas=False, alarm_areas=True, places=places, prefixes=prefixes,
                  strict=strict, jobs=jobs, stop_at_open_failure=errors == "raise", tz=tz, zone=zone,
                  progress=progress)
    parts = result["files"]
    offset, left_out, zone_problems = check_offsets(files, parts, tz, zone, errors)
    if left_out:
        # Read again without the files that have no offset; their problems say why.
        kept = [f for i, f in enumerate(files) if i not in left_out]
        return _read_alarm_files(kept, problems + zone_problems, window, errors, strict, jobs, places, prefixes,
                                 progress, tz, zone)
    read_files, codes, categories = sort_out(files, parts, errors, strict)
    tables = [part.get("alarms") for part in parts]
    starts, row_codes = file_rows([0 if t is None else t["rows"] for t in tables], codes, len(categories))
    joined = joined_alarms([t for t in tables if t is not None], places, prefixes)
    alarms, lost = _frames.alarm_frame(joined, places=places, prefixes=prefixes)
    ranges = _frames.RangeCounts(starts)
    ranges.add("time", alarms.index.dtype, lost)
    alarms = _times.localize(alarms, joined, tz, offset)
    alarms.insert(0, "file", pd.Categorical.from_codes(row_codes, categories=list(categories)))
    note_problems(alarms, files, parts, ranges, problems)
    for f, part in zip(files, parts):
        bound = _times.bound_problem(window, part.get("zones") or [], f.name) if part["opened"] else None
        if bound is not None:
            alarms.attrs["problems"].append(bound)
    return alarms


def check_errors(errors):
    if errors not in ERRORS:
        raise ValueError(f"errors={errors!r}: 'raise' or 'skip'")


def sort_out(files, parts, errors, strict):
    """The files read and, per file, its code in the file column (-1 for one not read) and the
    categories. In the order of the files: the first that cannot be opened (or, with strict, has a
    problem) raises; the files before it have all been read."""
    read_files, codes, categories = [], [], {}
    for f, part in zip(files, parts):
        if part["errno"] is not None and errors == "raise":
            raise open_error(f, part)
        if part["errno"] is not None or not part["opened"]:
            codes.append(-1)
            continue
        if strict:
            _raise_first(f, part["problems"])
        read_files.append((f, part))
        codes.append(categories.setdefault(f.name, len(categories)))
    return read_files, codes, categories


def file_rows(rows, codes, categories):
    """Where each file's rows begin (then the end), and each row's code in the file column."""
    starts = np.concatenate(([0], np.cumsum(np.array(rows, dtype=np.int64))))
    row_codes = np.empty(starts[-1], dtype=_frames.code_dtype(categories))
    for i, code in enumerate(codes):
        row_codes[starts[i]:starts[i + 1]] = code
    return starts, row_codes


def joined_alarms(tables, places, prefixes):
    """The alarm tables of the files, one after another, as one table."""
    columns = ["time_us", "number", "transition"]
    columns += (["slot", "at"] if places else []) + (["prefix"] if prefixes else [])
    empty = {"time_us": np.uint64, "number": np.uint8, "transition": np.uint8, "slot": np.uint32, "at": np.uint64,
             "prefix": np.uint16}
    joined = {"rows": sum(t["rows"] for t in tables)}
    for c in columns:
        joined[c] = np.concatenate([t[c] for t in tables]) if tables else np.zeros(0, empty[c])
    joined["texts"] = np.concatenate([t["texts"] for t in tables]) if tables else np.zeros(0, object)
    if tables and all("utc_us" in t for t in tables):
        joined["utc_us"] = np.concatenate([t["utc_us"] for t in tables])
    return joined


def note_problems(frame, files, parts, ranges, problems):
    """frame.attrs["problems"]: each file's problems in the order of the files, as its read met
    them, then the values its rows lost to a dtype; at most PROBLEMS_MAX, the rest counted in
    attrs["problems_dropped"]."""
    dropped = 0
    for i, (f, part) in enumerate(zip(files, parts)):
        if part["errno"] is not None:
            met = [open_problem(f, part)]
        elif part["opened"]:
            dropped += part["problems_dropped"]
            met = [{"file": f.name, **p} for p in part["problems"] + ranges.problems(i)]
        else:
            continue
        room = max(0, _checks.PROBLEMS_MAX - len(problems))
        problems += met[:room]
        dropped += len(met) - len(met[:room])
    frame.attrs["problems"] = problems
    frame.attrs["problems_dropped"] = dropped


def _raise_first(file, problems):
    """With strict: the first problem of a file's content as FormatError, a read error of the medium
    as OSError. A key the file's tables lack is no problem of its content."""
    for p in problems:
        if p["message"] == "No such channel":
            continue
        if "errno" in p:
            raise OSError(p["errno"], p["error"], file.path)
        raise _checks.FormatError(file.path, p)
