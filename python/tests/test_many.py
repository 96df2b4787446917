"""Many files as one frame: read_data against the tool's JSON and CSV of the same files in one run
and against pandas.concat of the files' own frames, for files of one channel map and of many;
patterns by the tool's rules; files that cannot be opened; problems named by their file."""

import csv
import errno
import io
import json
import math
import os
import shutil
import subprocess
import threading
import time
import _thread
from decimal import Decimal

import pandas as pd
import pytest

import dump_kwz
import jsonframes
from dump_kwz import _checks

EVERYTHING = dict(places=True, prefixes=True, offsets=True, raw_times=True, status_columns="all")

GROUPS = {
    # One channel map; damage in some of the files (rows lost, records cut off), a file twice.
    "one map": ["sample", "sample_bad_record_prefix", "sample_bad_datapoint_prefix", "sample", "sample_cut_in_data"],
    # Maps that share some keys (F, I, S with different kinds), files without a table, texts.
    "many maps": ["sample", "offsets", "clock", "mixed_kinds", "floats", "sample_bad_dhdr_length",
                  "faults and keys", "statuses", "texts"],
    # A key of durations in one file and of texts that read as durations in another; columns of
    # several kinds whose texts read as dates.
    "lookalikes": ["durations", "duration_texts", "lookalikes", "durations"],
}


def tool_objects(tool, paths, *options):
    run = subprocess.run([tool, "--json", *options, *paths], capture_output=True, check=False)
    lines = run.stdout.decode("utf-8").split("\n")
    return [json.loads(line, parse_float=Decimal) for line in lines[:-1]]


def csv_keys(tool, paths, *options):
    """The value columns of the tool's --csv of the files: between time and the status columns."""
    run = subprocess.run([tool, "--csv", "-d", *options, *paths], capture_output=True, check=False)
    header = next(csv.reader(io.StringIO(run.stdout.decode("utf-8"), newline="")))
    return [k for k in header[2:] if not k.endswith("_status")]


def problems_as_json(problems):
    """The problems of a frame as the JSON has them: without a key a file lacks (standard error
    says that) or values a dtype lost (the JSON keeps them)."""
    return [p for p in problems if p["message"] != "No such channel" and "column" not in p]


def json_problem_files(objects):
    """The file of each problem the JSON names, in order (as jsonframes.check_problems takes them)."""
    return [o["file"] for o in objects if o["type"] == "problem" or (o["type"] in ("data", "job") and "problem" in o)]


# Per group keys that some files lack, one by its index (a key of each table), and a window.
CHOSEN = {"one map": ["CH4", "#0", "CH9"], "many maps": ["I", "CH2", "#0", "S"], "lookalikes": ["K", "#0", "TS"]}
WINDOW = dict(start="2000-01-01", end="2026-12-01T08:30:00")
WINDOW_OPTIONS = ["--from=2000-01-01", "--to=2026-12-01T08:30:00"]


@pytest.mark.parametrize("group", list(GROUPS))
@pytest.mark.parametrize("chosen", [False, True])
def test_the_frame_of_many_files_equals_the_tools_json_of_them(tool, cases, group, chosen):
    paths = [cases[name] for name in GROUPS[group]]
    selection = dict(columns=CHOSEN[group], **WINDOW) if chosen else {}
    options = ["--channels=" + ",".join(CHOSEN[group]), *WINDOW_OPTIONS] if chosen else []
    frame = dump_kwz.read_data(paths, **selection, **EVERYTHING)
    objects = tool_objects(tool, paths, "-v", "-h", "-d", *options)
    every_key = {k for p in paths for k in dump_kwz.open(p).channel_keys}
    keys = [c for c in frame.columns if c in every_key]
    if not chosen:
        assert keys == csv_keys(tool, paths), "the union of the keys in the order of the tool's --csv"
    assert frame.columns[0] == "file" and str(frame["file"].dtype) == "category"
    jsonframes.check_data(frame, objects, keys)
    assert frame["file"].tolist() == [o["file"] for o in objects if o["type"] == "data"]
    assert list(frame["file"].cat.categories) == list(dict.fromkeys(map(os.fsdecode, paths)))
    problems = problems_as_json(frame.attrs["problems"])
    jsonframes.check_problems([{k: v for k, v in p.items() if k != "file"} for p in problems], objects)
    assert [p["file"] for p in problems] == json_problem_files(objects)
    if chosen:
        assert len(set(frame["file"])) >= 3, "rows of several files in the window"


