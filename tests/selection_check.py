#!/usr/bin/env python3
"""Chosen channels, a window of time and the CSV, checked against the full JSON.

For each log file (the ones given and those `make_json_cases DIR` writes):

- `--json -h -d -a` with --channels, --from and --to must equal the full `--json -h -d -a`
  filtered here: data and alarm objects whose time_us lies outside [from, to) dropped (with the
  problem that cuts a record off), the problem objects of records whose time cannot be read kept,
  each data object's values and side members down to the chosen channels in the order chosen,
  everything else as it is;
- `--csv -d` (with the same selection) read back by Python's csv module must hold, row for row,
  the data objects of `--json -d`: the file, the time, each channel's value as the JSON writes it
  and each status; and pandas.read_csv(keep_default_na=False) must give the same values, floats
  bit for bit;
- `--csv -a` the alarm objects, and `--csv -d` over all the files at once one table of the union
  of their channel keys, each row naming its file.

Exits 1 on any difference.

    selection_check.py --tool build/dump_kwz --cases build/tests/make_json_cases samples/sample.kwz
"""

import argparse
import csv
import io
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
from decimal import Decimal


class Mismatch(Exception):
    pass


def run(tool, args):
    done = subprocess.run(tool + args, capture_output=True)
    return done.stdout, done.stderr.decode("utf-8", "replace"), done.returncode


def objects(out):
    """Each line as a list of (member, value) pairs, numbers kept as their text."""
    return [json.loads(line, object_pairs_hook=list, parse_float=str, parse_int=str)
            for line in out.decode("utf-8").split("\n") if line]


def member(obj, name, default=None):
    for k, v in obj:
        if k == name:
            return v
    return default


def chosen_keys(header, names):
    """The keys of the channels `names` choose in a data_header object's table, each once."""
    channels = member(header, "channels") or []
    by_key = {member(c, "key"): int(member(c, "index")) for c in channels}
    key_of = {int(member(c, "index")): member(c, "key") for c in channels}
    keys = []
    for name in names:
        index = by_key.get(name)
        if index is None and name.startswith("#") and name[1:].isdigit() and (name == "#0" or name[1] != "0"):
            index = int(name[1:]) if int(name[1:]) in key_of else None
        if index is not None and key_of[index] not in keys:
            keys.append(key_of[index])
    return keys


def inside(obj, window):
    t = int(member(obj, "time_us"))
    return window[0] <= t and (window[1] is None or t < window[1])


def filtered(full, names, window):
    """The full output as the selection should narrow it."""
    out = []
    keys = None
    for obj in full:
        kind = member(obj, "type")
        if kind == "data_header":
            keys = chosen_keys(obj, names) if names is not None else None
        if kind in ("data", "alarm") and window is not None and not inside(obj, window):
            continue
        if kind == "data" and keys is not None:
            narrowed = []
            for name, value in obj:
                if name in ("values", "status", "offsets_us", "prefixes"):
                    pairs = dict(value)
                    value = [(k, pairs[k]) for k in keys if k in pairs]
                    if not value and name != "values":
                        continue
                narrowed.append((name, value))
            obj = narrowed
        out.append(obj)
    return out


