"""progress= on the reads of many files: silent by default, the frame the same with it, a
callable told how far the read is up to its end, the plain line where tqdm is missing (rewritten
on a terminal, lines elsewhere), tqdm where it is installed, and a raise from the callable stops
the read."""

import io
import sys

import pandas as pd
import pytest

import dump_kwz
from dump_kwz import _progress


@pytest.fixture
def many(cases):
    return [cases["sample"], cases["offsets"], cases["sample_cut_in_data"]] * 20


def test_the_default_is_silent_and_the_frame_the_same(many, capfd):
    plain = dump_kwz.read_data(many)
    assert capfd.readouterr() == ("", "")
    calls = []
    told = dump_kwz.read_data(many, progress=lambda *a: calls.append(a))
    pd.testing.assert_frame_equal(told, plain)
    assert told.attrs == plain.attrs
    assert capfd.readouterr() == ("", "")
    # Told while it runs and once at the end: files done of all, never fewer, then all of them.
    assert calls, "the callable was never called"
    assert all(files == len(many) for _, files, _ in calls)
    done = [d for d, _, _ in calls]
    assert done == sorted(done)
    assert calls[-1] == (len(many), len(many), len(plain))


def test_a_raise_from_the_callable_stops_the_read(many):
    class Stop(Exception):
        pass

    def stop(*_):
        raise Stop

    with pytest.raises(Stop):
        dump_kwz.read_data(many, progress=stop)
    with pytest.raises(TypeError, match="progress="):
        dump_kwz.read_data(many, progress="yes")


@pytest.mark.parametrize("jobs", [1, 4])
@pytest.mark.parametrize("read", [dump_kwz.read_history, dump_kwz.coverage])
def test_a_history_is_told_as_it_goes(read, jobs, many, capfd):
    plain = read(many, jobs=jobs)
    assert capfd.readouterr() == ("", "")
    calls = []
    told = read(many, jobs=jobs, progress=lambda *a: calls.append(a))
    pd.testing.assert_frame_equal(told, plain)
    assert capfd.readouterr() == ("", "")
    assert calls, "the callable was never called"
    assert all(files == len(many) for _, files, _ in calls)
    for k in (0, 2):
        told_so_far = [c[k] for c in calls]
        assert told_so_far == sorted(told_so_far)
    # At the end every file done, and the records those the report counts distinct.
    totals = dump_kwz.coverage(many).query("item == 'total'")
    assert calls[-1] == (len(many), len(many), int(totals["new_records"].sum()))


@pytest.mark.parametrize("read", [dump_kwz.read_history, dump_kwz.coverage])
def test_a_raise_from_the_callable_stops_a_history(read, many, monkeypatch, capfd):
    class Stop(Exception):
        pass

    def stop(*_):
        raise Stop

    with pytest.raises(Stop):
        read(many, progress=stop)
    with pytest.raises(TypeError, match="progress="):
        read(many, progress="yes")
    # The plain line, closed at the end as a read_data's.
    monkeypatch.setitem(sys.modules, "tqdm", None)
    capfd.readouterr()
    read(many, progress=True)
    out, err = capfd.readouterr()
    assert out == ""
    assert err.startswith(f"dump_kwz: {len(many)}/{len(many)} files, ") and err.endswith(" done in 0:00\n")


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


class Terminal(io.StringIO):
    def isatty(self):
        return True


@pytest.mark.parametrize("stream_type", [io.StringIO, Terminal])
def test_the_plain_line(stream_type):
    stream, clock = stream_type(), Clock()
    line = _progress._Line(4, "files", stream=stream, clock=clock)
    line(0, 4, 0)
    clock.now += 0.9
    line(1, 4, 10)
    assert stream.getvalue() == "", "nothing before a second"
    clock.now += 0.1
    line(1, 4, 10)
    first = "dump_kwz: 1/4 files, 10 records, 0:03 left"
    clock.now += 6
    line(3, 4, 30)
    second = "dump_kwz: 3/4 files, 30 records, 0:02 left"
    line.close()
    if stream_type is Terminal:
        assert stream.getvalue() == "\r" + first + "\r" + second + "\r" + " " * len(second) + "\r"
    else:
        assert stream.getvalue() == first + "\n" + second + "\n" + "dump_kwz: 3/4 files, 30 records, done in 0:07\n"


def test_tqdm_where_it_is_installed_else_the_line(many, monkeypatch, capfd):
    try:
        import tqdm  # noqa: F401
    except ImportError:
        pytest.skip("tqdm is not installed (Debian: python3-tqdm)")
    assert isinstance(_progress.reporter(True, 3), _progress._Tqdm)
    assert _progress.reporter(False, 3) is None
    dump_kwz.read_data(many, progress=True)
    out, err = capfd.readouterr()
    assert out == ""
    monkeypatch.setitem(sys.modules, "tqdm", None)  # as where it is not installed
    assert isinstance(_progress.reporter(True, 3), _progress._Line)
    dump_kwz.read_data(many, progress=True)
    out, err = capfd.readouterr()
    assert out == ""
    rows = len(dump_kwz.read_data(many))
    assert err == f"dump_kwz: {len(many)}/{len(many)} files, {rows} records, done in 0:00\n"
