"""The alarms of many files as one frame: read_alarms against each file's alarms() with the file
column, on one thread and several; damage, files that cannot be opened, strict, the window."""

import errno
import os

import numpy as np
import pandas as pd
import pytest

import dump_kwz

# Alarms of texts of every byte, damaged alarm areas, big areas, files without alarms, one twice.
FILES = ["sample", "jobs-and-alarms-\udce9", "sample_cut_in_alarms", "sample_bad_alarm_length", "big", "offsets",
         "one_record", "sample", "sample_unknown_tag"]


def per_file(paths, **options):
    """The route read_alarms replaces: each file's alarms() with its name first, concatenated;
    and their problems, each with its file."""
    frames, problems = [], []
    for p in paths:
        with dump_kwz.open(p) as f:
            frame = f.alarms(**options)
        problems += [{"file": os.fsdecode(p), **q} for q in frame.attrs["problems"]]
        frame.insert(0, "file", os.fsdecode(p))
        frames.append(frame)
    frame = pd.concat(frames)
    frame["file"] = pd.Categorical(frame["file"], categories=list(dict.fromkeys(map(os.fsdecode, paths))))
    return frame, problems


@pytest.mark.parametrize("options", [dict(), dict(places=True, prefixes=True),
                                     dict(start="2025-06-01T01:00:00", end="2026-12-01T09:00:00")])
def test_read_alarms_equals_each_files_alarms_with_the_file_column(cases, options):
    paths = [cases[n] for n in FILES]
    expected, problems = per_file(paths, **options)
    assert len(expected) > 1000 and expected["file"].nunique() > 3
    for jobs in (1, 8):
        frame = dump_kwz.read_alarms(paths, jobs=jobs, **options)
        pd.testing.assert_frame_equal(frame, expected)
        assert frame.attrs["problems"] == problems and frame.attrs["problems_dropped"] == 0
    assert any(p["file"] == os.fsdecode(cases["sample_bad_alarm_length"]) for p in problems)


def test_read_alarms_takes_a_pattern_and_skips_what_cannot_be_opened(cases, tmp_path):
    for n in ("sample", "one_record"):
        with open(cases[n], "rb") as f:
            (tmp_path / f"{n}.kwz").write_bytes(f.read())
    frame = dump_kwz.read_alarms(str(tmp_path / "*.kwz"))
    assert list(frame["file"].cat.categories) == [str(tmp_path / "one_record.kwz"), str(tmp_path / "sample.kwz")]
    assert frame["file"].value_counts(sort=False).tolist() == [1, 4]
    gone = str(tmp_path / "gone.kwz")
    with pytest.raises(FileNotFoundError) as raised:
        dump_kwz.read_alarms([cases["sample"], gone])
    assert raised.value.filename == gone
    frame = dump_kwz.read_alarms([gone, cases["sample"]], errors="skip")
    assert len(frame) == 4 and list(frame["file"].cat.categories) == [os.fsdecode(cases["sample"])]
    assert frame.attrs["problems"] == [{"file": gone, "message": "Cannot open file", "error": os.strerror(errno.ENOENT),
                                        "errno": errno.ENOENT}]


def test_read_alarms_strict_raises_the_first_files_problem(cases):
    paths = [cases["sample"], cases["sample_bad_alarm_length"], cases["sample_cut_in_alarms"]]
    with pytest.raises(dump_kwz.FormatError) as raised:
        dump_kwz.read_alarms(paths, strict=True)
    assert raised.value.path == cases["sample_bad_alarm_length"]
    with pytest.raises(dump_kwz.FormatError) as alone:
        dump_kwz.open(cases["sample_bad_alarm_length"], strict=True).alarms()
    assert raised.value.problem == alone.value.problem


def test_read_alarms_keeps_times_beyond_int64_exact(cases):
    frame = dump_kwz.read_alarms([cases["far_times"], cases["one_record"]])
    assert frame["time_us"].dtype == np.uint64
    assert frame["time_us"].tolist()[:2] == [2**63 - 1, 2**63]
    with dump_kwz.open(cases["far_times"]) as f:
        assert [p for p in frame.attrs["problems"]] == [{"file": os.fsdecode(cases["far_times"]), **p}
                                                        for p in f.alarms().attrs["problems"]]


def test_read_alarms_takes_the_loggers_clock(sample):
    pd.testing.assert_frame_equal(dump_kwz.read_alarms([sample], tz=None), dump_kwz.read_alarms([sample]))
    with pytest.raises(ValueError, match="tz='local'"):
        dump_kwz.read_alarms([sample], tz="local")


def in_clock(paths, tz, zone=None):
    frames = []
    for p in paths:
        with dump_kwz.open(p, tz=tz, zone=zone) as f:
            frame = f.alarms()
        frame.insert(0, "file", os.fsdecode(p))
        frames.append(frame)
    frame = pd.concat(frames)
    frame["file"] = pd.Categorical(frame["file"], categories=list(dict.fromkeys(map(os.fsdecode, paths))))
    return frame


@pytest.mark.parametrize("tz, names", [("utc", ["zone_east", "zone_west", "zone_two", "zone_utc"]),
                                       ("offset", ["zone_east", "zone_east"])])
def test_read_alarms_in_each_clock_as_each_files_alarms(cases, tz, names):
    import dump_kwz.dask
    paths = [cases[n] for n in names]
    expected = in_clock(paths, tz)
    assert len(expected) > 0 and str(expected.index.tz) != "None"
    frame = dump_kwz.read_alarms(paths, tz=tz)
    pd.testing.assert_frame_equal(frame, expected)
    lazy = dump_kwz.dask.read_alarms(paths, tz=tz)
    pd.testing.assert_frame_equal(lazy.compute(scheduler="sync"), expected)


def test_read_alarms_offsets_that_differ_or_are_missing(cases):
    with pytest.raises(ValueError, match=r"tz=\"utc\""):
        dump_kwz.read_alarms([cases["zone_east"], cases["zone_west"]], tz="offset")
    with pytest.raises(ValueError, match="no time zone"):
        dump_kwz.read_alarms([cases["zone_east"], cases["zone_none"]], tz="utc")
    skipped = dump_kwz.read_alarms([cases["zone_east"], cases["zone_none"]], tz="utc", errors="skip")
    pd.testing.assert_frame_equal(skipped, in_clock([cases["zone_east"]], "utc").assign(
        file=lambda f: pd.Categorical(f["file"], categories=[os.fsdecode(cases["zone_east"])])))
    assert [p["message"] for p in skipped.attrs["problems"]] == ["No time zone"]
    filled = dump_kwz.read_alarms([cases["zone_none"]], tz="utc", zone="+02:00")
    pd.testing.assert_frame_equal(filled, in_clock([cases["zone_none"]], "utc", zone="+02:00"))
