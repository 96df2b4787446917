"""How far a long read of many files is, on standard error: a tqdm bar where tqdm is installed
(Debian's python3-tqdm), else the tool's own line: rewritten in place on a terminal, plain
lines elsewhere (a first after a second, one every 5 seconds, a last at the end).

The reads of many files call reporter(progress, files, what) once, and pass the reporter as
the native read's progress (or call it themselves as progress(files_done, files, records)),
then close() it however the read ends. progress=False gives None: nothing is written."""

import sys
import time

FIRST = 1.0  # seconds before anything is shown
EVERY_TERMINAL = 0.25
EVERY_LINES = 5.0


def reporter(progress, files, what="files"):
    """The reporter of a read of `files` files, or None with progress=False. progress=True: tqdm
    where it can be imported, else the plain line; a callable is called as
    progress(files_done, files, records) instead."""
    if progress is False or progress is None:
        return None
    if progress is True:
        try:
            import tqdm  # noqa: PLC0415 - optional, and only where asked for
        except ImportError:
            return _Line(files, what)
        return _Tqdm(tqdm.tqdm, files, what)
    if callable(progress):
        return _Callback(progress)
    raise TypeError(f"progress={progress!r}: True, False or a callable")


class _Callback:
    def __init__(self, call):
        self._call = call

    def __call__(self, done, files, records):
        self._call(done, files, records)

    def close(self):
        pass


class _Tqdm:
    def __init__(self, make, files, what):
        self._bar = make(total=files, unit=" " + what.rstrip("s"), desc="dump_kwz", file=sys.stderr,
                         leave=False, mininterval=EVERY_TERMINAL, delay=FIRST)
        self._done = 0

    def __call__(self, done, files, records):
        if done > self._done:
            self._bar.set_postfix_str(f"{records} records", refresh=False)
            self._bar.update(done - self._done)
            self._done = done

    def close(self):
        self._bar.close()


class _Line:
    """The tool's progress line: files done of all, records, time left."""

    def __init__(self, files, what, stream=None, clock=time.monotonic):
        self._stream = stream if stream is not None else sys.stderr
        self._clock = clock
        self._files = files
        self._what = what
        self._started = clock()
        self._next = self._started + FIRST
        isatty = getattr(self._stream, "isatty", None)
        self._terminal = bool(isatty and isatty())
        self._every = EVERY_TERMINAL if self._terminal else EVERY_LINES
        self._shown = 0
        self._last = (0, 0)
        self._closed = False

    def text(self, now, last=False):
        done, records = self._last
        elapsed = now - self._started
        s = f"dump_kwz: {done}/{self._files} {self._what}, {records} records, "
        if last:
            return s + "done in " + _duration(elapsed)
        if done == 0:
            return s + "? left"
        return s + _duration(elapsed * (self._files - done) / done) + " left"

    def __call__(self, done, files, records):
        self._last = (done, records)
        now = self._clock()
        if now < self._next or self._closed:
            return
        self._next = now + self._every
        text = self.text(now)
        if self._terminal:
            pad = " " * max(0, self._shown - len(text))
            self._stream.write("\r" + text + pad)
            self._shown = len(text)
        else:
            self._stream.write(text + "\n")
        self._stream.flush()

    def close(self):
        if self._closed:
            return
        self._closed = True
        if self._terminal:
            if self._shown:
                self._stream.write("\r" + " " * self._shown + "\r")
        else:
            self._stream.write(self.text(self._clock(), last=True) + "\n")
        self._stream.flush()


def _duration(seconds):
    seconds = int(seconds + 0.5)
    h, m, s = seconds // 3600, seconds // 60 % 60, seconds % 60
    return f"{h}:{m:02d}:{s:02d}" if h else f"{m}:{s:02d}"
