"""The Dask frame: a partition per file, computed on a cluster of two worker processes (started and
closed here, on localhost) to read_data's frame; its meta exact; the channels a selection names,
and a later projection, the only ones decoded; files and keys checked when the graph is made.

Without dask and distributed these tests skip, but where CI is set (in CI) they fail."""

import datetime
import math
import os

import numpy as np
import pandas as pd
import pytest

import dump_kwz


def need(module):
    try:
        return pytest.importorskip(module)
    except pytest.skip.Exception:
        if os.environ.get("CI"):
            pytest.fail(f"{module} is not installed; CI runs these tests")
        raise


dd = need("dask.dataframe")
distributed = need("distributed")
import dump_kwz.dask  # noqa: E402  (after the check for dask)

FILES = ["sample", "sample_bad_record_prefix", "offsets", "floats", "statuses", "sample_cut_in_data", "clock",
         "faults and keys"]


@pytest.fixture(scope="module")
def client():
    """Two worker processes of one thread each; they import dump_kwz through the PYTHONPATH they
    inherit."""
    assert "PYTHONPATH" in os.environ
    cluster = distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                                       host="127.0.0.1")
    try:
        with distributed.Client(cluster) as c:
            yield c
    finally:
        cluster.close()


def assert_same_statuses(frame, other):
    """The status and problem columns of both frames hold the same values; they are taken out.
    Their categories are those each frame met, in its order: Dask joins those of the partitions
    in the order of the partitions, read_data sorts them. Compared by their codes, which pandas
    does slowly."""
    for column in [c for c in frame.columns if str(frame[c].dtype) == "category" and c != "file"]:
        have, want = frame.pop(column).array, other.pop(column).array
        assert set(have.categories) == set(want.categories), column
        recoded = have.set_categories(want.categories)
        assert np.array_equal(recoded.codes, want.codes), column


def dtypes(frame):
    """The dtypes, a categorical's without its categories but for the file column's."""
    return {c: "category" if str(d) == "category" and c != "file" else d for c, d in frame.dtypes.items()}


def untyped_keys(paths):
    """The keys whose channel tables name no kind of value (the type in the datapoint prefix), or
    different ones."""
    kinds = {}
    for p in paths:
        with dump_kwz.open(p) as f:
            for c in f.channels:
                kind = (c["prefix"] >> 4) & 0xF
                kinds.setdefault(c["key"], set()).add(kind if 1 <= kind <= 5 else None)
    return {k for k, named in kinds.items() if len(named) > 1 or None in named}


def plain(column):
    """Python values, every kind of missing as None, a NaN as its sign (NaN equals no NaN)."""
    def value(v):
        if v is None or v is pd.NA or v is pd.NaT:
            return None
        if isinstance(v, float) and math.isnan(v):
            return ("NaN", math.copysign(1.0, v))
        return v
    return [value(v) for v in column.astype(object).tolist()]


def beyond_the_dtype(v):
    try:
        (pd.Timestamp if isinstance(v, datetime.datetime) else pd.Timedelta)(v)
    except (OverflowError, ValueError):
        return True
    return False


def same_values(python_values, typed):
    """A column of Python values against one of a dtype: the same values, but where the dtype
    cannot hold a time (NaT there)."""
    for have, want in zip(plain(python_values), plain(typed), strict=True):
        if have != want and not (want is None and isinstance(have, (datetime.datetime, datetime.timedelta))
                                 and beyond_the_dtype(have)):
            return False
    return True


@pytest.mark.parametrize("selection", [dict(), dict(columns=["CH1", "F", "I", "type3"], start="2000-01-01",
                                                     end="2026-12-01T08:35:00")])
def test_the_computed_frame_equals_read_data(client, cases, selection):
    paths = [cases[name] for name in FILES]
    frame = dump_kwz.dask.read_data(paths, **selection)
    assert frame.npartitions == len(paths)
    expected = dump_kwz.read_data(paths, status_columns="all", **selection)
    assert list(frame.columns) == list(expected.columns)
    # The meta's dtypes are those of the data, but for keys whose tables name no kind of value or
    # several: Python values, read_data's dtype of the values it found.
    loose = {k for k in untyped_keys(paths) if k in expected}
    assert {c for c, d in dtypes(frame).items() if d != dtypes(expected)[c]} == {k for k in loose
                                                                               if expected[k].dtype != object}
    assert all(frame.dtypes[k] == object for k in loose)
    assert frame.dtypes["file"] == expected.dtypes["file"]
    computed = client.compute(frame).result()
    assert list(computed["file"].cat.categories) == list(expected["file"].cat.categories)
    assert dtypes(computed) == dtypes(frame), "every partition as the meta"
    for k in loose:  # in the rows of the files that have the key (the others hold nothing)
        rows = computed["file"].isin([os.fsdecode(p) for p in paths if k in dump_kwz.open(p).channel_keys]).to_numpy()
        assert same_values(computed.pop(k)[rows], expected.pop(k)[rows]), k
    assert_same_statuses(computed, expected)
    pd.testing.assert_frame_equal(computed, expected)
    # Each partition is one file's rows.
    sizes = client.compute(frame.map_partitions(len)).result().tolist()
    assert sizes == expected["file"].value_counts(sort=False).tolist()


