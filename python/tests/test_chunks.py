"""iter_data: chunks of at most the size asked, together the frame of data(), the same for
every thread count; a read closed early, or a file closed under it, stops its threads."""

import os

import pandas as pd
import pytest

import dump_kwz


def threads():
    return len(os.listdir("/proc/self/task"))


EVERY_COLUMN = dict(status_columns="all", offsets=True, raw_times=True)


@pytest.mark.parametrize("name, chunk", [("sample", 1), ("offsets", 7), ("faults and keys", 2), ("big", 1000),
                                         ("big", 10**6), ("reconfigured", 3), ("mixed_kinds", 4)])
@pytest.mark.parametrize("jobs", [1, 4])
def test_chunks_of_at_most_the_size_together_the_whole_frame(cases, name, chunk, jobs):
    """With status_columns="all" every chunk has the columns of data_meta(), in its order, whatever
    the kinds of value its rows hold (reconfigured: a key of floats, then of timestamps)."""
    with dump_kwz.open(cases[name], jobs=jobs) as f:
        whole = f.data(**EVERY_COLUMN)
        frames = list(f.iter_data(chunk, **EVERY_COLUMN))
        meta = f.data_meta(**EVERY_COLUMN)
    sizes = [len(frame) for frame in frames]
    assert all(size == chunk for size in sizes[:-1]) and 0 < sizes[-1] <= chunk
    assert sum(sizes) == len(whole)
    assert list(whole.columns) == list(meta.columns)
    assert all(list(frame.columns) == list(meta.columns) for frame in frames)
    # Status categories follow each chunk's raw statuses; the values are those of the whole.
    together = pd.concat(frames)
    pd.testing.assert_frame_equal(together, whole, check_dtype=False, check_categorical=False)
    for key in ("F", "I", "CH1"):
        if key in whole:
            assert all(frame[key].dtype == whole[key].dtype for frame in frames)


def test_a_window_and_columns_in_chunks(cases):
    with dump_kwz.open(cases["big"]) as f:
        whole = f.data(["T", "X"], "2025-06-01T02:00:00", "2025-07-01T00:30:00")
        frames = list(f.iter_data(500, ["T", "X"], "2025-06-01T02:00:00", "2025-07-01T00:30:00"))
    assert [len(frame) for frame in frames][:-1] == [500] * (len(frames) - 1)
    pd.testing.assert_frame_equal(pd.concat(frames), whole, check_categorical=False, check_dtype=False)
    assert list(whole.columns)[:3] == ["time_us", "T", "X"]


def test_no_frames_for_no_records(cases):
    with dump_kwz.open(cases["sample"]) as f:
        assert list(f.iter_data(10, end="2000-01-01")) == []


def test_a_read_closed_early_stops_its_threads(cases):
    before = threads()
    with dump_kwz.open(cases["big"], jobs=4) as f:
        chunks = f.iter_data(100)
        first = next(chunks)
        assert len(first) == 100
        chunks.close()
        assert threads() == before
        # Dropped without closing: the generator's end closes the read.
        chunks = f.iter_data(100)
        next(chunks)
        del chunks
        assert threads() == before
        chunks = f.iter_data(100)
        next(chunks)
    assert threads() == before, "closing the file stops its reads"
    with pytest.raises(ValueError, match="closed"):
        next(chunks)


def test_a_file_closed_by_another_thread_ends_the_read_there(cases):
    """The read waits for its next chunk while another thread closes the file. (The other thread
    lives through the count of threads, whose end the system may show late.)"""
    import threading

    f = dump_kwz.open(cases["big"], jobs=4)
    go, closed, finish = threading.Event(), threading.Event(), threading.Event()

    def close_when_asked():
        go.wait()
        f.close()
        closed.set()
        finish.wait()

    closer = threading.Thread(target=close_when_asked)
    closer.start()
    before = threads()
    outcome = "end"
    try:
        for k, _ in enumerate(f.iter_data(50)):
            if k == 0:
                go.set()
    except ValueError as e:
        outcome = str(e)
    go.set()
    closed.wait()
    assert outcome in ("end", "I/O operation on closed file.")
    assert threads() == before
    finish.set()
    closer.join()
