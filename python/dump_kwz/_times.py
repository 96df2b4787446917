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

TIME_FORMS = ("2026-12-01T08:00:00[.ffffff][Z|+HH:MM], 2026-12-01 08:00:00, 2026-12-01T08:00, "
              "2026/12/01 08:00:00, or a date alone (2026-12-01)")

# The clocks a read shows its times in, the tool's --time words: None for the logger's clock as
# stored (naive times), "offset" for the logger's clock with its offset (tz-aware, a fixed
# offset), "utc" for UTC (tz-aware). No daylight-saving rule is ever applied.
TZ_CHOICES = (None, "offset", "utc")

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


def check_tz(tz):
    """tz as given, checked: None, "offset" or "utc"."""
    if tz is None or (isinstance(tz, str) and tz in ("offset", "utc")):
        return tz
    raise ValueError(f"tz={tz!r}: None (the logger's clock, no zone), 'offset' (the logger's clock with its "
                     f"offset) or 'utc'")


def zone_minutes(zone):
    """zone= as minutes east of UTC (None where not given): a text as --zone takes it ("+01:00",
    "-05:30", "Z"), a datetime.timezone or datetime.timedelta of whole minutes, or an int of
    minutes; within 23:59 either way."""
    if zone is None:
        return None
    if isinstance(zone, str):
        minutes = _core.parse_zone(zone)
        if minutes is None:
            raise ValueError(f"zone={zone!r}: an offset as +HH:MM, -HH:MM or Z")
        return minutes
    if isinstance(zone, datetime.tzinfo):
        zone = zone.utcoffset(None)
        if zone is None:
            raise ValueError("zone: a fixed offset (datetime.timezone), not a zone with rules")
    if isinstance(zone, datetime.timedelta):
        if zone % datetime.timedelta(minutes=1):
            raise ValueError(f"zone={zone!r}: an offset of whole minutes")
        zone = zone // datetime.timedelta(minutes=1)
    if isinstance(zone, bool) or not isinstance(zone, (int, np.integer)):
        raise TypeError(f"zone={zone!r}: a text (+HH:MM), datetime.timezone, datetime.timedelta or int of minutes")
    if not -1439 <= int(zone) <= 1439:
        raise ValueError(f"zone={zone!r}: within 23:59 (1439 minutes) either way")
    return int(zone)


def fixed_zone(minutes):
    """The tzinfo of an offset in minutes east of UTC."""
    return datetime.timezone(datetime.timedelta(minutes=minutes))


def zone_text(minutes):
    """+HH:MM of an offset."""
    sign = "-" if minutes < 0 else "+"
    return f"{sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"


def time_bound(value, name):
    """A window bound as (microseconds since 1989-01-01 of its reading, its zone's minutes or
    None): a text with an offset or Z, or a tz-aware datetime or Timestamp, is an instant (its
    UTC reading and zone 0 for the datetimes); anything else is as time_us takes it."""
    if isinstance(value, str):
        typed = _core.parse_typed_time(value)
        if typed is None:
            raise ValueError(f"{name}={value!r}: the time text does not parse (forms: {TIME_FORMS})")
        return typed
    if isinstance(value, pd.Timestamp) and value.tz is not None:
        return time_us(value.tz_convert("UTC").tz_localize(None), name), 0
    if isinstance(value, datetime.datetime) and value.tzinfo is not None and value.utcoffset() is not None:
        return time_us(value.astimezone(datetime.timezone.utc).replace(tzinfo=None), name), 0
    return time_us(value, name), None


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
            value = value.tz_convert("UTC").tz_localize(None)
        value = value.to_datetime64()
    elif isinstance(value, datetime.datetime):
        if value.tzinfo is not None and value.utcoffset() is not None:
            value = value.astimezone(datetime.timezone.utc).replace(tzinfo=None)
        value = np.datetime64(value, "us")
    elif isinstance(value, datetime.date):
        value = np.datetime64(value, "D")
    if isinstance(value, np.datetime64):
        if np.isnat(value):
            raise ValueError(f"{name}=NaT is not a time")
        return _datetime64_us(value) - EPOCH_1970_US
    raise TypeError(f"{name}={value!r}: a time is a str, datetime, numpy.datetime64, pandas.Timestamp or int")


