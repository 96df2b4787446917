"""LogFile.follow: the records of a log file as its logger writes them, frame after frame."""

import os as _os
import warnings as _warnings

from . import _core, _frames, _times

KINDS = ("data", "alarms")


class _Follow:
    """A follow in progress: its native follower, ended however the generator ends (and by the
    file's close())."""

    def __init__(self, follower):
        self.follower = follower

    def close(self):
        self.follower.close()


def follow(log, columns=None, *, kind="data", interval=0.25, new_only=False, start=None, end=None, places=False,
           prefixes=False, offsets=False, raw_times=False, status_columns="auto", nullable=True, labels="key"):
    if kind not in KINDS:
        raise ValueError(f"kind={kind!r}: one of {', '.join(map(repr, KINDS))}")
    if isinstance(interval, bool) or not isinstance(interval, (int, float)) or not 0.001 <= interval <= 86400:
        raise ValueError(f"interval={interval!r}: seconds, from 0.001 to 86400")
    if log.closed:
        raise ValueError("I/O operation on closed file.")
    window = _times.window(start, end)
    if log.tz is not None and len({a["timezone_minutes"] for a in log.areas}) > 1:
        raise ValueError(f"{_os.fsdecode(log.path)}: its areas have different offsets; follow() shows a file of one "
                         f"offset in a clock with a zone")
    request = dict(places=places, prefixes=prefixes, strict=False, **_times.clock_keywords(window, log.tz, log._zone))
    if kind == "data":
        chosen, plan = log._plan(columns, places, prefixes, offsets, raw_times, status_columns, nullable, labels)
        request.update(data_areas=True, channels=None if chosen is None else _walk_keys(chosen), offsets=offsets)
    else:
        if columns is not None:
            raise ValueError("columns: the alarm frames have no channel columns")
        request.update(alarm_areas=True)
    follower = _core.Follower(_os.fsencode(log.path), int(interval * 1e6), bool(new_only), **request)
    if follower.failure() is not None:
        errno = follower.failure()
        if errno:
            raise OSError(errno, _os.strerror(errno), log.path)
        raise ValueError(f"{log.path!r}: not a file on disk (follow reads a file the logger writes)")
    return _frames_of(log, follower, kind, plan if kind == "data" else None, places, prefixes)


def _in_clock(log, frame):
    """A followed frame (its times as stored) in the file's clock: at its one offset, or in UTC."""
    if log.tz is None:
        return frame
    frame = _times.localize(frame, {"rows": 0}, "offset", log._offset)
    if log.tz == "utc":
        frame.index = frame.index.tz_convert("UTC")
        for column in frame.columns:
            if frame[column].dtype.kind == "M":
                frame[column] = frame[column].dt.tz_convert("UTC")
    return frame


def _walk_keys(chosen):
    from . import _tables
    return _tables.walk_keys(chosen)


def _frames_of(log, follower, kind, plan, places, prefixes):
    handle = _Follow(follower)
    log._reads.add(handle)
    ranges = _frames.RangeCounts()
    try:
        while True:
            try:
                chunk = follower.look()
            except KeyboardInterrupt:
                return
            if chunk is None:
                return
            for note in chunk["notes"]:
                _warnings.warn(f"{_os.fsdecode(log.path)}: {note}", RuntimeWarning, stacklevel=2)
            for p in chunk["problems"]:
                log._note(p)
            if kind == "data":
                if chunk["data"]["rows"] > 0:
                    frame = _in_clock(log, _frames.data_frame(chunk["data"], plan, ranges))
                    frame.attrs["problems"] = list(chunk["problems"])
                    yield frame
            else:
                frame, _ = _frames.alarm_frame(chunk["alarms"], places=places, prefixes=prefixes)
                frame = _in_clock(log, frame)
                if len(frame) > 0:
                    frame.attrs["problems"] = list(chunk["problems"])
                    yield frame
            if chunk["end"]:
                return
    finally:
        follower.close()
        log._reads.discard(handle)
        for p in ranges.problems():
            log._note(p)
