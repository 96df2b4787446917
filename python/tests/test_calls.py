"""The calls on the sample: what open() reads, the frames' dtypes and statuses, the alarms, the
meta frame, the window's forms; and the wrong calls, each with the error that names it."""

import datetime
import errno
import os

import numpy as np
import pandas as pd
import pytest

import dump_kwz


def test_open_reads_the_headers_and_the_ends_of_each_area(sample):
    with dump_kwz.open(sample) as f:
        assert f.job["job"] == "PUMP-STATION-7" and f.job["timezone_minutes"] == 60
        assert f.channel_keys == ["CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8", "CH9"]
        assert f.channels[0] == {"index": 0, "key": "CH1", "identifier": "CH1", "name": "Temp", "units": "degC",
                                 "format": "F2", "prefix": 1041, "header": 0}
        assert f.channels[-1]["header"] == 1
        assert [(a["tag"], a["records"]) for a in f.areas] == [("DATA", 6), ("ALRM", 4), ("DATA", 3)]
        assert f.areas[0]["first_time"] == pd.Timestamp("2026-12-01 08:00:00.000250")
        assert f.areas[0]["last_time_us"] == 1196499000000250
        assert f.problems == []
        assert not f.closed
    assert f.closed
    with pytest.raises(ValueError, match="closed"):
        f.data()


def test_data_of_the_sample(sample):
    with dump_kwz.open(sample) as f:
        frame = f.data()
        meta = f.data_meta(status_columns="auto")
    assert frame.index.name == "time" and frame.index.dtype == "datetime64[ns]"
    dtypes = {k: str(v) for k, v in frame.dtypes.items()}
    assert dtypes == {"time_us": "int64", "CH1": "Float32", "CH2": "Float32", "CH3": "Float32", "CH4": "Int64",
                      "CH5": "string", "CH6": "datetime64[ns]", "CH7": "timedelta64[ns]", "CH8": "Float32",
                      "CH9": "Int64", "CH2_status": "category", "CH3_status": "category", "CH4_status": "category"}
    assert {k: str(v) for k, v in meta.dtypes.items()} == {k: v for k, v in dtypes.items() if "status" not in k}
    assert frame["CH1"].tolist()[:3] == [21.5, 21.75, 22.0]
    # A status leaves the value missing and says which; the second table's rows lack CH1..CH7.
    assert frame["CH2"].isna().tolist() == [False, False, True, False, False, False, True, True, True]
    assert frame["CH2_status"].tolist()[2] == "Overrange"
    assert frame["CH3_status"].tolist()[4] == "NotYetSet"
    assert frame["CH4_status"].tolist()[5] == "?efbeadde"
    assert frame["CH5"].tolist()[4] == "RUN\tLOW"
    assert frame["CH6"].iloc[0] == pd.Timestamp("2026-11-14 09:30:00")
    assert frame["CH7"].iloc[0] == pd.Timedelta(seconds=4442400, microseconds=50)
    assert frame["CH9"].tolist()[-3:] == [1480, 1481, 1482]


def test_a_stored_nan_is_a_value_and_a_status_is_missing(cases):
    with dump_kwz.open(cases["floats"]) as f:
        values = f.data()["#0"]
    nan = np.isnan(values.to_numpy(dtype="float32", na_value=np.float32(0)))
    assert nan.any() and not values.isna().any()
    with dump_kwz.open(cases["statuses"]) as f:
        frame = f.data()
    assert frame["type1"].isna().sum() == 15 and frame["type1_status"].notna().sum() == 15


