"""Frames as pandas users take them apart: nullable=False (plain numpy columns, their dtypes fixed
by the kinds, a missing value NaN, None or NaT), attrs["channels"] (what each value column is) and
labels="name" (columns named as the text's heading names them, distinct)."""

import math
import os

import numpy as np
import pandas as pd
import pytest

import dump_kwz

# Files of every kind of value, statuses, faults, keys some tables lack, several tables.
FILES = ["sample", "sample_bad_datapoint_prefix", "sample_cut_in_data", "offsets", "clock", "mixed_kinds", "floats",
         "integers", "statuses", "texts", "times", "lookalikes", "reconfigured", "faults and keys", "labels",
         "far_times"]
PLAIN = {"Float32": np.dtype("float32"), "Int64": np.dtype("float64"), "string": np.dtype("object")}


def plain_dtype(nullable):
    """The dtype nullable=False gives for a value column of `nullable`'s dtype."""
    return PLAIN.get(str(nullable), nullable)


def missing(v):
    return v is None or v is pd.NA or v is pd.NaT or (isinstance(v, float) and math.isnan(v))


def assert_plain_equals_nullable(plain, nullable, keys):
    """Every value of the plain frame equals the nullable one's; where that has <NA>, the plain
    one has NaN (None for texts, NaT for times); a stored NaN stays a NaN. The other columns equal."""
    assert list(plain.columns) == list(nullable.columns)
    for k in keys:
        want_dtype = plain_dtype(nullable[k].dtype)
        assert plain[k].dtype == want_dtype, k
        values = plain[k].to_numpy()
        if want_dtype == object:
            for have, want in zip(values.tolist(), nullable[k].astype(object).tolist(), strict=True):
                if want is pd.NA:
                    assert have is None, k
                elif isinstance(want, float) and math.isnan(want):
                    assert isinstance(have, float) and math.isnan(have), k
                else:
                    assert have == want and type(have) is type(want), k
        elif want_dtype.kind == "f":
            gaps = nullable[k].isna().to_numpy()
            stored = nullable[k].to_numpy(dtype=want_dtype, na_value=np.nan)
            assert np.array_equal(values, stored, equal_nan=True), k
            assert np.isnan(values[gaps]).all(), k
            if want_dtype == np.float32:  # the stored NaN's bits kept
                kept = ~gaps
                assert np.array_equal(values[kept].view(np.uint32), nullable[k].array._data[kept].view(np.uint32)), k
        else:
            assert np.array_equal(values, nullable[k].to_numpy(), equal_nan=True), k
    others = [c for c in nullable.columns if c not in keys]
    pd.testing.assert_frame_equal(plain[others], nullable[others])
    pd.testing.assert_index_equal(plain.index, nullable.index)


@pytest.mark.parametrize("name", FILES)
def test_plain_frames_hold_the_nullable_frames_values(cases, name):
    with dump_kwz.open(cases[name]) as f:
        for options in (dict(), dict(raw_times=True, places=True, status_columns="all")):
            nullable = f.data(**options)
            plain = f.data(nullable=False, **options)
            assert_plain_equals_nullable(plain, nullable, f.channel_keys)
            # No larger than the nullable frame (its masks gone; integers as float64 in place of
            # int64 and a mask).
            assert plain.memory_usage(deep=True).sum() <= nullable.memory_usage(deep=True).sum()
            assert plain.attrs["channels"] == nullable.attrs["channels"]


@pytest.mark.parametrize("name", ["sample", "big", "offsets", "times", "labels"])
def test_plain_chunks_and_files_share_one_schema(cases, name):
    """With status_columns="all", every chunk has the dtypes of data_meta(nullable=False): the
    schema does not depend on which rows a chunk holds (integers are float64 with or without a gap).
    time_us alone follows the times (uint64 in a chunk that reaches 2^63)."""
    with dump_kwz.open(cases[name]) as f:
        meta = f.data_meta(nullable=False)
        whole = f.data(nullable=False, status_columns="all")
        chunks = list(f.iter_data(7 if name != "big" else 4096, nullable=False, status_columns="all"))
    assert len(chunks) > 1
    plain_kinds = {"float32", "float64", "object"}
    for k in meta.columns:
        if str(meta[k].dtype) != "category" and k != "time_us":
            assert str(meta[k].dtype) in plain_kinds or meta[k].dtype.kind in "mM", k
    fixed = [c for c in meta.columns if str(meta[c].dtype) != "category" and c != "time_us"]
    assert all(list(chunk.columns) == list(meta.columns) for chunk in chunks)
    for chunk in chunks:
        assert chunk.dtypes[fixed].equals(meta.dtypes[fixed])
    together = pd.concat(chunks)
    stored = np.concatenate([chunk["time_us"].to_numpy().astype(np.uint64) for chunk in chunks])
    assert np.array_equal(stored, whole["time_us"].to_numpy().astype(np.uint64))
    for c in whole.columns.drop("time_us"):
        if str(whole[c].dtype) == "category":  # categories differ from chunk to chunk
            assert together[c].astype(object).equals(whole[c].astype(object)), c
        else:
            pd.testing.assert_series_equal(together[c], whole[c])