def with_file(frame, name, categories):
    frame.insert(0, "file", pd.Categorical([name] * len(frame), categories=categories))
    return frame


def plain(column):
    """A column's values as Python values, every kind of missing (and NaN: pandas fills the rows
    of a frame without the column with it) as None."""
    return [None if v is None or v is pd.NA or v is pd.NaT or (isinstance(v, float) and math.isnan(v)) else v
            for v in column.astype(object).tolist()]


def assert_equals_concat(frame, frames):
    """The frame against pandas.concat of the files' frames, column by column, dtypes included,
    but where the files' frames type a column differently: a categorical of other categories
    (pandas makes them object, the frame a categorical of every file's categories), or other
    kinds of values (pandas finds a common dtype, the frame holds Python values where two files
    hold values of two kinds); there the values are the same."""
    expected = pd.concat(frames)
    assert sorted(frame.columns) == sorted(expected.columns)
    pd.testing.assert_index_equal(frame.index, expected.index)
    for column in frame.columns:
        have, want = frame[column], expected[column]
        dtypes = {str(f[column].dtype) for f in frames if column in f}
        if str(have.dtype) == "category" and want.dtype == object:
            categories = {c for f in frames if column in f for c in f[column].cat.categories}
            assert set(have.cat.categories) == categories, column
            have = have.astype(object)
        elif len(dtypes) > 1:
            assert plain(have) == plain(want), column
            continue
        pd.testing.assert_series_equal(have, want, obj=column)


@pytest.mark.parametrize("group", list(GROUPS))
@pytest.mark.parametrize("selection", [dict(), dict(status_columns="all", places=True),
                                       dict(start="2026-12-01T08:10:00")])
def test_the_frame_equals_the_concatenation_of_the_files_frames(cases, group, selection):
    paths = [cases[name] for name in GROUPS[group]]
    frame = dump_kwz.read_data(paths, **selection)
    names = list(dict.fromkeys(map(os.fsdecode, paths)))
    frames = [with_file(dump_kwz.read_file(p, **selection), os.fsdecode(p), names) for p in paths]
    if group == "one map":
        # Every file gives each column the same dtype: exactly pandas.concat, columns in its order
        # too, but for a status or problem column whose categories differ from file to file.
        differ = [c for c in frame.columns if str(frame[c].dtype) == "category" and c != "file"
                  and len({tuple(f[c].cat.categories) for f in frames if c in f}) > 1]
        assert set(differ) <= {"problem", "CH4_status"}
        exact = [c for c in frame.columns if c not in differ]
        pd.testing.assert_frame_equal(frame[exact], pd.concat(frames)[exact])
    assert_equals_concat(frame, frames)


def test_chosen_columns_equal_the_concatenation(cases):
    paths = [cases[name] for name in ("offsets", "clock", "offsets")]
    frame = dump_kwz.read_data(paths, ["S", "#0", "I"], end="2025-06-01")
    frames = [with_file(dump_kwz.read_file(p, ["S", "#0", "I"], end="2025-06-01"), os.fsdecode(p),
                        list(dict.fromkeys(map(os.fsdecode, paths)))) for p in paths]
    assert list(frame.columns[:5]) == ["file", "time_us", "S", "F", "I"]
    assert_equals_concat(frame, frames)


def test_the_same_frame_whatever_the_thread_count(cases):
    paths = [cases[name] for name in ["big"] + GROUPS["many maps"]]
    expected = dump_kwz.read_data(paths, jobs=1, **EVERYTHING)
    for jobs in (3, 8):
        frame = dump_kwz.read_data(paths, jobs=jobs, **EVERYTHING)
        assert frame.equals(expected) and frame.attrs == expected.attrs, jobs


