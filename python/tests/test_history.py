"""A logger's history: read_history equal to `dump_kwz --history --json`, coverage to
`--coverage --json`, on the archive of the simulated logger of every event (simulate_archive
--eventful); the Dask frame, a partition per logger, on a LocalCluster, equal to read_history."""

import json
import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import dump_kwz


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    simulate = os.environ.get("DUMP_KWZ_SIMULATE")
    if not simulate:
        pytest.skip("DUMP_KWZ_SIMULATE is not set (the tests run through ctest)")
    folder = tmp_path_factory.mktemp("archive")
    subprocess.run([simulate, "--eventful", str(folder)], check=True, stdout=subprocess.DEVNULL)
    return sorted(str(folder / n) for n in os.listdir(folder))


def tool_lines(tool, *arguments):
    run = subprocess.run([tool, *arguments], check=True, capture_output=True)
    return [json.loads(line) for line in run.stdout.decode().splitlines()]


@pytest.mark.parametrize("jobs", [1, 8])
def test_history_equals_the_tools(tool, archive, jobs):
    frame = dump_kwz.read_history(archive, jobs=jobs)
    rows = [o for o in tool_lines(tool, "--history", "--json", "-d", *archive) if o["type"] == "data"]
    assert len(frame) == len(rows)
    assert list(frame.columns[:3]) == ["file", "logger", "time_us"]
    assert frame["file"].tolist() == [o["file"] for o in rows]
    assert frame["logger"].tolist() == [o["logger"] for o in rows]
    assert frame["time_us"].tolist() == [o["time_us"] for o in rows]
    for key in ("CH1", "CH2", "CH3"):
        want = [o["values"].get(key) for o in rows]
        have = [None if pd.isna(v) else float(v) for v in frame[key]]
        assert have == want, key
    assert len(frame.attrs["conflicts"]) == 5
    assert frame.attrs["conflicts"][0]["time_us"] == rows[0]["time_us"] + 2650 * 1_000_000


def test_history_plain_arrays_and_labels(archive):
    # nullable=False and labels="name" as read_data takes them: the same values, NaN for <NA>.
    frame = dump_kwz.read_history(archive)
    plain = dump_kwz.read_history(archive, nullable=False)
    assert list(plain.columns) == list(frame.columns)
    for key in ("CH1", "CH2", "CH3"):
        assert plain[key].dtype == np.float32, key
        want = frame[key].astype("float64").to_numpy(na_value=np.nan)
        np.testing.assert_array_equal(plain[key].astype("float64").to_numpy(), want)
    named = dump_kwz.read_history(archive, labels="name")
    assert list(named.columns) == ["file", "logger", "time_us", "Value1", "Value2", "Value3"]
    for key, label in (("CH1", "Value1"), ("CH2", "Value2"), ("CH3", "Value3")):
        pd.testing.assert_series_equal(named[label], frame[key], check_names=False)


def test_coverage_equals_the_tools(tool, archive):
    report = dump_kwz.coverage(archive)
    items = tool_lines(tool, "--coverage", "--json", *archive)
    assert report["item"].tolist() == [o["item"] for o in items]
    gaps = report[report["item"] == "gap"]
    assert len(gaps) == 4
    assert gaps["first"].tolist() == [pd.Timestamp(o["before"]) for o in items if o["item"] == "gap"]
    assert gaps["last"].tolist() == [pd.Timestamp(o["after"]) for o in items if o["item"] == "gap"]
    total = report[report["item"] == "total"].iloc[0]
    tool_total = [o for o in items if o["item"] == "total"][0]
    assert total["records"] == tool_total["records"] and total["new_records"] == tool_total["distinct"]
    assert total["gap"] == pd.Timedelta(seconds=15) == pd.Timedelta(microseconds=tool_total["gap_us"])
    # A gap given wider than the zone's hour leaves none.
    assert (dump_kwz.coverage(archive, gap="2h")["item"] == "gap").sum() == 0
    with pytest.raises(ValueError, match="is not a duration"):
        dump_kwz.coverage(archive, gap="5m")


def test_dask_history_on_a_local_cluster(archive):
    distributed = pytest.importorskip("distributed")
    import dump_kwz.dask
    want = dump_kwz.read_history(archive, status_columns="all")
    cluster = distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                                       host="127.0.0.1")
    try:
        with distributed.Client(cluster):
            lazy = dump_kwz.dask.read_history(archive, partition_records=200)
            assert lazy.npartitions > 1  # the logger split by time
            have = lazy.compute()
    finally:
        cluster.close()
    assert have["time_us"].tolist() == want["time_us"].tolist()
    assert have["file"].tolist() == want["file"].tolist()
    assert have["logger"].tolist() == want["logger"].tolist()
    for key in ("CH1", "CH2", "CH3"):
        assert np.array_equal(have[key].to_numpy(dtype=float, na_value=np.nan),
                              want[key].to_numpy(dtype=float, na_value=np.nan), equal_nan=True), key