def test_integers_are_float64_even_without_a_gap(cases):
    with dump_kwz.open(cases["integers"]) as f:
        nullable = f.data()
        plain = f.data(nullable=False)
    assert not nullable[f.channel_keys].isna().any().any()
    assert (plain[f.channel_keys].dtypes == np.float64).all()
    # Exact up to 2^53: every int32 value comes back.
    for k in f.channel_keys:
        assert (plain[k].to_numpy().astype(np.int64) == nullable[k].to_numpy(dtype=np.int64)).all()


def test_a_stored_nan_and_a_status_look_alike_but_the_status_column_tells(cases):
    with dump_kwz.open(cases["labels"]) as f:
        plain = f.data(nullable=False)
        nullable = f.data()
    # A: a NaN stored in the third record; B: Overrange in the fourth.
    assert math.isnan(plain["A"].iloc[2]) and math.isnan(plain["B"].iloc[3])
    assert not nullable["A"].array._mask[2] and nullable["B"].array._mask[3]
    assert "A_status" not in plain and plain["B_status"].iloc[3] == "Overrange"
    assert plain["C"].iloc[1] != plain["C"].iloc[1] and plain["C_status"].iloc[1] == "Discontinuity"
    assert plain["E"].iloc[5] is None and plain["E"].iloc[4] == "" and plain["E_status"].iloc[5] == "Overrange"
    # numpy takes the columns as they are.
    spectrum = np.fft.rfft(plain["D"].to_numpy()[:6])
    assert spectrum.dtype == np.complex128 and spectrum[0].real == pytest.approx(sum(0.125 * i for i in range(6)))
    assert plain["A"].to_numpy().dtype == np.float32
    with pytest.raises(TypeError):  # what nullable=False is for
        np.fft.rfft(nullable["B"].to_numpy())


def test_read_data_plain_equals_the_files_plain_frames(cases):
    names = ["sample", "sample_bad_datapoint_prefix", "sample", "sample_cut_in_data"]
    paths = [cases[n] for n in names]
    frame = dump_kwz.read_data(paths, nullable=False, status_columns="all", jobs=4)
    parts = []
    for p in paths:
        part = dump_kwz.read_file(p, nullable=False, status_columns="all")
        part.insert(0, "file", os.fsdecode(p))
        parts.append(part)
    expected = pd.concat(parts)
    expected["file"] = pd.Categorical(expected["file"], categories=list(dict.fromkeys(map(os.fsdecode, paths))))
    for c in frame.columns:
        if str(frame[c].dtype) == "category" and c != "file":
            assert frame[c].astype(object).equals(expected[c].astype(object)), c
        else:
            pd.testing.assert_series_equal(frame[c], expected[c])
    nullable = dump_kwz.read_data(paths, status_columns="all", jobs=4)
    assert_plain_equals_nullable(frame, nullable, [k for k in nullable.attrs["channels"]])


def test_channels_describe_each_value_column(cases):
    with dump_kwz.open(cases["labels"]) as f:
        frame = f.data()
        chunks = list(f.iter_data(2))
        meta = f.data_meta()
        chosen = f.data(["D", "A"])
    channels = frame.attrs["channels"]
    assert list(channels) == ["A", "B", "C", "D", "E"]
    assert channels["A"] == {"key": "A", "identifier": "A", "name": "Temp", "units": "degC", "format": "F2",
                             "kind": "real", "differs": [{"header": 1, "units": "degF", "format": ""}]}
    assert channels["C"] == {"key": "C", "identifier": "C", "name": "time_us", "units": "", "format": "",
                             "kind": "integer"}
    assert channels["D"]["name"] == "Level 2" and channels["E"]["kind"] == "text"
    # As .channels has them (the first table's).
    first = {c["key"]: c for c in reversed(f.channels)}
    for k, d in channels.items():
        assert {m: d[m] for m in ("identifier", "name", "units", "format")} == {
            m: first[k][m] for m in ("identifier", "name", "units", "format")}
    assert all(c.attrs["channels"] == channels for c in chunks) and len(chunks) == 4
    assert meta.attrs["channels"] == channels
    assert list(chosen.attrs["channels"]) == ["D", "A"]
    with dump_kwz.open(cases["reconfigured"]) as f:
        assert f.data().attrs["channels"]["K"]["differs"] == [{"header": 1, "kind": "timestamp"}]


