"""tz= and zone=: the frames in the logger's clock, with its offset, or in UTC, equal to the tool's
JSON under --time (index and timestamp columns by their ISO texts, time_us as stored); the
errors of files without an offset and of mixed offsets; bounds with a zone."""

import datetime

import pandas as pd
import pytest

import dump_kwz
from jsonframes import tool_objects

ZONED = ["zone_east", "zone_west", "zone_utc", "zone_far_east", "zone_two"]
CLOCKS = {None: "logger", "offset": "offset", "utc": "utc"}


def iso(t, tz=None):
    """A frame's time as the JSON writes it: to the microsecond, Z under tz="utc", +HH:MM for an
    offset."""
    text = t.strftime("%Y-%m-%dT%H:%M:%S.%f")
    if t.tzinfo is None:
        return text
    if tz == "utc":
        assert t.utcoffset() == datetime.timedelta(0)
        return text + "Z"
    minutes = int(t.utcoffset().total_seconds()) // 60
    return text + ("-" if minutes < 0 else "+") + f"{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"


@pytest.mark.parametrize("tz", [None, "offset", "utc"])
@pytest.mark.parametrize("name", ZONED + ["zone_none", "zone_bad"])
def test_frames_equal_the_json_in_each_clock(tool, cases, name, tz):
    path = cases[name]
    records = [o for o in tool_objects(tool, path, "-d", f"--time={CLOCKS[tz]}") if o["type"] == "data"]
    alarms = [o for o in tool_objects(tool, path, "-a", f"--time={CLOCKS[tz]}") if o["type"] == "alarm"]
    if tz is not None and name in ("zone_none", "zone_bad"):
        with pytest.raises(ValueError, match="no time zone"):
            dump_kwz.read_file(path, tz=tz)
        return
    if tz == "offset" and name == "zone_two":
        with pytest.raises(ValueError, match=r"\+01:00 and -05:00.*tz=\"utc\""):
            dump_kwz.read_file(path, tz=tz)
        return
    frame = dump_kwz.read_file(path, tz=tz)
    assert [iso(t, tz) for t in frame.index] == [r["time"] for r in records]
    assert list(frame["time_us"]) == [r["time_us"] for r in records]
    assert [iso(t, tz) for t in frame["TS"]] == [r["values"]["TS"] for r in records]
    if tz is None:
        assert frame.index.tz is None
    elif tz == "utc":
        assert str(frame.index.tz) == "UTC"
    else:
        with dump_kwz.open(path) as f:
            assert frame.index.tz.utcoffset(None) == datetime.timedelta(minutes=f.timezone_minutes)
    assert frame["TS"].dtype == frame.index.dtype
    with dump_kwz.open(path, tz=tz) as f:
        table = f.alarms()
        assert [iso(t, tz) for t in table.index] == [a["time"] for a in alarms]
        summary = [o for o in tool_objects(tool, path, "--summary", f"--time={CLOCKS[tz]}") if o["tag"] == "DATA"]
        assert [iso(a["first_time"], tz) for a in f.areas if a["tag"] == "DATA"] == [s["first"] for s in summary]
        assert [iso(a["last_time"], tz) for a in f.areas if a["tag"] == "DATA"] == [s["last"] for s in summary]


def test_timezone_minutes(cases):
    expected = {"zone_east": 330, "zone_west": -90, "zone_utc": 0, "zone_far_east": 1439, "zone_none": None,
                "zone_bad": None, "zone_two": -300}
    for name, minutes in expected.items():
        with dump_kwz.open(cases[name]) as f:
            assert f.timezone_minutes == minutes, name


def test_zone_fills_in_only_a_missing_offset(tool, cases):
    frame = dump_kwz.read_file(cases["zone_none"], tz="utc", zone="+02:00")
    assert iso(frame.index[0], "utc") == "2026-12-01T06:00:00.000000Z"
    for zone in ("-05:00", datetime.timezone(datetime.timedelta(hours=-5)), datetime.timedelta(hours=-5), -300):
        frame = dump_kwz.read_file(cases["zone_east"], tz="utc", zone=zone)  # its own +05:30 holds
        assert iso(frame.index[0], "utc") == "2026-12-01T02:30:00.000000Z"
    frame = dump_kwz.read_file(cases["zone_bad"], tz="offset", zone="Z")
    assert iso(frame.index[0]) == "2026-12-01T08:00:00.000000+00:00"
    for bad in ("+5:30", "+24:00", 1440, datetime.timedelta(seconds=30)):
        with pytest.raises(ValueError):
            dump_kwz.read_file(cases["zone_none"], tz="utc", zone=bad)


