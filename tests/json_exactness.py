#!/usr/bin/env python3
"""The JSON output read back exactly.

Runs `dump_kwz --json -v` on the given log files and on the files `make_json_cases DIR` writes,
reads every line with Python's json module (floats as decimal.Decimal, so that nothing is
rounded on the way in), and compares the job, header, area, data, alarm and record-problem
objects with what this script decodes from the files' bytes on its own:

- each float bit for bit (the decimal rounded to the nearest 32-bit float, ties to even, in exact
  rational arithmetic), NaN by its sign, infinities by theirs; written with a fraction or an
  exponent, so that a reader takes it for a float; and the shortest such decimal;
- each integer, text (bytes up to the first NUL, as Latin-1), timestamp (to the microsecond) and
  duration (seconds with exactly six fraction digits) exactly.

It also checks the form of every line: UTF-8, one object per line (for str.splitlines() too, which
also ends lines at U+0085, U+2028 and U+2029), no member twice, "type" first, "file" the name as
given (UTF-8 where valid, other bytes as Latin-1). Exits 1 on any difference.

    json_exactness.py --tool build/dump_kwz --cases build/tests/make_json_cases samples/sample.kwz
"""

import argparse
import datetime
import decimal
import fractions
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
from decimal import Decimal

TIMESTAMP_LIMIT = (32535291599 - 599616000 + 1) * 1000000  # no calendar date from here on
EPOCH = datetime.datetime(1989, 1, 1)
NAMED_STATUSES = {2: "NotYetSet", 3: "Overrange", 4: "Underrange", 7: "RefError", 11: "Discontinuity"}
RECORD_PROBLEMS = ("Bad record prefix", "Record too short")


class Mismatch(Exception):
    pass


def be16(b, at):
    return struct.unpack_from(">H", b, at)[0]


def be32(b, at):
    return struct.unpack_from(">I", b, at)[0]


def be64(b, at):
    return struct.unpack_from(">Q", b, at)[0]


def text(b):
    """Bytes up to the first NUL, as Latin-1."""
    return b.split(b"\0", 1)[0].decode("latin-1")


def shown_name(path):
    """A file name as the JSON shows it: UTF-8 where valid, every other byte as Latin-1."""
    return path.decode("utf-8", "surrogateescape").translate(
        {0xDC80 + i: chr(0x80 + i) for i in range(128)})


def timestamp_text(us):
    if us >= TIMESTAMP_LIMIT:
        return None
    return (EPOCH + datetime.timedelta(microseconds=us)).strftime("%Y-%m-%dT%H:%M:%S.%f")


def float32_bits(d):
    """The bits of the 32-bit float nearest to the decimal d (ties to even), exactly."""
    return magnitude_bits(abs(fractions.Fraction(d))) | (1 << 31 if d.is_signed() else 0)


def magnitude_bits(x):
    """The bits of the 32-bit float nearest to the rational x >= 0 (ties to even)."""
    sign = 0
    if x == 0:
        return sign << 31
    e = x.numerator.bit_length() - x.denominator.bit_length()  # 2^e <= x < 2^(e+2)
    if fractions.Fraction(2) ** e > x:
        e -= 1
    if fractions.Fraction(2) ** (e + 1) <= x:
        e += 1
    e = max(e, -126)  # subnormals share the quantum 2^-149
    m = round(x / fractions.Fraction(2) ** (e - 23))  # round half to even
    if m == 1 << 24:
        m >>= 1
        e += 1
    if e > 127:
        return (sign << 31) | 0x7F800000
    if m < 1 << 23:
        return (sign << 31) | m
    return (sign << 31) | ((e + 127) << 23) | (m - (1 << 23))


def float_value(bits):
    """The exact magnitude of a finite float."""
    exponent, fraction = (bits >> 23) & 0xFF, bits & 0x7FFFFF
    if exponent == 0:
        return fractions.Fraction(fraction) * fractions.Fraction(2) ** -149
    return fractions.Fraction(fraction | 1 << 23) * fractions.Fraction(2) ** (exponent - 150)