def test_values_of_several_kinds_keep_their_own(cases):
    """A column of several kinds holds each value as its datapoint has it: a text that reads as a
    date or a duration stays a text, a NaN a float, a timestamp from the year 3001 on (no date) is
    missing and one just before it a datetime."""
    frame = dump_kwz.read_file(cases["lookalikes"])
    kinds = {key: [type(v).__name__ for v in frame[key].tolist()] for key in ("TS", "DUR", "NAN_DUR", "NAN_TS", "EDGE")}
    assert kinds == {
        "TS": ["datetime", "str", "str", "NoneType", "str", "datetime"],
        "DUR": ["timedelta", "str", "str", "str", "timedelta", "str"],
        "NAN_DUR": ["float", "timedelta", "NoneType", "float", "timedelta", "str"],
        "NAN_TS": ["float", "datetime", "NoneType", "float", "datetime", "str"],
        "EDGE": ["datetime", "NoneType", "int", "NoneType", "datetime", "NoneType"],
    }
    assert all(frame[key].dtype == object for key in kinds)
    assert frame["TS"].tolist()[1] == "2021-05-05" and frame["DUR"].tolist()[1] == "1 day"
    assert frame["EDGE"].tolist()[0] == datetime.datetime(3001, 1, 1, 20, 59, 59, 999999)
    assert frame["NAN_DUR_status"].tolist()[2] == "Overrange"


def test_an_area_of_one_record_has_its_first_and_last_time(cases):
    with dump_kwz.open(cases["one_record"]) as f:
        data_us = f.data()["time_us"].tolist()
        alarm_us = f.alarms()["time_us"].tolist()
        ends = [(a["tag"], a["records"], a["first_time_us"], a["last_time_us"], a["first_time"], a["last_time"])
                for a in f.areas]
    assert len(data_us) == 1 and len(alarm_us) == 1
    assert ends == [("DATA", 1, data_us[0], data_us[0], pd.Timestamp("2026-06-01 09:30:00.000005"),
                     pd.Timestamp("2026-06-01 09:30:00.000005")),
                    ("ALRM", 1, alarm_us[0], alarm_us[0], pd.Timestamp("2026-06-01 09:31"),
                     pd.Timestamp("2026-06-01 09:31"))]


def test_alarms_of_the_sample(sample):
    with dump_kwz.open(sample) as f:
        alarms = f.alarms(end="2026-12-01T08:50:00", places=True)
    assert alarms.index.tolist() == [pd.Timestamp("2026-12-01 08:10"), pd.Timestamp("2026-12-01 08:20")]
    assert alarms["text"].tolist() == ["Door\ropen", "Door closed"]
    assert alarms["transition"].tolist() == [1, 0] and alarms["slot"].tolist() == [2, 3]
    assert str(alarms["text"].dtype) == "string"


@pytest.mark.parametrize("start, end", [
    ("2026-12-01T08:10:00.000250", "2026-12-01T08:40:00.000250"),
    ("2026/12/01 08:10:00.000250", "2026-12-01 08:40:00.00025"),
    (datetime.datetime(2026, 12, 1, 8, 10, 0, 250), datetime.datetime(2026, 12, 1, 8, 40, 0, 250)),
    (np.datetime64("2026-12-01T08:10:00.000250"), np.datetime64("2026-12-01T08:40:00.000250")),
    # Between two microseconds a bound lets the later one in.
    (np.datetime64("2026-12-01T08:10:00.000249001", "ns"), np.datetime64("2026-12-01T08:40:00.000249999", "ns")),
    (pd.Timestamp("2026-12-01 08:10:00.000250"), pd.Timestamp("2026-12-01 08:40:00.000250")),
    (1196496600000250, 1196498400000250),
])
def test_every_form_of_a_time_gives_the_same_window(sample, start, end):
    with dump_kwz.open(sample) as f:
        frame = f.data(["CH1"], start, end)
    assert frame["time_us"].tolist() == [1196496600000250, 1196497200000250, 1196497800000250]


