"""Every value of the frames against the tool's --json for the same file and selection: the
sample, files of every value type and status, the package's own cases, damaged files; with and
without chosen columns and a window of time."""

import datetime

import pytest

import dump_kwz
import jsonframes

FILES = ["sample", "floats", "integers", "texts", "times", "statuses", "offsets", "faults and keys",
         "jobs-and-alarms-\udce9", "big", "far_times", "mixed_kinds", "lookalikes", "durations", "duration_texts",
         "reconfigured", "one_record", "sample_cut_in_data", "sample_cut_in_alarms",
         "sample_cut_in_second_data", "sample_cut_in_job", "sample_bad_dhdr_length", "sample_zero_bytes_per_record",
         "sample_oldest_beyond_capacity", "sample_bad_record_prefix", "sample_bad_datapoint_prefix",
         "sample_bad_alarm_length", "sample_unknown_tag"]

EVERYTHING = dict(places=True, prefixes=True, offsets=True, raw_times=True, status_columns="all")


def text_of(us):
    return (datetime.datetime(1989, 1, 1) + datetime.timedelta(microseconds=us)).strftime("%Y-%m-%dT%H:%M:%S.%f")


@pytest.mark.parametrize("name", FILES)
def test_whole_file_equals_the_json(tool, cases, name):
    path = cases[name]
    with dump_kwz.open(path) as f:
        jsonframes.check_headers(f, jsonframes.tool_objects(tool, path, "-v"))
        data = jsonframes.tool_objects(tool, path, "-v", "-h", "-d")
        frame = f.data(**EVERYTHING)
        jsonframes.check_data(frame, data, f.channel_keys)
        jsonframes.check_problems(frame.attrs["problems"], data)
        alarms = jsonframes.tool_objects(tool, path, "-v", "-h", "-a")
        frame = f.alarms(places=True, prefixes=True)
        jsonframes.check_alarms(frame, alarms)
        jsonframes.check_problems(frame.attrs["problems"], alarms)
        # Each problem once in the file's list, whichever reads met it.
        for p in data + alarms:
            if p["type"] == "problem":
                assert jsonframes.members(p) in f.problems


@pytest.mark.parametrize("name", ["sample", "floats", "times", "statuses", "offsets", "faults and keys", "big",
                                  "mixed_kinds", "lookalikes", "sample_bad_datapoint_prefix"])
def test_columns_and_window_equal_the_json(tool, cases, name):
    """Two or three keys out of table order (one by its index), and the middle third of the
    record times: the same selection as --channels, --from and --to."""
    path = cases[name]
    with dump_kwz.open(path) as f:
        keys = f.channel_keys
        chosen = [keys[-1], keys[0]] + (["#1"] if len(f._tables[0]) > 1 else [])
        times = sorted(t for t in f.data(chosen)["time_us"].tolist() if t < 32_535_291_599_000_000 - 599_616_000_000_000)
        start, end = times[len(times) // 3], times[2 * len(times) // 3]
        if start == end:
            end = start + 1
        options = ["-v", "-d", "--channels=" + ",".join(chosen), "--from=" + text_of(start), "--to=" + text_of(end)]
        objects = jsonframes.tool_objects(tool, path, "-h", *options)
        frame = f.data(chosen, start=text_of(start), end=text_of(end), **EVERYTHING)
        value_columns = [k for k in frame.columns if k in keys]
        jsonframes.check_data(frame, objects, value_columns)
        jsonframes.check_problems(frame.attrs["problems"], objects)
        assert len(frame) > 0


@pytest.mark.parametrize("name", ["big", "sample", "floats"])
def test_the_same_frames_whatever_the_thread_count(cases, name):
    with dump_kwz.open(cases[name], jobs=1) as one:
        expected = one.data(**EVERYTHING)
        alarms = one.alarms(places=True)
    for jobs in (2, 8):
        with dump_kwz.open(cases[name], jobs=jobs) as f:
            dump_kwz_frame = f.data(**EVERYTHING)
            assert dump_kwz_frame.equals(expected), jobs
            assert f.alarms(places=True).equals(alarms), jobs
