"""Damage: never raised by default (the frames hold the records as the JSON does, see
test_exactness), raised with strict=True as FormatError carrying the first problem; a read error
of the medium costs only the records it touches, and with strict=True raises OSError."""

import errno
import functools
import os

import pytest

import dump_kwz
from dump_kwz import _core


def open_bytes(content, faults=(), strict=False, jobs=1):
    """A LogFile over bytes in memory whose reads fail with EIO in the fault ranges [from, to)."""
    return dump_kwz.LogFile(_core.open_bytes(content, list(faults)), "memory.kwz", strict, jobs)


def content_of(path):
    with open(path, "rb") as f:
        return f.read()


@pytest.mark.parametrize("name, at_open, first", [
    ("sample_bad_record_prefix", False, {"message": "Bad record prefix", "value": 0x0830, "at": 700, "slot": 0}),
    ("sample_bad_datapoint_prefix", False, {"message": "Bad datapoint prefix", "value": 0x0711, "slot": 6, "at": 1084}),
    ("sample_bad_dhdr_length", True, {"message": "Invalid DHDR length", "value": 0xFFFFFFFF}),
    ("sample_oldest_beyond_capacity", True,
     {"message": "DATA record indexes 0x1000..0x2 not within capacity 0x8", "at": 700, "oldest": 4096, "newest": 2,
      "capacity": 8}),
    ("sample_cut_in_second_data", True, {"message": "Cannot read file", "at": 1588, "read": 12, "expected": 30}),
    ("faults and keys", True, None),
])
def test_strict_raises_the_first_problem(cases, name, at_open, first):
    path = cases[name]
    with dump_kwz.open(path) as lenient:
        lenient.data()
        first = first or lenient.problems[0]
        assert lenient.problems[0] == first
    try:
        f = dump_kwz.open(path, strict=True)
    except dump_kwz.FormatError as e:
        assert at_open, "open() raised for damage beyond the headers and the ends of the areas"
        error = e
    else:
        assert not at_open, "open() did not raise for damage in the headers or the ends of an area"
        with f, pytest.raises(dump_kwz.FormatError) as raised:
            f.data()
        error = raised.value
    assert error.problem == first
    assert str(error).startswith(os.fsdecode(path) + ": " + first["message"])


def test_a_read_error_costs_only_the_records_it_touches(sample):
    content = content_of(sample)
    clean = open_bytes(content).data(places=True, status_columns="all")
    # The record in slot 1 (at 764, 64 bytes) lies on a bad spot; the others are read.
    with open_bytes(content, [(800, 801)]) as f:
        frame = f.data(places=True, status_columns="all")
        assert f.problems == [{"message": "Error reading file", "error": "Input/output error", "errno": errno.EIO}]
    assert frame.equals(clean[clean["at"] != 764])
    with pytest.raises(OSError) as e:
        open_bytes(content, [(800, 801)], strict=True).data()
    assert e.value.errno == errno.EIO and e.value.filename == "memory.kwz"


def test_a_read_error_under_the_workers_costs_the_same(cases):
    content = content_of(cases["big"])
    with dump_kwz.open(cases["big"]) as f:
        start = f.areas[0]["start"]
    clean = open_bytes(content).data(["F", "T"], places=True, status_columns="all")
    bad_from, bad_to = start + 46 * 25000 + 3, start + 46 * 25000 + 53  # slots 25000 and 25001
    touched = ((clean["at"] < bad_to) & (clean["at"] + 46 > bad_from)).to_numpy()
    assert touched.sum() == 2
    for jobs in (1, 4):
        frame = open_bytes(content, [(bad_from, bad_to)], jobs=jobs).data(["F", "T"], places=True,
                                                                         status_columns="all")
        assert frame.equals(clean[~touched]), jobs


def test_the_medium_failing_in_a_header_ends_the_file_with_a_problem(sample):
    content = content_of(sample)
    with open_bytes(content, [(100, 101)]) as f:
        assert f.problems[0]["message"] == "Error reading file"
        assert f.data().empty and f.channel_keys == []
    with pytest.raises(OSError) as e:
        open_bytes(content, [(100, 101)], strict=True)
    assert e.value.errno == errno.EIO


def test_a_read_error_in_one_of_many_files_is_that_files_problem(sample, monkeypatch):
    """read_data: a read error of the medium costs the bad file the records it touches and is among
    the frame's problems, named by the file; with strict=True it raises OSError."""
    clean = dump_kwz.read_file(sample, places=True)
    native = _core.read_files
    memory = {b"bad.kwz": (content_of(sample), [(800, 801)])}
    monkeypatch.setattr(_core, "read_files", functools.partial(native, memory=memory))
    frame = dump_kwz.read_data([sample, "bad.kwz", sample], places=True)
    assert frame.attrs["problems"] == [{"file": "bad.kwz", "message": "Error reading file",
                                        "error": "Input/output error", "errno": errno.EIO}]
    assert frame["file"].value_counts(sort=False).tolist() == [18, 8]
    assert frame[frame["file"] == "bad.kwz"]["at"].tolist() == [at for at in clean["at"].tolist() if at != 764]
    for jobs in (1, 4):
        with pytest.raises(OSError) as e:
            dump_kwz.read_data([sample, "bad.kwz"], strict=True, jobs=jobs)
        assert e.value.errno == errno.EIO and e.value.filename == "bad.kwz"