def decimal_neighbours(x, n):
    """The decimals of n significant digits just below and just above x > 0."""
    e = len(str(x.numerator)) - len(str(x.denominator))
    while fractions.Fraction(10) ** e > x:
        e -= 1
    while fractions.Fraction(10) ** (e + 1) <= x:
        e += 1
    scale = fractions.Fraction(10) ** (n - 1 - e)
    low = (x * scale).__floor__()
    return fractions.Fraction(low) / scale, fractions.Fraction(-(-x * scale).__floor__()) / scale


def is_shortest(d, bits):
    """Whether the decimal d has the fewest significant digits of those that read back as the
    float, and of those the nearest to it (ties to an even last digit); a whole number in fixed
    form ("16777216.0") shows the float's exact value instead."""
    x, value = float_value(bits & 0x7FFFFFFF), abs(fractions.Fraction(d))
    _, digits, exponent = d.as_tuple()
    if x == 0:
        return value == 0
    if exponent == -1 and len(digits) > 1 and digits[-1] == 0:
        return value == x
    digits = list(digits)
    while len(digits) > 1 and digits[-1] == 0:
        digits.pop()
    n = len(digits)
    magnitude = bits & 0x7FFFFFFF
    if n > 1 and any(magnitude_bits(c) == magnitude for c in decimal_neighbours(x, n - 1)):
        return False
    low, high = decimal_neighbours(x, n)
    fits = [c for c in (low, high) if magnitude_bits(c) == magnitude]
    if value not in fits:
        return False
    if len(fits) == 2 and low != high and x - low != high - x:
        return value == (low if x - low < high - x else high)
    return True


def check_value(kind, stored, got):
    """Whether the JSON value `got` is exactly the stored value of this kind."""
    if kind == "float":
        exponent, fraction, negative = (stored >> 23) & 0xFF, stored & 0x7FFFFF, stored >> 31
        if exponent == 0xFF:
            word = ("NaN" if fraction else "Infinity")
            return got == ("-" + word if negative else word)
        return isinstance(got, Decimal) and float32_bits(got) == stored and is_shortest(got, stored)
    if kind == "integer":
        return type(got) is int and got == stored
    if kind == "text":
        return got == stored
    if kind == "timestamp":
        return got == timestamp_text(stored)
    if kind == "duration":
        return (isinstance(got, Decimal) and got.as_tuple().exponent == -6
                and got == Decimal(stored).scaleb(-6))
    raise AssertionError(kind)