def test_channels_of_many_files_are_the_first_files_with_a_note_where_others_differ(cases):
    paths = [cases["labels_other"], cases["labels"], cases["sample"], cases["labels_other"]]
    frame = dump_kwz.read_data(paths)
    channels = frame.attrs["channels"]
    assert list(channels) == ["A", "B", "C", "D", "E"] + [f"CH{i}" for i in range(1, 10)]
    assert channels["A"] == {"key": "A", "identifier": "A", "name": "Temp", "units": "K", "format": "", "kind": "real",
                             "differs": [{"file": os.fsdecode(cases["labels"]), "units": "degC", "format": "F2"}]}
    assert "differs" not in channels["B"] and channels["CH1"]["units"] == "degC"
    # A file's own tables that disagree are noted with their file.
    alone = dump_kwz.read_data([cases["labels"]]).attrs["channels"]["A"]
    assert alone["differs"] == [{"file": os.fsdecode(cases["labels"]), "header": 1, "units": "degF", "format": ""}]


LABELED = ["time_us_", "Temp (degC)", "Temp (degC)_", "time_us", "Level 2 (m)", "State"]


def test_labels_name_the_columns_as_the_heading_does_and_never_collide(cases, tool):
    import subprocess
    heading = subprocess.run([tool, "-n", "-d", cases["labels"]], capture_output=True, check=True).stdout
    first = heading.decode("latin-1").split("\n")[1]
    assert first == '"Timestamp","Temp (degC)","Temp (degC)","time_us","Level 2 (m)","State"'
    with dump_kwz.open(cases["labels"]) as f:
        keyed = f.data(places=True)
        named = f.data(labels="name", places=True)
        plain = f.data(labels="name", nullable=False)
    # The labels of equal names made distinct in order; time_us, a further column, gives way.
    assert list(named.columns) == LABELED[:1] + ["slot", "at"] + LABELED[1:] + ["B_status", "C_status", "E_status"]
    assert len(set(named.columns)) == len(named.columns)
    assert (named.to_numpy(dtype=object, na_value=None) == keyed.to_numpy(dtype=object, na_value=None)).all()
    assert list(named.attrs["channels"]) == LABELED[1:]
    assert named.attrs["channels"]["Temp (degC)_"]["key"] == "B"
    assert list(plain.columns)[:6] == LABELED and plain["Temp (degC)"].dtype == np.float32
    many = dump_kwz.read_data([cases["labels"], cases["sample"]], ["A", "CH1", "CH4"], labels="name")
    assert list(many.columns)[:5] == ["file", "time_us", "Temp (degC)", "Temp (degC)_", "Pulses"]
    assert many.attrs["channels"]["Temp (degC)_"]["key"] == "CH1"


def test_the_samples_labels_are_its_heading(tool, sample):
    import csv
    import subprocess
    text = subprocess.run([tool, "-n", "-d", sample], capture_output=True, check=True).stdout.decode("latin-1")
    # A heading per channel table (the sample has two), each "Timestamp" then its labels.
    headings = [next(csv.reader([line])) for line in text.split("\n") if line.startswith('"Timestamp"')]
    labels = [label for heading in headings for label in heading[1:]]
    assert len(headings) == 2 and len(set(labels)) == len(labels)
    with dump_kwz.open(sample) as f:
        frame = f.data(labels="name")
    assert list(frame.attrs["channels"]) == labels
    assert list(frame.columns)[1:1 + len(labels)] == labels


def test_wrong_frame_options_name_the_value(sample):
    with dump_kwz.open(sample) as f:
        with pytest.raises(ValueError, match="labels='units'"):
            f.data(labels="units")
        with pytest.raises(TypeError, match="nullable=0"):
            f.data(nullable=0)
        with pytest.raises(ValueError, match="labels="):
            f.iter_data(labels=None)
    with pytest.raises(ValueError, match="labels="):
        dump_kwz.read_data([sample], labels="Name")


def test_follow_frames_take_the_same_options(sample):
    with dump_kwz.open(sample) as f:
        followed = f.follow(nullable=False, labels="name", interval=0.01)
        try:
            first = next(followed)
        finally:
            followed.close()
        whole = f.data(nullable=False, labels="name")
    pd.testing.assert_frame_equal(first, whole.iloc[:len(first)])
    assert first.attrs["channels"] == whole.attrs["channels"]