def selections(full):
    """Channel choices and windows made from what the file holds."""
    headers = [o for o in full if member(o, "type") == "data_header" and member(o, "channels")]
    times = sorted(int(member(o, "time_us")) for o in full if member(o, "type") in ("data", "alarm"))
    choices = [None]
    if headers:
        keys = [member(c, "key") for c in member(headers[0], "channels")]
        choices.append([keys[-1], keys[0]])
        # "#index" names any channel; a key given twice counts once.
        choices.append(["#%d" % (len(keys) - 1)] + keys[: len(keys) // 2] + ["#0"])
        choices[-1] = list(dict.fromkeys(choices[-1]))
    windows = [None]
    if times:
        a, b = times[len(times) // 4], times[(3 * len(times)) // 4]
        windows.append((a, b if b > a else a + 1))
        windows.append((times[len(times) // 2], None))
    pairs = [(c, w) for c in choices for w in windows if c is not None or w is not None]
    if headers:
        # Every key by its text, as the JSON names it (bytes beyond ASCII go as UTF-8).
        pairs.append((keys[::-1], None))
    return pairs


def selection_args(names, window):
    args = []
    if names is not None:
        args.append("--channels=" + ",".join(names))
    if window is not None:
        args.append("--from=" + time_text(window[0]))
        if window[1] is not None:
            args.append("--to=" + time_text(window[1]))
    return args


def time_text(us):
    """A time as --from takes it, to the microsecond."""
    days, rest = divmod(us, 86400 * 1000000)
    import datetime
    d = datetime.date(1989, 1, 1) + datetime.timedelta(days=days)
    seconds, micros = divmod(rest, 1000000)
    return "%04d-%02d-%02dT%02d:%02d:%02d.%06d" % (d.year, d.month, d.day, seconds // 3600, seconds // 60 % 60,
                                                  seconds % 60, micros)


def check_selection(tool, path):
    full_out, _, status = run(tool, ["--json", "-h", "-d", "-a", path])
    full = objects(full_out)
    for names, window in selections(full):
        args = selection_args(names, window)
        out, err, status = run(tool, ["--json", "-h", "-d", "-a"] + args + [path])
        got = objects(out)
        expected = filtered(full, names, window)
        if got != expected:
            at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
            raise Mismatch("%s %s: object %d\n  got:      %s\n  expected: %s" % (
                path, " ".join(args), at, got[at] if at < len(got) else "(none)",
                expected[at] if at < len(expected) else "(none)"))
        if status != 0 or "no channel" in err:
            raise Mismatch("%s %s: status %d, %s" % (path, " ".join(args), status, err))


# --- the CSV -------------------------------------------------------------------------------

def cell_of(value):
    """A JSON value (numbers as their text) as the CSV writes it."""
    return "" if value is None else value


def expected_rows(json_out, columns):
    rows = []
    for obj in objects(json_out):
        if member(obj, "type") != "data":
            continue
        values, status = dict(member(obj, "values", [])), dict(member(obj, "status", []))
        rows.append([member(obj, "file"), cell_of(member(obj, "time"))] +
                    [cell_of(values.get(k, "")) for k in columns] + [status.get(k, "") for k in columns])
    return rows


def csv_rows(out):
    text = out.decode("utf-8")
    if "\ufeff" in text:
        raise Mismatch("a byte-order mark in the CSV")
    return list(csv.reader(io.StringIO(text, newline="")))


def float32_of(text):
    """The 32-bit float a decimal text (or NaN/Infinity word) names, as its bits; exact rounding
    through float64 holds here: the text is the shortest that reads back as that float."""
    return struct.unpack("<I", struct.pack("<f", float(text)))[0]


def check_pandas(csv_out, rows, columns, what):
    try:
        import pandas
    except ImportError:
        return False
    frame = pandas.read_csv(io.BytesIO(csv_out), keep_default_na=False, low_memory=False)
    if list(frame.columns) != rows[0]:
        raise Mismatch("%s: pandas columns %s" % (what, list(frame.columns)))
    for r, (got_row, row) in enumerate(zip(frame.astype(object).values.tolist(), rows[1:])):
        for c, (got, expected) in enumerate(zip(got_row, row)):
            if isinstance(got, str):
                same = got == expected
            elif isinstance(got, float):
                # A float column: each text reads back as the same 32-bit float (channels) or the
                # same float64 as Python reads it (durations, whole numbers).
                same = expected != "" and (float(expected) == got or float32_of(expected) == float32_of(repr(got)))
            else:
                same = expected != "" and int(expected) == int(got)
            if not same:
                raise Mismatch("%s: pandas row %d column %s: %r, expected %r" % (what, r, rows[0][c], got, expected))
    if len(frame) != len(rows) - 1:
        raise Mismatch("%s: pandas read %d rows, expected %d" % (what, len(frame), len(rows) - 1))
    return True


def check_csv(tool, paths, what):
    json_out, _, _ = run(tool, ["--json", "-h", "-d"] + paths)
    columns = []
    for obj in objects(json_out):
        if member(obj, "type") == "data_header":
            for c in member(obj, "channels") or []:
                if member(c, "key") not in columns:
                    columns.append(member(c, "key"))
    csv_out, err, status = run(tool, ["--csv", "-d"] + paths)
    rows = csv_rows(csv_out)
    header = ["file", "time"] + columns + [k + "_status" for k in columns]
    expected = [header] + expected_rows(json_out, columns)
    if rows != expected:
        at = next((i for i, (a, b) in enumerate(zip(rows, expected)) if a != b), min(len(rows), len(expected)))
        raise Mismatch("%s: CSV row %d\n  got:      %s\n  expected: %s" % (
            what, at, rows[at] if at < len(rows) else "(none)", expected[at] if at < len(expected) else "(none)"))
    if not csv_out.endswith(b"\r\n") or b"\r\n" not in csv_out.split(b"\n")[0] + b"\n":
        raise Mismatch("%s: CSV lines do not end with CRLF" % what)
    return check_pandas(csv_out, expected, columns, what)


def check_csv_selection(tool, path):
    full = objects(run(tool, ["--json", "-h", "-d", path])[0])
    for names, window in selections(full):
        if names is None:
            continue
        args = selection_args(names, window)
        rows = csv_rows(run(tool, ["--csv", "-d"] + args + [path])[0])
        expected = [["file", "time"] + names + [k + "_status" for k in names]]
        # The columns are the names as chosen; each names a channel of the header in effect.
        key_of = {}
        for obj in objects(run(tool, ["--json", "-h", "-d"] + args + [path])[0]):
            kind = member(obj, "type")
            if kind == "data_header" and member(obj, "channels"):
                taken = set()
                key_of = {}
                for name in names:
                    found = chosen_keys(obj, [name])
                    if found and found[0] not in taken:
                        key_of[name] = found[0]
                        taken.add(found[0])
            if kind != "data":
                continue
            values, status = dict(member(obj, "values", [])), dict(member(obj, "status", []))
            cells = [cell_of(values.get(key_of[n], "")) if n in key_of else "" for n in names]
            states = [status.get(key_of[n], "") if n in key_of else "" for n in names]
            expected.append([member(obj, "file"), cell_of(member(obj, "time"))] + cells + states)
        if rows != expected:
            at = next((i for i, (a, b) in enumerate(zip(rows, expected)) if a != b), min(len(rows), len(expected)))
            raise Mismatch("%s %s: CSV row %d\n  got:      %s\n  expected: %s" % (
                path, " ".join(args), at, rows[at] if at < len(rows) else "(none)",
                expected[at] if at < len(expected) else "(none)"))


def check_alarm_csv(tool, path):
    json_out, _, _ = run(tool, ["--json", "-a", path])
    rows = csv_rows(run(tool, ["--csv", "-a", path])[0])
    expected = [["file", "time", "alarm", "transition", "text"]]
    for obj in objects(json_out):
        if member(obj, "type") == "alarm":
            expected.append([member(obj, "file"), cell_of(member(obj, "time")), member(obj, "alarm"),
                             member(obj, "transition"), member(obj, "text")])
    if rows != expected:
        at = next((i for i, (a, b) in enumerate(zip(rows, expected)) if a != b), min(len(rows), len(expected)))
        raise Mismatch("%s: alarm CSV row %d\n  got:      %s\n  expected: %s" % (
            path, at, rows[at] if at < len(rows) else "(none)", expected[at] if at < len(expected) else "(none)"))


def pandas_interpreter():
    """Re-runs the check with Debian's interpreter where the one running it lacks pandas."""
    try:
        import pandas  # noqa: F401
        return
    except ImportError:
        pass
    debian = "/usr/bin/python3"
    if os.path.realpath(sys.executable) != os.path.realpath(debian) and os.path.exists(debian):
        if subprocess.run([debian, "-c", "import pandas"], capture_output=True).returncode == 0:
            os.execv(debian, [debian] + sys.argv)


def main():
    pandas_interpreter()
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--cases", help="make_json_cases, to write more files")
    parser.add_argument("--emulator", default="", help="words run before the tool and the cases, joined by '|'")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    emulator = [w for w in args.emulator.split("|") if w]
    tool = emulator + [args.tool]
    with tempfile.TemporaryDirectory() as folder:
        paths = list(args.files)
        if args.cases:
            subprocess.run(emulator + [args.cases, folder], check=True)
            paths += sorted(os.path.join(folder, n) for n in os.listdir(folder))
        pandas_used = False
        try:
            for path in paths:
                check_selection(tool, path)
                pandas_used |= check_csv(tool, [path], path)
                check_csv_selection(tool, path)
                check_alarm_csv(tool, path)
            check_csv(tool, paths, "all files in one table")
        except Mismatch as m:
            print("MISMATCH:", m)
            return 1
    if not pandas_used:
        message = "pandas is not installed: the CSV was read back by the csv module only"
        if os.environ.get("CI"):
            print(message + "; CI must check it with pandas")
            return 1
        print(message)
    print("selection and CSV: %d files, as the JSON has them" % len(paths))
    return 0


if __name__ == "__main__":
    sys.exit(main())