class Decoder:
    """The objects a file's bytes call for, decoded here without the tool."""

    def __init__(self, data):
        self.data = data
        self.objects = []  # (type, members) in file order; values as (kind, stored) pairs
        self.channels = None  # of the latest data header whose table fits
        self.data_geometry = None
        self.alarm_geometry = None
        self.seen = set()  # what the file covers: value kinds, statuses, faults

    def walk(self):
        d, pos = self.data, 0
        first = True
        while pos + 8 <= len(d):
            tag, length = d[pos:pos + 4], be32(d, pos + 4)
            start = pos + 8
            if first and tag != b"QZQZ":
                return
            first = False
            if tag == b"QZQZ" or tag == b"EOF!":
                pos = start
                continue
            body = d[start:start + length]
            if tag == b"HDR1" and 72 <= length <= 1 << 20:
                self.job(body)
            elif tag == b"DHDR" and 96 <= length <= 1 << 20:
                self.data_header(body)
            elif tag == b"AHDR" and 12 <= length <= 1 << 20:
                self.alarm_geometry = (be32(body, 0), be32(body, 4), be32(body, 8))
                self.objects.append(("alarm_header", dict(zip(("bytes_per_record", "oldest", "newest"),
                                                              self.alarm_geometry))))
            elif tag in (b"DATA", b"ALRM"):
                self.area(tag.decode(), start, length)
            elif tag not in (b"HDR1", b"DHDR", b"AHDR"):
                return
            pos = start + length

    def job(self, h):
        zone = struct.unpack_from(">i", h, 40)[0]
        valid = zone == -1 or -1439 <= zone <= 1439
        job = {"job": text(h[0:16]), "schedule_type": chr(be32(h, 36) & 0xFF), "schedule": text(h[44:60]),
               "serial": text(h[60:72]), "timezone_minutes": zone if valid else None, "sha1": h[16:36].hex()}
        if not valid:
            job["problem"] = {"message": "Bad timezone", "value": zone & 0xFFFFFFFF}
        self.objects.append(("job", job))

    def data_header(self, h):
        count = be32(h, 12)
        self.data_geometry = (be32(h, 0), be32(h, 4), be32(h, 8))
        header = dict(zip(("bytes_per_record", "oldest", "newest"), self.data_geometry), datapoints=count)
        if len(h) < 16 + 80 * count:
            self.channels = None
            header["channels"] = None
        else:
            self.channels = []
            seen = set()
            for j in range(count):
                e = h[16 + 80 * j:96 + 80 * j]
                identifier = text(e[16:32])
                own = identifier and not re.fullmatch("#[0-9]+", identifier) and identifier not in seen
                seen.add(identifier)
                self.channels.append({
                    "index": j, "key": identifier if own else "#%d" % j, "identifier": identifier,
                    "name": text(e[0:16]) + text(e[56:64]), "units": text(e[32:48]) if e[32] else "",
                    "format": text(e[48:56]) if e[48] else text(e[49:56]), "prefix": be16(e, 66)})
            header["channels"] = self.channels
        self.objects.append(("data_header", header))

    def area(self, tag, start, length):
        if tag == "DATA":
            geometry = self.data_geometry if self.channels is not None else None
        else:
            geometry = self.alarm_geometry
        if geometry is None:
            return
        size, oldest, newest = geometry
        if oldest >= 1 << 31:
            self.objects.append(("area", {"tag": tag, "start": start, "size": length, "records": 0}))
            return
        if size == 0 or (tag == "ALRM" and size < 12):
            return
        capacity = length // size
        if oldest >= capacity or newest >= capacity:
            return
        count = newest - oldest + 1 if oldest <= newest else newest - oldest + capacity + 1
        self.objects.append(("area", {"tag": tag, "start": start, "size": length, "records": count}))
        slot = oldest
        for _ in range(count):
            at = start + slot * size
            record = self.data[at:at + size]
            if len(record) == size:
                (self.data_record if tag == "DATA" else self.alarm_record)(record, slot, at)
            slot = 0 if slot + 1 == capacity else slot + 1

    def record_problem(self, message, value, at, slot):
        self.seen.add(message)
        self.objects.append(("problem", {"message": message, "value": value, "at": at, "slot": slot}))

    def data_record(self, r, slot, at):
        if len(r) < 10:
            if len(r) >= 2 and r[1] >> 4 not in (6, 8):
                return self.record_problem("Bad record prefix", be16(r, 0), at, slot)
            return self.record_problem("Record too short", len(r), at, slot)
        kind = r[1] >> 4
        if kind not in (6, 8):
            return self.record_problem("Bad record prefix", be16(r, 0), at, slot)
        time_us = be64(r, 2)
        record = {"slot": slot, "at": at, "prefix": be16(r, 0), "time": ("timestamp", time_us),
                  "time_us": time_us, "values": {}, "status": {}, "offsets_us": {}, "prefixes": {}}
        pos, fault = 10, None
        for channel in self.channels:
            key = channel["key"]
            if len(r) - pos < 2:
                fault = {"message": "Datapoint past end of record"}
                break
            payload = r[pos]
            if payload != channel["prefix"] >> 8:
                fault = {"message": "Bad datapoint prefix", "value": be16(r, pos)}
                break
            if len(r) - pos - 2 < payload:
                fault = {"message": "Datapoint past end of record"}
                break
            value_type, status = r[pos + 1] >> 4, r[pos + 1] & 0x0F
            value = r[pos + 2:pos + 2 + payload]
            if kind == 6:
                if payload < 4:
                    fault = {"message": "Datapoint too short", "value": be16(r, pos)}
                    break
                offset, value = be32(value, 0), value[4:]
            if status != 1:
                shape = ("status", 0) if status in NAMED_STATUSES else ("raw", 4)
            else:
                shape = {1: ("float", 4), 2: ("integer", 4), 3: ("text", 0), 4: ("timestamp", 8),
                         5: ("duration", 8)}.get(value_type, ("raw", 4))
            if len(value) < shape[1]:
                fault = {"message": "Datapoint too short", "value": be16(r, pos)}
                break
            self.seen.add("status %d" % status)
            self.seen.add("type %d" % value_type)
            if shape[0] == "status":
                record["status"][key] = NAMED_STATUSES[status]
            elif shape[0] == "raw":
                record["status"][key] = "?%08x" % struct.unpack_from("<I", value, 0)[0]
            else:
                stored = {"float": lambda: be32(value, 0), "integer": lambda: struct.unpack_from(">i", value, 0)[0],
                          "text": lambda: text(value), "timestamp": lambda: be64(value, 0),
                          "duration": lambda: be64(value, 0)}[shape[0]]()
                record["values"][key] = (shape[0], stored)
                self.seen.add(shape[0])
                if shape[0] == "float" and (stored >> 23) & 0xFF == 0xFF:
                    self.seen.add(("-" if stored >> 31 else "+") + ("NaN" if stored & 0x7FFFFF else "Infinity"))
            if kind == 6:
                record["offsets_us"][key] = offset
            record["prefixes"][key] = be16(r, pos)
            pos += 2 + payload
        for member in ("status", "offsets_us", "prefixes"):
            if not record[member]:
                del record[member]
        if fault:
            self.seen.add(fault["message"])
            record["problem"] = fault
        self.objects.append(("data", record))

    def alarm_record(self, r, slot, at):
        if len(r) < 12 or r[1] >> 4 != 7 or r[0] + 2 != len(r):
            return self.record_problem("Bad record prefix", be16(r, 0) if len(r) >= 2 else 0, at, slot)
        time_us = be64(r, 2)
        if "\x85" in text(r[12:]):
            self.seen.add("NEXT LINE in a text")
        self.objects.append(("alarm", {"slot": slot, "at": at, "prefix": be16(r, 0), "time": ("timestamp", time_us),
                                       "time_us": time_us, "alarm": r[10], "transition": r[11],
                                       "text": text(r[12:])}))