def test_the_meta_is_that_of_one_files_data_with_every_status_column(sample):
    frame = dump_kwz.dask.read_data([sample])
    with dump_kwz.open(sample) as f:
        meta = f.data_meta(status_columns="all")
    assert list(frame.columns) == ["file"] + list(meta.columns)
    assert all(frame.dtypes[c] == meta.dtypes[c] or str(meta.dtypes[c]) == "category" for c in meta.columns)
    assert frame.index.name == "time" and frame.index.dtype == meta.index.dtype


def test_only_the_channels_kept_are_decoded(cases, monkeypatch):
    """Columns asked for, and a later projection of the Dask frame, reach the native read."""
    dask = pytest.importorskip("dask")
    asked = []
    native = dump_kwz._core.read_files

    def spy(names, **keywords):
        if not keywords.get("headers_only"):
            asked.append(keywords["channels"])
        return native(names, **keywords)

    monkeypatch.setattr(dump_kwz._core, "read_files", spy)
    paths = [cases["sample"], cases["big"]]
    with dask.config.set(scheduler="synchronous"):
        frame = dump_kwz.dask.read_data(paths, ["CH3", "F", "CH1"])
        whole = frame.compute()
        assert asked == [[b"CH3", b"F", b"CH1"]] * 2
        del asked[:]
        part = frame[["file", "CH1", "F_status"]].compute()
        assert sorted(asked[0]) == [b"CH1", b"F"]
        pd.testing.assert_frame_equal(part, whole[["file", "CH1", "F_status"]])
        del asked[:]
        assert len(frame[["time_us"]].compute()) == len(whole)
        assert asked[0] == [b"\0"]


def test_files_and_keys_are_checked_when_the_graph_is_made(cases, tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        dump_kwz.dask.read_data([cases["sample"], tmp_path / "missing.kwz"])
    assert raised.value.filename == tmp_path / "missing.kwz"
    with pytest.raises(FileNotFoundError):
        dump_kwz.dask.read_data(str(tmp_path / "*.kwz"))
    with pytest.raises(KeyError, match="NOPE"):
        dump_kwz.dask.read_data([cases["sample"], cases["big"]], ["NOPE"])


@pytest.mark.parametrize("names, key, typed", [(["floats", "clock"], "#3", "#0"),
                                              (["durations", "duration_texts"], "K", "F")])
def test_kinds_that_differ_between_the_files_tables_are_python_values(cases, names, key, typed):
    # floats, clock: #3 floats in one file, integers in the other. durations, duration_texts: K
    # durations in one, texts that read as durations in the other.
    dask = pytest.importorskip("dask")
    paths = [cases[name] for name in names]
    frame = dump_kwz.dask.read_data(paths, [key, typed])
    assert frame.dtypes[key] == np.dtype(object) and str(frame.dtypes[typed]) == "Float32"
    with dask.config.set(scheduler="synchronous"):
        computed = frame.compute()
    expected = dump_kwz.read_data(paths)[key]
    pd.testing.assert_series_equal(computed[key], expected)
    assert [type(v) for v in computed[key]] == [type(v) for v in expected]


def test_a_partition_whose_values_do_not_fit_the_meta_says_so(cases):
    # mixed_kinds: M's table names floats, its records hold texts and integers as well.
    dask = pytest.importorskip("dask")
    frame = dump_kwz.dask.read_data([cases["mixed_kinds"]], ["M"])
    assert str(frame.dtypes["M"]) == "Float32"
    with dask.config.set(scheduler="synchronous"):
        with pytest.raises(ValueError, match="mixed_kinds.kwz: column 'M' holds object"):
            frame.compute()


def test_plain_partitions_equal_read_datas_plain_frame(client, cases):
    paths = [cases[name] for name in ["sample", "sample_bad_record_prefix", "sample_cut_in_data", "labels"]]
    frame = dump_kwz.dask.read_data(paths, nullable=False, labels="name")
    expected = dump_kwz.read_data(paths, status_columns="all", nullable=False, labels="name")
    assert dtypes(frame) == dtypes(expected)
    assert frame.dtypes["Temp (degC)"] == np.float32 and frame.dtypes["Pulses"] == np.float64
    computed = client.compute(frame).result()
    assert dtypes(computed) == dtypes(frame), "every partition as the meta"
    assert_same_statuses(computed, expected)
    pd.testing.assert_frame_equal(computed, expected)
    # A projection by label decodes that channel.
    projected = client.compute(frame[["file", "Temp (degC)_"]]).result()
    pd.testing.assert_series_equal(projected["Temp (degC)_"], expected["Temp (degC)_"])
    assert frame.dtypes["Temp (degC)"] == np.float32 and projected["Temp (degC)_"].notna().sum() == 7


def test_the_alarms_on_the_cluster_equal_read_alarms(client, cases):
    paths = [cases[name] for name in ["sample", "big", "sample_bad_alarm_length", "offsets", "one_record", "sample"]]
    for options in (dict(), dict(places=True, prefixes=True, start="2025-06-01T02:00:00")):
        frame = dump_kwz.dask.read_alarms(paths, **options)
        assert frame.npartitions == len(paths)
        expected = dump_kwz.read_alarms(paths, **options)
        assert dict(frame.dtypes) == dict(expected.dtypes)
        computed = client.compute(frame).result()
        pd.testing.assert_frame_equal(computed, expected)
    with pytest.raises(FileNotFoundError):
        dump_kwz.dask.read_alarms([cases["sample"], os.path.join(os.path.dirname(cases["sample"]), "gone.kwz")])
