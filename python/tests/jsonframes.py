"""The package's frames read back against the tool's JSON, value by value: floats bit for bit (NaN
by its sign), integers and texts exactly, times to the microsecond, durations exactly, statuses
by name, and every other member a record object has; the headers, areas and problems too.

The JSON is read with decimal.Decimal for its numbers, so that nothing is rounded on the way in.
"""

import datetime
import fractions
import json
import math
import struct
import subprocess
from decimal import Decimal

import numpy as np
import pandas as pd

EPOCH = datetime.datetime(1989, 1, 1)
EPOCH_1970_US = 599_616_000 * 1_000_000
NON_FINITE = {"NaN": 0x7FC00000, "-NaN": 0xFFC00000, "Infinity": 0x7F800000, "-Infinity": 0xFF800000}
IN_RECORD = {"Bad datapoint prefix", "Datapoint too short", "Datapoint past end of record"}


def tool_objects(tool, path, *options):
    """The tool's JSON objects for a file, with the given options before it."""
    run = subprocess.run([tool, "--json", *options, path], capture_output=True)
    lines = run.stdout.decode("utf-8").split("\n")
    assert lines[-1] == ""
    return [json.loads(line, parse_float=Decimal) for line in lines[:-1]]


def members(obj):
    return {k: v for k, v in obj.items() if k not in ("type", "file")}