def unique_members(pairs):
    names = [name for name, _ in pairs]
    if len(set(names)) != len(names):
        raise Mismatch("a member appears twice: %r" % names)
    return dict(pairs)


def read_lines(out, name):
    if not out.endswith(b"\n"):
        raise Mismatch("the output does not end with a line end")
    text_lines = out.decode("utf-8").split("\n")[:-1]
    # Every line splitter sees the same lines: U+0085, U+2028 and U+2029 (str.splitlines() ends a
    # line at each) are escaped like the control characters.
    if out.decode("utf-8").splitlines() != text_lines:
        raise Mismatch("str.splitlines() finds a line end inside a line")
    objects = []
    for number, line in enumerate(text_lines, 1):
        if "\x7f" in line:
            raise Mismatch("line %d: a byte 0x7F not escaped" % number)
        obj = json.loads(line, parse_float=Decimal, object_pairs_hook=unique_members)
        if not isinstance(obj, dict) or next(iter(obj), None) != "type" or "file" not in obj:
            raise Mismatch("line %d: not an object with its type first and a file: %s" % (number, line))
        if obj["file"] != (None if obj["type"] == "end" else name):
            raise Mismatch("line %d: file %r, not %r" % (number, obj["file"], name))
        objects.append(obj)
    return objects