def test_kinds_that_differ_between_files_make_a_column_of_python_values(cases):
    # Key #3: floats in one file, integers in the other; #0 floats in both.
    frame = dump_kwz.read_data([cases["floats"], cases["clock"]])
    assert str(frame["#3"].dtype) == "object" and str(frame["#0"].dtype) == "Float32"
    assert {type(v) for v in frame["#3"].dropna()} == {float, int}


@pytest.fixture
def folder(tmp_path, sample, monkeypatch):
    """Copies of the sample under names that the pattern rules order and match, a directory among
    them, in the current directory."""
    for name in ("a1.kwz", "a10.kwz", "a2.kwz", "B.kwz", "ab.kwz", "a[1].kwz", "\xe9.kwz", "sub/a1.kwz"):
        (tmp_path / name).parent.mkdir(exist_ok=True)
        shutil.copy(sample, tmp_path / name)
    (tmp_path / "a3.kwz").mkdir()
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.mark.parametrize("pattern", ["a*.kwz", "a?.kwz", "*", "a[1].kwz", "sub/a*", "*.kwz"])
def test_a_pattern_names_the_files_the_tool_names(tool, folder, pattern):
    run = subprocess.run([tool, "--summary", "-d", pattern], capture_output=True, check=True)
    names = list(dict.fromkeys(line.split(b'",')[0][1:].decode("utf-8", "surrogateescape")
                               for line in run.stdout.splitlines() if line.startswith(b'"')))
    frame = dump_kwz.read_data(pattern, ["CH1"])
    assert list(frame["file"].cat.categories) == names
    assert frame["file"].value_counts().to_dict() == {n: 9 for n in names}
    assert "a3.kwz" not in names


def test_pattern_and_list_forms(folder):
    assert list(dump_kwz.read_data(b"a?.kwz")["file"].cat.categories) == ["a1.kwz", "a2.kwz", "ab.kwz"]
    assert list(dump_kwz.read_data(folder / "a1*")["file"].cat.categories) == [str(folder / n) for n in
                                                                                ("a1.kwz", "a10.kwz")]
    # A list names its files as they are, in its order: '*' is part of no name here.
    frame = dump_kwz.read_data(["a2.kwz", folder / "a1.kwz", b"ab.kwz"])
    assert list(frame["file"].cat.categories) == ["a2.kwz", str(folder / "a1.kwz"), "ab.kwz"]
    with pytest.raises(FileNotFoundError):
        dump_kwz.read_data(["a*.kwz"])


@pytest.mark.parametrize("paths, error, name, words", [
    (["a1.kwz", "missing.kwz", "B.kwz"], FileNotFoundError, "missing.kwz", "No such file or directory"),
    (["a1.kwz", "a3.kwz"], IsADirectoryError, "a3.kwz", "Is a directory"),
    ("nothing*.kwz", FileNotFoundError, "nothing*.kwz", "No files match the pattern"),
    # A wildcard before the last component is a character like any other.
    ("*/a1.kwz", FileNotFoundError, "*/a1.kwz", "No such file or directory"),
    ("missing.kwz", FileNotFoundError, "missing.kwz", "No such file or directory"),
    ("a3.kwz", IsADirectoryError, "a3.kwz", "Is a directory"),
])
def test_a_file_that_cannot_be_opened_raises_unless_skipped(folder, paths, error, name, words):
    with pytest.raises(error) as raised:
        dump_kwz.read_data(paths)
    assert raised.value.filename == name and raised.value.strerror == words
    frame = dump_kwz.read_data(paths, errors="skip")
    readable = [] if isinstance(paths, str) else [p for p in paths if os.path.isfile(p)]
    assert list(frame["file"].cat.categories) == readable
    assert len(frame) == 9 * len(readable)
    failed = [p for p in frame.attrs["problems"] if "errno" in p]
    assert len(failed) == 1 and failed[0]["file"] == name and failed[0]["errno"] == raised.value.errno


def test_the_first_file_that_cannot_be_opened_is_the_one_raised(folder):
    paths = ["a1.kwz"] * 30 + ["first-missing.kwz"] + ["a2.kwz"] * 30 + ["second-missing.kwz"]
    for jobs in (1, 8):
        with pytest.raises(FileNotFoundError) as raised:
            dump_kwz.read_data(paths, jobs=jobs)
        assert raised.value.filename == "first-missing.kwz" and raised.value.errno == errno.ENOENT


