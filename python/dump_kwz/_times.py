"""Times between Python and the log file's own: microseconds since 1989-01-01 00:00:00 in the
logger's clock, no zone applied.

Window bounds come in as text (read by the tool's own parser, the one of --from and --to),
datetime, date, numpy.datetime64, pandas.Timestamp or an int of microseconds since 1989, and are
converted exactly. Stored times go out as datetime64 / timedelta64 in the unit the pandas in use
holds best: microseconds from pandas 2.0 on, nanoseconds before (years 1677 to 2262, spans up to
292 years); a value the dtype cannot hold is missing (NaT), and counted.
"""

import datetime

import numpy as np
import pandas as pd

from . import _core

# 1989-01-01 in microseconds since 1970-01-01.
EPOCH_1970_US = 599_616_000 * 1_000_000
# From here on a timestamp has no calendar date (the JSON's null): the year 3001.
NO_DATE_US = (32_535_291_599 - 599_616_000 + 1) * 1_000_000
NAT = np.iinfo(np.int64).min
UINT64_MAX = 2**64 - 1

PANDAS_MAJOR = int(pd.__version__.split(".")[0])
UNIT = "us" if PANDAS_MAJOR >= 2 else "ns"
DATETIME_DTYPE = np.dtype(f"datetime64[{UNIT}]")
TIMEDELTA_DTYPE = np.dtype(f"timedelta64[{UNIT}]")
# The largest stored values each dtype holds.
if UNIT == "ns":
    TIMESTAMP_MAX_US = min(NO_DATE_US - 1, (2**63 - 1) // 1000 - EPOCH_1970_US)
    DURATION_MAX_US = (2**63 - 1) // 1000
else:
    TIMESTAMP_MAX_US = NO_DATE_US - 1
    DURATION_MAX_US = 2**63 - 1

TIME_FORMS = ("2026-12-01T08:00:00[.ffffff], 2026-12-01 08:00:00, 2026/12/01 08:00:00, minutes alone "
              "(2026-12-01T08:00, 2026-12-01 08:00), or a date alone (2026-12-01)")

# Microseconds per tick of each numpy datetime unit (fine units: ticks per microsecond, negated).
_US_PER_UNIT = {"W": 7 * 86_400_000_000, "D": 86_400_000_000, "h": 3_600_000_000, "m": 60_000_000,
                "s": 1_000_000, "ms": 1_000, "us": 1, "ns": -1_000, "ps": -1_000_000, "fs": -10**9,
                "as": -10**12}


def parse_time(text):
    """Microseconds since 1989-01-01 of a time text as the tool's --from and --to take it
    (2026-12-01T08:00:00[.ffffff], 2026-12-01 08:00:00, 2026/12/01 08:00:00, 2026-12-01T08:00,
    2026-12-01 08:00, or a date alone);
    ValueError when it does not parse."""
    if not isinstance(text, str):
        raise TypeError(f"a time text is a str, not {type(text).__name__}")
    us = _core.parse_time(text)
    if us is None:
        raise ValueError(f"time text {text!r} does not parse (forms: {TIME_FORMS})")
    return us


def _datetime64_us(value):
    """Microseconds since 1970 of a numpy datetime64, rounded up to a whole microsecond (a bound
    between two microseconds lets through the records of the later one, as the exact bound)."""
    unit, count = np.datetime_data(value.dtype)
    if unit in ("Y", "M"):
        value = value.astype("datetime64[D]")
        unit, count = "D", 1
    if unit not in _US_PER_UNIT:
        raise ValueError(f"a datetime64 of unit {unit!r} cannot be a time")
    ticks = int(value.astype(np.int64)) * count
    per = _US_PER_UNIT[unit]
    return ticks * per if per > 0 else -((-ticks) // -per)


def time_us(value, name):
    """Microseconds since 1989-01-01 of a window bound (negative before 1989)."""
    if isinstance(value, bool):
        raise TypeError(f"{name}={value!r}: a time is a str, datetime, numpy.datetime64, pandas.Timestamp or int")
    if isinstance(value, (int, np.integer)):
        return int(value)
    if isinstance(value, str):
        us = _core.parse_time(value)
        if us is None:
            raise ValueError(f"{name}={value!r}: the time text does not parse (forms: {TIME_FORMS})")
        return us
    if value is pd.NaT:
        raise ValueError(f"{name}=NaT is not a time")
    if isinstance(value, pd.Timestamp):
        if value.tz is not None:
            raise ValueError(f"{name}={value!r}: the logger's clock has no zone; give a time without one")
        value = value.to_datetime64()
    elif isinstance(value, datetime.datetime):
        if value.tzinfo is not None:
            raise ValueError(f"{name}={value!r}: the logger's clock has no zone; give a time without one")
        value = np.datetime64(value, "us")
    elif isinstance(value, datetime.date):
        value = np.datetime64(value, "D")
    if isinstance(value, np.datetime64):
        if np.isnat(value):
            raise ValueError(f"{name}=NaT is not a time")
        return _datetime64_us(value) - EPOCH_1970_US
    raise TypeError(f"{name}={value!r}: a time is a str, datetime, numpy.datetime64, pandas.Timestamp or int")


def window(start, end):
    """The half-open window [start, end) as the walk takes it: (from, to), each None where open."""
    low = None if start is None else time_us(start, "start")
    high = None if end is None else time_us(end, "end")
    if low is not None and high is not None and high <= low:
        raise ValueError(f"start={start!r} is not before end={end!r}")
    if low is not None:
        low = min(max(low, 0), UINT64_MAX)
    if high is not None:
        if high > UINT64_MAX:
            high = None  # after every time a record can hold
        else:
            high = max(high, 0)
    return low, high


def datetimes(stored, valid, latest=None):
    """Stored timestamps (uint64 microseconds since 1989) as datetime64, NaT where `valid` does
    not hold; and the valid ones the dtype cannot hold (NaT too): a mask of their rows, or 0 for
    none. latest: the largest stored, where known."""
    if valid is None and latest is not None and latest <= TIMESTAMP_MAX_US:
        # Every one fits: two passes.
        values = stored.view(np.int64) + EPOCH_1970_US
        if UNIT == "ns":
            values *= 1000
        return values.view(DATETIME_DTYPE), 0
    ok = stored <= TIMESTAMP_MAX_US
    values = stored.astype(np.int64)
    values += EPOCH_1970_US
    if UNIT == "ns":
        values *= 1000
    lost = 0
    if valid is None:
        if not ok.all():
            values[~ok] = NAT
            lost = ~ok
    else:
        values[~(ok & valid)] = NAT
        lost = _rows_or_none(valid & ~ok)
    return values.view(DATETIME_DTYPE), lost


def _rows_or_none(mask):
    return mask if mask.any() else 0


def timedeltas(stored, valid):
    """Stored durations (uint64 microseconds) as timedelta64, as datetimes() does."""
    ok = stored <= DURATION_MAX_US
    values = stored.astype(np.int64)
    if UNIT == "ns":
        values *= 1000
    values[~(ok & valid)] = NAT
    return values.view(TIMEDELTA_DTYPE), _rows_or_none(valid & ~ok)


def python_datetime(stored):
    """A stored timestamp as a datetime.datetime (to the microsecond, up to the year 9999), or
    None where it has no date."""
    stored = int(stored)  # a numpy uint64 would be compared through a double, a few microseconds out
    if stored >= NO_DATE_US:
        return None
    return datetime.datetime(1989, 1, 1) + datetime.timedelta(microseconds=int(stored))


def python_timedelta(stored):
    return datetime.timedelta(microseconds=int(stored))


def timestamp_or_none(stored):
    """A stored time as a pandas.Timestamp, or None where the unit in use cannot hold it."""
    if stored is None or stored > TIMESTAMP_MAX_US:
        return None
    return pd.Timestamp(np.datetime64(stored + EPOCH_1970_US, "us"))