def test_tz_names_its_three_values(cases):
    for bad in ("logger", "UTC", "local", 0, datetime.timezone.utc):
        with pytest.raises(ValueError, match=r"None .*'offset' .*'utc'"):
            dump_kwz.open(cases["zone_east"], tz=bad)
    with pytest.raises(ValueError, match="'offset'"):
        dump_kwz.read_data([cases["zone_east"]], tz="logger")


def test_many_files(cases):
    east, west, none = cases["zone_east"], cases["zone_west"], cases["zone_none"]
    utc = dump_kwz.read_data([east, west], tz="utc")
    assert str(utc.index.tz) == "UTC"
    assert list(utc["file"].cat.categories) == [dump_kwz._files.File(east, east).name,
                                                dump_kwz._files.File(west, west).name]
    with pytest.raises(ValueError) as raised:
        dump_kwz.read_data([east, west], tz="offset")
    message = str(raised.value)
    assert "+05:30" in message and "-01:30" in message and "tz=\"utc\"" in message
    assert dump_kwz._files.File(east, east).name in message and dump_kwz._files.File(west, west).name in message
    same = dump_kwz.read_data([east, east], tz="offset")
    assert same.index.tz.utcoffset(None) == datetime.timedelta(minutes=330)
    with pytest.raises(ValueError, match="no time zone"):
        dump_kwz.read_data([east, none], tz="utc")
    skipped = dump_kwz.read_data([east, none], tz="utc", errors="skip")
    assert len(skipped) == 3
    assert [p["message"] for p in skipped.attrs["problems"]] == ["No time zone"]
    filled = dump_kwz.read_data([east, none], tz="utc", zone="+01:00")
    assert len(filled) == 6


def test_bounds_with_a_zone(cases):
    path = cases["zone_east"]  # records at 08:00, 08:10 and then 07:59 in the logger's clock, +05:30
    at = datetime.datetime(2026, 12, 1, 2, 35, tzinfo=datetime.timezone.utc)  # 08:05 at +05:30
    for start in (at, pd.Timestamp(at), "2026-12-01T02:35Z", "2026-12-01T08:05+05:30", "2026-12-01 08:05"):
        frame = dump_kwz.read_file(path, start=start)
        assert [t.strftime("%H:%M") for t in frame.index] == ["08:10"], start
    # Under "utc" a bound without a zone is UTC, as the frame shows it.
    frame = dump_kwz.read_file(path, start="2026-12-01 02:35", tz="utc")
    assert [iso(t, "utc") for t in frame.index] == ["2026-12-01T02:40:00.000000Z"]
    frame = dump_kwz.read_file(path, end=pd.Timestamp("2026-12-01T02:35Z"), tz="offset")
    assert [t.strftime("%H:%M") for t in frame.index] == ["08:00", "07:59"]
    # A zoned bound and a file without an offset: nothing can be compared.
    with pytest.raises(ValueError, match="no time zone"):
        dump_kwz.read_file(cases["zone_none"], start="2026-12-01T02:35Z", tz="utc")
    hidden = dump_kwz.read_file(cases["zone_none"], start="2026-12-01T02:35Z")
    assert len(hidden) == 0
    assert [p["message"] for p in hidden.attrs["problems"]] == ["No time zone"]
    many = dump_kwz.read_data([cases["zone_east"], cases["zone_none"]], start="2026-12-01T02:35Z")
    assert len(many) == 1
    assert [p["message"] for p in many.attrs["problems"]] == ["No time zone"]


def test_dask_in_each_clock(cases):
    dd = pytest.importorskip("dask.dataframe")
    import dask
    import dump_kwz.dask  # noqa: F401
    paths = [cases["zone_east"], cases["zone_east"]]
    for tz in (None, "offset", "utc"):
        with dask.config.set(scheduler="synchronous"):
            got = dump_kwz.dask.read_data(paths, tz=tz).compute()
        want = dump_kwz.read_data(paths, tz=tz, status_columns="all")
        pd.testing.assert_frame_equal(got, want[got.columns], check_categorical=False)
    with pytest.raises(ValueError):
        dump_kwz.dask.read_data([cases["zone_east"], cases["zone_west"]], tz="offset")
    assert dd is not None


def test_follow_in_each_clock(cases):
    for tz in (None, "offset", "utc"):
        with dump_kwz.open(cases["zone_east"], tz=tz) as log:
            gen = log.follow(interval=0.005)
            first = next(gen)
            gen.close()
            pd.testing.assert_frame_equal(first, log.data().iloc[:len(first)])  # a step back is held
    with dump_kwz.open(cases["zone_two"], tz="utc") as log:
        with pytest.raises(ValueError, match="different offsets"):
            log.follow()