def test_a_file_that_cannot_be_read_for_permissions(folder):
    if os.geteuid() == 0:
        pytest.skip("root reads every file")
    os.chmod("ab.kwz", 0)
    with pytest.raises(PermissionError):
        dump_kwz.read_data(["a1.kwz", "ab.kwz"])


@pytest.mark.parametrize("call, error, words", [
    (lambda s: dump_kwz.read_data([]), ValueError, "names no file"),
    (lambda s: dump_kwz.read_data([s, 5]), TypeError, "not int"),
    (lambda s: dump_kwz.read_data(5), TypeError, "a pattern"),
    (lambda s: dump_kwz.read_data([s], errors="ignore"), ValueError, "'raise' or 'skip'"),
    (lambda s: dump_kwz.read_data([s, s], ["NOPE"]), KeyError, "'NOPE' in any of the 2 files"),
    (lambda s: dump_kwz.read_data([s], ["NOPE"]), KeyError, "'NOPE' in .*sample.kwz"),
    (lambda s: dump_kwz.read_data([s], jobs=0), ValueError, "jobs=0"),
    (lambda s: dump_kwz.read_data([s], status_columns="x"), ValueError, "'auto' or 'all'"),
    (lambda s: dump_kwz.read_data([s], start="2026-12-02", end="2026-12-01"), ValueError, "not before"),
])
def test_wrong_calls(sample, call, error, words):
    with pytest.raises(error, match=words):
        call(sample)


def test_problems_name_their_file_and_strict_raises_the_first_files(cases):
    names = ["sample", "sample_bad_record_prefix", "far_times", "sample_bad_datapoint_prefix"]
    paths = [cases[n] for n in names]
    frame = dump_kwz.read_data(paths)
    expected = [{"file": os.fsdecode(p), **problem} for p in paths
                for problem in dump_kwz.read_file(p).attrs["problems"]]
    assert frame.attrs["problems"] == expected and frame.attrs["problems_dropped"] == 0
    assert any("column" in p and p["file"] == os.fsdecode(cases["far_times"]) for p in expected), "beyond the dtype"
    with pytest.raises(dump_kwz.FormatError) as raised:
        dump_kwz.read_data(paths, strict=True, jobs=4)
    assert raised.value.path == cases["sample_bad_record_prefix"]
    assert raised.value.problem == dump_kwz.read_file(cases["sample_bad_record_prefix"]).attrs["problems"][0]


def test_strict_takes_a_key_that_some_files_lack(cases):
    """A key that one file lacks is no problem of its content: strict=True reads the files."""
    paths = [cases["sample"], cases["durations"]]
    frame = dump_kwz.read_data(paths, ["CH1", "K"], strict=True)
    assert frame["file"].value_counts(sort=False).tolist() == [9, 3]
    assert [(p["file"], p["message"], p["key"]) for p in frame.attrs["problems"]] == [
        (os.fsdecode(paths[0]), "No such channel", "K"), (os.fsdecode(paths[1]), "No such channel", "CH1")]


def test_problems_beyond_the_limit_are_counted(cases, monkeypatch):
    paths = [cases[n] for n in ("sample_bad_record_prefix", "faults and keys", "sample_bad_datapoint_prefix")]
    every = dump_kwz.read_data(paths).attrs["problems"]
    monkeypatch.setattr(_checks, "PROBLEMS_MAX", 3)
    frame = dump_kwz.read_data(paths)
    assert frame.attrs["problems"] == every[:3] and frame.attrs["problems_dropped"] == len(every) - 3


def test_an_interrupt_stops_the_read_and_its_threads(cases):
    """Ctrl-C during a read of many files raises KeyboardInterrupt in the caller, once the read's
    threads are stopped and joined."""
    before = len(os.listdir("/proc/self/task"))
    timer = threading.Timer(0.1, _thread.interrupt_main)
    timer.start()
    try:
        dump_kwz.read_data([cases["big"]] * 200, jobs=2)
        time.sleep(60)  # the read took less than the timer: the interrupt comes here
    except KeyboardInterrupt:
        pass
    timer.join()
    assert len(os.listdir("/proc/self/task")) == before
