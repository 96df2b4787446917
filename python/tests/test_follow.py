"""LogFile.follow against a logger: the simulator writes the file, the test then writes its
records one step at a time (the record, then the indexes), so that every look is known."""

import os
import struct
import subprocess
import threading
import _thread
import warnings

import pytest

import dump_kwz

# Where the simulator's file keeps its indexes and its ring (logger_sim --layout).
CAPACITY = 7


def _sim():
    value = os.environ.get("DUMP_KWZ_LOGGER_SIM")
    if not value:
        pytest.skip("DUMP_KWZ_LOGGER_SIM is not set (the tests run through ctest)")
    return value


class Logger:
    """The simulator's ring, written on from Python: record n holds n in channel N."""

    def __init__(self, path, count=0):
        out = subprocess.run([_sim(), path, "--capacity", str(CAPACITY), "--count", "0", "--layout"], check=True,
                             capture_output=True, text=True).stdout.split()
        self.path, self.geometry_at, self.area_at, self.size = path, int(out[0]), int(out[1]), int(out[2])
        self.next = 0
        self.newest = None
        self.held = 0
        for _ in range(count):
            self.write()

    def record(self, n):
        body = b"\x08\x80" + struct.pack(">Q", 1167609600000000 + n * 100000)
        body += b"\x04\x21" + struct.pack(">i", n) + b"\x04\x11" + struct.pack(">f", (n % 1000) / 4)
        return body.ljust(self.size, b"\0")

    def write(self, torn=False):
        slot = 0 if self.newest is None else (self.newest + 1) % CAPACITY
        with open(self.path, "r+b") as f:
            r = self.record(self.next)
            f.seek(self.area_at + slot * self.size)
            f.write(r if not torn else r[: self.size // 2])
            f.flush()
            if torn:
                return lambda: self._finish(slot, r)
            self._finish(slot, r, f)

    def _finish(self, slot, r, f=None):
        own = f is None
        if own:
            f = open(self.path, "r+b")
            f.seek(self.area_at + slot * self.size)
            f.write(r)
        self.held = min(self.held + 1, CAPACITY)
        self.newest = slot
        oldest = (slot + 1) % CAPACITY if self.held == CAPACITY else 0
        f.seek(self.geometry_at + 4)
        f.write(struct.pack(">II", oldest, slot))
        f.flush()
        if own:
            f.close()
        self.next += 1


def numbers(frames):
    return [int(n) for frame in frames for n in frame["N"]]


def take(gen, count):
    """Frames from the follow until `count` records have come."""
    got = []
    while sum(len(f) for f in got) < count:
        got.append(next(gen))
    return got


@pytest.fixture
def logger(tmp_path):
    return Logger(str(tmp_path / "live.kwz"), count=3)


def test_every_record_once_in_order_across_wraps(logger):
    with dump_kwz.open(logger.path) as log:
        gen = log.follow(interval=0.005)
        frames = take(gen, 3)
        for batch in (1, 6, 4, 5, 6, 2):  # five laps of a ring of 7
            finish = None
            for _ in range(batch):
                if finish:
                    finish()
                finish = logger.write(torn=True)
                if finish and logger.next % 2:
                    finish()
                    finish = None
            if finish:
                finish()
            frames += take(gen, batch)
        gen.close()
    assert numbers(frames) == list(range(logger.next))
    # The frames are those of data() on the same records.
    first = frames[0]
    assert list(first.columns) == ["time_us", "N", "T"]
    assert str(first["N"].dtype) == "Int64"


def test_new_only_and_the_end_of_the_window(logger):
    with dump_kwz.open(logger.path) as log:
        gen = log.follow(new_only=True, interval=0.005, end="2026-01-01T00:00:00.6")
        logger.write()
        assert numbers(take(gen, 1)) == [3]
        for _ in range(4):
            logger.write()
        assert numbers(list(gen)) == [4, 5]  # record 6 reaches the end: the follow is over


def test_records_overwritten_between_looks_are_warned(logger):
    with dump_kwz.open(logger.path) as log:
        gen = log.follow(interval=0.005)
        assert numbers(take(gen, 3)) == [0, 1, 2]
        # The generator waits in next(): the logger writes 7 + 3 records before it looks again.
        for _ in range(CAPACITY + 3):
            logger.write()
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            got = numbers(take(gen, CAPACITY))
        gen.close()
    assert got == list(range(6, 13))
    assert [str(w.message) for w in said] == [f"{logger.path}: 3 records were overwritten before they could be read"]


def test_alarms_kind_and_errors(logger, tmp_path):
    with dump_kwz.open(logger.path) as log:
        with pytest.raises(ValueError, match="kind='rows'"):
            log.follow(kind="rows")
        with pytest.raises(ValueError, match="interval=0"):
            log.follow(interval=0)


def test_close_from_another_thread_ends_it(logger):
    log = dump_kwz.open(logger.path)
    gen = log.follow(interval=0.01)
    assert numbers(take(gen, 3)) == [0, 1, 2]
    threading.Timer(0.1, log.close).start()
    assert list(gen) == []


def test_keyboard_interrupt_ends_it_quietly(logger):
    with dump_kwz.open(logger.path) as log:
        gen = log.follow(interval=0.01)
        take(gen, 3)
        threading.Timer(0.1, _thread.interrupt_main).start()
        assert list(gen) == []


def test_the_file_going_ends_it(logger):
    with dump_kwz.open(logger.path) as log:
        gen = log.follow(interval=0.01)
        take(gen, 3)
        os.remove(logger.path)
        assert list(gen) == []