def compare(expected, got, where):
    for member, want in expected.items():
        if member not in got:
            raise Mismatch("%s: no member %s" % (where, member))
        have = got[member]
        if member == "time":
            ok = have == timestamp_text(want[1])
        elif member == "values":
            ok = set(have) == set(want) and all(check_value(*want[k], have[k]) for k in want)
            if not ok:
                bad = [k for k in want if k not in have or not check_value(*want[k], have[k])]
                raise Mismatch("%s: values %s: %r, stored %r" % (where, bad, {k: have.get(k) for k in bad},
                                                                 {k: want[k] for k in bad}))
        elif isinstance(want, int) and not isinstance(want, bool):
            ok = type(have) is int and have == want
        else:
            ok = have == want
        if not ok:
            raise Mismatch("%s: %s is %r, stored %r" % (where, member, have, want))
    extra = set(got) - set(expected) - {"type", "file"}
    if extra:
        raise Mismatch("%s: members not expected: %s" % (where, sorted(extra)))


def check_file(tool, path):
    run = subprocess.run(tool + ["--json", "-v", path], capture_output=True)
    if run.returncode != 0:
        raise Mismatch("exit status %d: %s" % (run.returncode, run.stderr.decode(errors="replace")))
    objects = read_lines(run.stdout, shown_name(path))
    with open(path, "rb") as f:
        decoder = Decoder(f.read())
    decoder.walk()
    checked_types = {"job", "data_header", "alarm_header", "area", "data", "alarm"}
    got = [o for o in objects if o["type"] in checked_types
           or (o["type"] == "problem" and o.get("message") in RECORD_PROBLEMS)]
    if len(got) != len(decoder.objects):
        raise Mismatch("%d objects, %d decoded" % (len(got), len(decoder.objects)))
    for i, ((kind, expected), obj) in enumerate(zip(decoder.objects, got)):
        if obj["type"] != kind:
            raise Mismatch("object %d is a %s, decoded a %s" % (i, obj["type"], kind))
        compare(expected, obj, "%s object %d" % (kind, i))
    return decoder.seen, sum(len(e.get("values", {})) for k, e in decoder.objects if k == "data")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--cases", required=True, help="the program that writes the case files")
    parser.add_argument("--emulator", default="",
                        help="what runs the programs, its words joined by '|' (wine, for a cross build)")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    emulator = [w for w in args.emulator.split("|") if w]
    tool = emulator + [args.tool]
    decimal.getcontext().prec = 200
    seen, values, failures = set(), 0, 0
    with tempfile.TemporaryDirectory(prefix="json_exactness.") as work:
        subprocess.run(emulator + [args.cases, work], check=True)
        paths = [os.fsencode(p) for p in args.files]
        paths += sorted(os.path.join(os.fsencode(work), n) for n in os.listdir(os.fsencode(work)))
        for path in paths:
            try:
                file_seen, file_values = check_file(tool, path)
                seen |= file_seen
                values += file_values
                print("ok   %s: %d values" % (shown_name(path), file_values))
            except (Mismatch, ValueError) as e:
                failures += 1
                print("FAIL %s: %s" % (shown_name(path), e))
    wanted = ({"float", "integer", "text", "timestamp", "duration", "+NaN", "-NaN", "+Infinity", "-Infinity"}
              | {"status %d" % s for s in range(16)} | {"type %d" % t for t in range(16)}
              | {"Bad datapoint prefix", "Datapoint too short", "Datapoint past end of record", "Bad record prefix"}
              | {"NEXT LINE in a text"})
    missing = sorted(wanted - seen)
    if missing:
        failures += 1
        print("FAIL the files cover no %s" % ", ".join(missing))
    print("%d values compared; %s" % (values, "all exact" if failures == 0 else "%d files differ" % failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