@pytest.mark.parametrize("start, end", [
    (np.datetime64("2026-12-01T08:10:00.000250001", "ns"), np.datetime64("2026-12-01T08:40:00.000250001", "ns")),
    (pd.Timestamp("2026-12-01 08:10:00.000250999"), pd.Timestamp("2026-12-01 08:40:00.000250500")),
])
def test_a_bound_just_after_a_record_leaves_it_out_at_the_start_and_takes_it_at_the_end(sample, start, end):
    """A bound between two microseconds rounds up to the later one."""
    with dump_kwz.open(sample) as f:
        frame = f.data(["CH1"], start, end)
    assert frame["time_us"].tolist() == [1196497200000250, 1196497800000250, 1196498400000250]


def test_open_bounds_and_dates_alone(sample):
    with dump_kwz.open(sample) as f:
        assert len(f.data(start="2026-12-01")) == 9
        assert len(f.data(end=datetime.date(2026, 12, 1))) == 0
        assert len(f.data(start=datetime.datetime(1970, 1, 1))) == 9
        assert len(f.data(start="2026-12-01T08:00:01")) == 7


@pytest.mark.parametrize("call, error, words", [
    (lambda f: f.data(["CH1", "NOPE"]), KeyError, r"'NOPE'.*channels: CH1, CH2"),
    (lambda f: f.data([]), ValueError, "names no channel"),
    (lambda f: f.data([1]), TypeError, "a channel key is a str"),
    (lambda f: f.data(start="2026-12-01T09:00:00", end="2026-12-01T08:00:00"), ValueError, "not before"),
    (lambda f: f.data(start="2026-12-01", end="2026-12-01"), ValueError, "not before"),
    (lambda f: f.data(start="yesterday"), ValueError, "'yesterday'.*does not parse"),
    (lambda f: f.data(end="2026-02-30"), ValueError, "'2026-02-30'.*does not parse"),
    (lambda f: f.data(start="2026-12-01T08:00+24:00"), ValueError, "does not parse"),
    (lambda f: f.data(start=pd.NaT), ValueError, "NaT"),
    (lambda f: f.data(start=1.5), TypeError, "a time is"),
    (lambda f: f.data(status_columns="some"), ValueError, "'auto' or 'all'"),
    (lambda f: f.data(jobs=0), ValueError, "jobs=0"),
    (lambda f: f.iter_data(0), ValueError, "chunk_records=0"),
    (lambda f: f.iter_data(-5), ValueError, "chunk_records=-5"),
    (lambda f: f.iter_data(2.5), ValueError, "chunk_records=2.5"),
    (lambda f: f.iter_data(10, jobs=99), ValueError, "jobs=99"),
    (lambda f: f.alarms(start="2026-12-01T08:00:00", end="2026-11-30"), ValueError, "not before"),
])
def test_wrong_calls_name_the_wrong_value(sample, call, error, words):
    with dump_kwz.open(sample) as f:
        with pytest.raises(error, match=words):
            call(f)


def test_files_that_cannot_be_opened(tmp_path):
    missing = tmp_path / "missing.kwz"
    with pytest.raises(FileNotFoundError) as e:
        dump_kwz.open(missing)
    assert e.value.errno == errno.ENOENT and e.value.filename == missing
    with pytest.raises(IsADirectoryError):
        dump_kwz.open(tmp_path)
    with pytest.raises(ValueError, match="jobs=65"):
        dump_kwz.open(missing, jobs=65)
    if os.geteuid() != 0:
        locked = tmp_path / "locked.kwz"
        locked.write_bytes(b"")
        locked.chmod(0)
        with pytest.raises(PermissionError) as e:
            dump_kwz.open(locked)
        assert e.value.errno == errno.EACCES


def test_read_file_and_parse_time(sample):
    frame = dump_kwz.read_file(sample, ["CH9"], start="2026-12-01T08:00:01")
    assert list(frame.columns) == ["time_us", "CH9"]
    assert frame["CH9"].tolist() == [pd.NA] * 5 + [1481, 1482]
    assert dump_kwz.parse_time("1989-01-01T00:00:00.000001") == 1
    with pytest.raises(ValueError, match="does not parse"):
        dump_kwz.parse_time("1988-12-31")