def window(start, end):
    """The half-open window [start, end) as the walk takes it: (from, to, from's zone, to's
    zone), each None where open or without a zone. A bound with a zone is an instant compared
    with each record's UTC time; one without is in the clock the frame shows."""
    low, low_zone = (None, None) if start is None else time_bound(start, "start")
    high, high_zone = (None, None) if end is None else time_bound(end, "end")
    if low is not None and high is not None and (low_zone is None) == (high_zone is None):
        before = (low - 60_000_000 * (low_zone or 0)) < (high - 60_000_000 * (high_zone or 0))
        if not before:
            raise ValueError(f"start={start!r} is not before end={end!r}")
    if low is not None:
        low = min(max(low, 0), UINT64_MAX)
    if high is not None:
        if high > UINT64_MAX:
            high = None  # after every time a record can hold
            high_zone = None
        else:
            high = max(high, 0)
    return low, high, low_zone, high_zone


def clock_keywords(window, tz, zone):
    """The native read's keywords of a window and a clock."""
    return {"start": window[0], "end": window[1], "start_zone": window[2], "end_zone": window[3],
            "clock": "logger" if tz is None else tz, "zone": zone}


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


class NoZone(ValueError):
    """A file whose times have no offset where the clock needs one."""


def offsets_of(part, zone):
    """The offsets a file's read met: of each area walked (None where none is known), or where
    no area was walked of each job header (zone= filling in for none)."""
    if part.get("zones"):
        return list(part["zones"])
    jobs = part.get("job_zones") or [None]
    return [zone if z is None else z for z in jobs]


def one_offset(name, offsets, tz):
    """The one offset a file's frame holds under tz; ValueError where it has none (NoZone) or,
    under "offset", several."""
    if any(o is None for o in offsets):
        raise NoZone(f"{name}: no time zone in its job header; tz={tz!r} needs one (give zone=\"+HH:MM\")")
    distinct = list(dict.fromkeys(offsets))
    if tz == "offset" and len(distinct) > 1:
        raise ValueError(f"{name}: its areas have the offsets {zone_text(distinct[0])} and {zone_text(distinct[1])}; "
                         f"one dtype holds one offset: use tz=\"utc\"")
    return distinct[0] if distinct else None


def localize(frame, data, tz, minutes, ranges=None):
    """A frame of records in the clock tz: under "utc" its index from the records' UTC times,
    under "offset" its index at the fixed offset; its timestamp columns alike."""
    if tz is None:
        return frame
    zone = datetime.timezone.utc if tz == "utc" else fixed_zone(minutes)
    if tz == "utc" and data["rows"]:
        values, lost = datetimes(data["utc_us"], None)
        if ranges is not None:
            ranges.add("time", values.dtype, lost)
        frame.index = pd.DatetimeIndex(values, name="time")
    frame.index = frame.index.tz_localize(zone)
    for column in frame.columns:
        if frame[column].dtype.kind == "M":
            frame[column] = frame[column].dt.tz_localize(zone)
    return frame


NO_ZONE_FOR_BOUND = "No time zone"


def bound_problem(window, offsets, name=None):
    """The problem of a read whose window names a zone over a file of which some area has no
    offset: none of that area's records are shown (as the tool says on standard error)."""
    if window[2] is None and window[3] is None or all(o is not None for o in offsets):
        return None
    problem = {"message": NO_ZONE_FOR_BOUND,
               "error": "no time zone in its job header; none of its records are shown, as start or end names a "
                        "zone (give zone=)"}
    return problem if name is None else {"file": name, **problem}
