"""Times beyond what the dtype holds: missing (NaT), counted once per column in the problems,
and exact on request; a record time of 2^63 microseconds or more keeps time_us exact."""

import numpy as np
import pandas as pd

import dump_kwz
from dump_kwz import _times

NS_LIMIT_US = 8_623_756_036_854_775  # 2262-04-11T23:47:16.854775: the last datetime64[ns] holds
NO_DATE_US = 31_935_675_600_000_000  # 3001-01-01T21:00:00: from here on no calendar date


def test_times_beyond_the_dtype_are_missing_counted_and_exact_on_request(cases):
    with dump_kwz.open(cases["far_times"]) as f:
        frame = f.data(raw_times=True)
        stored_ts = frame["TS_us"].to_numpy(dtype="uint64")
        stored_dur = frame["DUR_us"].to_numpy(dtype="uint64")
        ts_limit = NS_LIMIT_US if _times.UNIT == "ns" else NO_DATE_US - 1
        dur_limit = (2**63 - 1) // 1000 if _times.UNIT == "ns" else 2**63 - 1
        assert (frame["TS"].isna().to_numpy() == (stored_ts > ts_limit)).all()
        assert (frame["DUR"].isna().to_numpy() == (stored_dur > dur_limit)).all()
        assert frame["TS"].iloc[3] == pd.Timestamp("2262-04-11T23:47:16.854775")
        counted = {p["column"]: p["count"] for p in f.problems if "column" in p}
        assert counted == {"time": int((frame["time_us"].to_numpy() > ts_limit).sum()),
                           "TS": int((stored_ts > ts_limit).sum()), "DUR": int((stored_dur > dur_limit).sum())}
        # The exact microseconds, beyond int64 too.
        assert frame["time_us"].dtype == np.uint64 and frame["time_us"].iloc[-1] == 2**64 - 1
        assert stored_ts[-1] == 2**64 - 1 and stored_dur[7] == 2**64 - 1
        # Once per column over a chunked read as well: the counts of the whole.
        before = len(f.problems)
        chunks = list(f.iter_data(2))
        assert sum(len(c) for c in chunks) == len(frame)
        assert len(f.problems) == before, "the same counts: noted once"
        assert not any(p for c in chunks for p in c.attrs["problems"])


def test_a_newest_time_of_exactly_2_63_keeps_time_us_exact(cases):
    # 2^63 is the first count int64 cannot hold: a frame whose newest time is exactly that keeps
    # time_us as uint64, in a chunk of data rows as in the alarms.
    with dump_kwz.open(cases["far_times"]) as f:
        first = next(iter(f.iter_data(10)))
        assert first["time_us"].dtype == np.uint64 and int(first["time_us"].iloc[-1]) == 2**63
        alarms = f.alarms()
        assert alarms["time_us"].dtype == np.uint64 and alarms["time_us"].tolist() == [2**63 - 1, 2**63]


# Time texts as people type them, each through the tool's --from/--to and the package's start/end:
# the same records, or refused by both. The minute forms have no fraction and no other spelling.
TIME_TEXTS = [
    ("2026-12-01T08:10", True), ("2026-12-01 08:10", True), ("2026-12-01T08:10:00", True),
    ("2026-12-01 08:10:00.000250", True), ("2026/12/01 08:10:00", True), ("2026-12-01", True),
    ("2026-12-01T08:35", True), ("2026-12-01T08:00:00.0003", True),
    ("2026/12/01 08:10", False), ("2026-12-01T08:10.5", False), ("2026-12-01T8:10", False),
    ("2026-12-01T08:1", False), ("2026-12-01T08:60", False), ("2026-12-01T24:00", False), ("2026-12-01 08:10 ", False),
]


def tool_times(tool, sample, option, text):
    import json
    import subprocess
    run = subprocess.run([tool, "--json", "-d", f"{option}={text}", sample], capture_output=True, check=False)
    if run.returncode != 0:
        return None
    return [o["time_us"] for o in map(json.loads, run.stdout.decode().splitlines()) if o["type"] == "data"]


def test_time_texts_select_as_the_tools_from_and_to(tool, sample):
    import pytest
    with dump_kwz.open(sample) as f:
        for text, parses in TIME_TEXTS:
            for option, bound in (("--from", "start"), ("--to", "end")):
                expected = tool_times(tool, sample, option, text)
                assert (expected is not None) == parses, (option, text)
                if not parses:
                    with pytest.raises(ValueError, match="does not parse"):
                        f.data(**{bound: text})
                    continue
                assert f.data(**{bound: text})["time_us"].tolist() == expected, (option, text)
                assert dump_kwz.parse_time(text) == _times.time_us(text, bound)
    assert dump_kwz.parse_time("2026-12-01T08:10") == dump_kwz.parse_time("2026-12-01 08:10:00")