def bits_of(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def nearest_float32_bits(d):
    """The bits of the 32-bit float nearest to the decimal d (ties to even), exactly."""
    guess = np.float32(float(d))
    if guess == 0:
        return 0x80000000 if d.is_signed() else 0
    exact = fractions.Fraction(d)
    with np.errstate(over="ignore"):
        neighbours = (np.nextafter(guess, np.float32(-np.inf)), guess, np.nextafter(guess, np.float32(np.inf)))
    candidates = [f for f in neighbours if np.isfinite(f)]
    best = min(candidates, key=lambda f: (abs(fractions.Fraction(float(f)) - exact), bits_of(f) & 1))
    if best == 0:
        return 0x80000000 if d.is_signed() else 0
    return bits_of(best)


def microseconds_of_text(text):
    moment = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%f")
    return (moment - EPOCH) // datetime.timedelta(microseconds=1)


def unit_limits(dtype):
    """The largest microseconds since 1989 a datetime dtype holds (also the year 3001, from which
    the JSON gives no date), and the largest a timedelta dtype holds."""
    unit = np.datetime_data(dtype)[0]
    no_date = (32_535_291_599 - 599_616_000 + 1) * 1_000_000
    if unit == "ns":
        return min(no_date - 1, (2**63 - 1) // 1000 - EPOCH_1970_US), (2**63 - 1) // 1000
    return no_date - 1, 2**63 - 1


def is_missing(v):
    return v is None or v is pd.NA or v is pd.NaT


def check_float(have, want, where):
    assert not is_missing(have), f"{where}: missing, the JSON has {want}"
    if isinstance(want, str):
        assert math.isnan(have) or math.isinf(have), f"{where}: {have}, the JSON has {want}"
        expected = NON_FINITE[want]
        got = bits_of(have)
        if math.isnan(have):
            assert got >> 31 == expected >> 31, f"{where}: NaN of the wrong sign"
        else:
            assert got == expected, f"{where}: {have}, the JSON has {want}"
        return
    # Through a double first; where that lands elsewhere than the float (a double rounding, or a
    # difference), exactly.
    if bits_of(have) != bits_of(np.float32(float(want))):
        assert bits_of(have) == nearest_float32_bits(want), f"{where}: {have!r}, the JSON has {want}"


def check_timestamp(have, want, exact, where, limit):
    """A datetime value against the JSON's text (None: no date), and its exact microseconds."""
    if want is None:
        assert have is pd.NaT or have is None, f"{where}: {have}, the JSON has no date"
        return
    us = microseconds_of_text(want)
    if exact is not None:
        assert exact == us, f"{where}: exact {exact}, the JSON has {want}"
    if us > limit:
        assert have is pd.NaT, f"{where}: {have}, beyond what the dtype holds"
        return
    if isinstance(have, datetime.datetime) and not isinstance(have, pd.Timestamp):
        assert (have - EPOCH) // datetime.timedelta(microseconds=1) == us, f"{where}: {have}, the JSON has {want}"
        return
    assert have is not pd.NaT and have.value == (us + EPOCH_1970_US) * 1000, f"{where}: {have}, the JSON has {want}"


def check_duration(have, want, exact, where, limit):
    us = int(want.scaleb(6))
    assert want.as_tuple().exponent == -6 and Decimal(us).scaleb(-6) == want
    if exact is not None:
        assert exact == us, f"{where}: exact {exact}, the JSON has {want}"
    if isinstance(have, datetime.timedelta) and not isinstance(have, pd.Timedelta):
        assert have // datetime.timedelta(microseconds=1) == us, f"{where}: {have}, the JSON has {want}"
        return
    if us > limit:
        assert have is pd.NaT, f"{where}: {have}, beyond what the dtype holds"
        return
    assert have is not pd.NaT and have.value == us * 1000, f"{where}: {have}, the JSON has {want}"


def check_value(dtype, have, want, exact, where, limits):
    """A value column's entry against the JSON's value, by the column's dtype."""
    kind = str(dtype)
    if kind == "Float32":
        check_float(have, want, where)
    elif kind == "Int64":
        assert type(want) is int and have == want, f"{where}: {have!r}, the JSON has {want!r}"
    elif kind == "string":
        assert have == want, f"{where}: {have!r}, the JSON has {want!r}"
    elif kind.startswith("datetime64"):
        check_timestamp(have, want, exact, where, limits[0])
    elif kind.startswith("timedelta64"):
        check_duration(have, want, exact, where, limits[1])
    else:
        assert kind == "object", f"{where}: a column of {kind}"
        if isinstance(have, float):
            check_float(have, want, where)
        elif isinstance(have, datetime.datetime):
            check_timestamp(have, want, exact, where, limits[0])
        elif isinstance(have, datetime.timedelta):
            check_duration(have, want, exact, where, limits[1])
        elif have is None:
            assert want is None, f"{where}: missing, the JSON has {want!r}"
        else:
            assert type(have) is type(want) and have == want, f"{where}: {have!r}, the JSON has {want!r}"


def problem_text(problem):
    """A cut-off record's fault as the text form writes it."""
    if "value" in problem:
        return "?%04x %s" % (problem["value"], problem["message"])
    return "? " + problem["message"]


def check_data(frame, objects, keys):
    """Every JSON data object against its row of a frame read with places, prefixes, offsets,
    raw_times and status_columns="all"."""
    data = [o for o in objects if o["type"] == "data"]
    assert len(frame) == len(data), f"{len(frame)} rows, {len(data)} data objects"
    assert [c for c in frame.columns if c in keys] == list(keys)
    columns = {c: frame[c].tolist() for c in frame.columns}
    index = frame.index.tolist()
    time_limit = unit_limits(frame.index.dtype)[0]
    limits = {}
    for key in keys:
        dtype = str(frame[key].dtype)
        if dtype.startswith(("datetime64", "timedelta64")):
            limits[key] = unit_limits(np.dtype(dtype.replace("timedelta", "datetime")))
        else:  # Python's datetime and timedelta: to the year 9999, and the JSON's dates
            limits[key] = ((32_535_291_599 - 599_616_000 + 1) * 1_000_000 - 1, 2**64)
    dtypes = {key: frame[key].dtype for key in keys}
    no_exact = [None] * len(data)
    exacts = {key: columns.get(f"{key}_us", no_exact) for key in keys}
    for r, o in enumerate(data):
        where = f"row {r} (slot {o['slot']})"
        assert columns["time_us"][r] == o["time_us"], where
        check_timestamp(index[r], o["time"], None, f"{where} time", time_limit)
        assert columns["slot"][r] == o["slot"] and columns["at"][r] == o["at"], where
        assert columns["prefix"][r] == o["prefix"], where
        values, statuses = o["values"], o.get("status", {})
        offsets, prefixes = o.get("offsets_us", {}), o.get("prefixes", {})
        for key in keys:
            have = columns[key][r]
            exact = exacts[key][r]
            if key in values:
                check_value(dtypes[key], have, values[key], None if is_missing(exact) else exact,
                            f"{where} {key}", limits[key])
            else:
                assert is_missing(have), f"{where} {key}: {have!r}, the JSON has no value"
            status = columns[f"{key}_status"][r]
            if key in statuses:
                assert status == statuses[key], f"{where} {key}: status {status!r}, the JSON has {statuses[key]}"
            else:
                assert not isinstance(status, str), f"{where} {key}: status {status!r}, the JSON has none"
            offset = columns[f"{key}_offset_us"][r]
            assert (is_missing(offset) and key not in offsets) or offset == offsets.get(key), f"{where} {key} offset"
            prefix = columns[f"{key}_prefix"][r]
            assert (is_missing(prefix) and key not in prefixes) or prefix == prefixes.get(key), f"{where} {key} prefix"
        problem = columns["problem"][r]
        if "problem" in o:
            assert problem == problem_text(o["problem"]), f"{where}: problem {problem!r}, the JSON has {o['problem']}"
        else:
            assert not isinstance(problem, str), f"{where}: problem {problem!r}, the JSON has none"


def check_alarms(frame, objects):
    alarms = [o for o in objects if o["type"] == "alarm"]
    assert len(frame) == len(alarms)
    columns = {c: frame[c].tolist() for c in frame.columns}
    index = frame.index.tolist()
    limit = unit_limits(frame.index.dtype)[0]
    for r, o in enumerate(alarms):
        where = f"alarm row {r}"
        check_timestamp(index[r], o["time"], None, where, limit)
        for member, column in (("time_us", "time_us"), ("alarm", "alarm"), ("transition", "transition"),
                               ("text", "text"), ("slot", "slot"), ("at", "at"), ("prefix", "prefix")):
            assert columns[column][r] == o[member], f"{where}: {column} {columns[column][r]!r}, the JSON has {o[member]!r}"


def check_problems(problems, objects):
    """The problems a read met (a frame's attrs["problems"]), in order, against the JSON's problem
    objects and the problem members of its data and job objects (with a record's place)."""
    expected = []
    for o in objects:
        if o["type"] == "problem":
            expected.append(members(o))
        elif o["type"] == "data" and "problem" in o:
            expected.append(dict(o["problem"], slot=o["slot"], at=o["at"]))
        elif o["type"] == "job" and "problem" in o:
            expected.append(o["problem"])
    met = [p for p in problems if "column" not in p]
    assert met == expected


def check_headers(f, objects):
    """The LogFile's headers and areas against the JSON's."""
    jobs = [members(o) for o in objects if o["type"] == "job"]
    assert f.job == (jobs[-1] if jobs else None)
    assert f.data_headers == [members(o) for o in objects if o["type"] == "data_header"]
    assert f.alarm_headers == [members(o) for o in objects if o["type"] == "alarm_header"]
    areas = [members(o) for o in objects if o["type"] == "area"]
    assert [{k: a[k] for k in ("tag", "start", "size", "records")} for a in f.areas] == areas
