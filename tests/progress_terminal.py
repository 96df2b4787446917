"""The progress line where people see it: standard error a pseudo-terminal, over a few hundred
files with a pattern that names none among them (a diagnostic in the middle).

The driver is the tool's run on its own standard streams with a clock that moves 100 ms at every
look (tests/support/progress_driver.cpp), so the line is drawn many times without a wait; the
tool itself shows that a pipe or a file gets no progress unless asked, and plain lines then.
Exit 77 (skipped) where the system has no pseudo-terminal, but in CI (CI set), where that fails."""

import argparse
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile

FILES = 300
PROGRESS = re.compile(rb"dump_kwz: \d+/\d+ files, \d+ records, \d+\.\d MB/s, (\d+:\d\d(:\d\d)? left|\? left)")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run_in_pty(command, stdout_path):
    """Runs command with standard error a pseudo-terminal and standard output a file (or the
    same terminal, without a path); returns what the terminal received and the exit status."""
    master, slave = os.openpty()
    if stdout_path is None:
        child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
    else:
        with open(stdout_path, "wb") as out:
            child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=slave)
    os.close(slave)
    got = bytearray()
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            child.kill()
            fail("no end from " + " ".join(command))
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the child has gone and the terminal is closed
            break
        if not chunk:
            break
        got += chunk
    os.close(master)
    return bytes(got), child.wait()


def screen(data):
    """The rows a terminal shows after `data`: carriage return to the row's start, line feed
    to the next row, every other byte written over what is there."""
    rows, row, col = [bytearray()], 0, 0
    for b in data:
        if b == 0x0D:
            col = 0
        elif b == 0x0A:
            row += 1
            col = 0
            if row == len(rows):
                rows.append(bytearray())
        else:
            line = rows[row]
            if col >= len(line):
                line.extend(b" " * (col - len(line) + 1))
            line[col] = b
            col += 1
    return [bytes(r).rstrip(b" ") for r in rows]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--sample", required=True)
    args = parser.parse_args()
    try:
        os.close(os.openpty()[0])
    except OSError as e:
        print(f"no pseudo-terminal on this system ({e}): the progress line in a terminal is not tested")
        sys.exit(1 if os.environ.get("CI") else 77)

    with tempfile.TemporaryDirectory(prefix="dump_kwz_progress.") as tmp:
        names = []
        for i in range(FILES):
            name = os.path.join(tmp, f"f{i:04d}.kwz")
            shutil.copyfile(args.sample, name)
            names.append(name)
            if i == FILES // 2:
                names.append(os.path.join(tmp, "missing.kwz"))  # a pattern that names no file
        diagnostic = b"dump_kwz: no files matching '" + os.fsencode(os.path.join(tmp, "missing.kwz")) + b"'"
        out_path = os.path.join(tmp, "out")

        for options in (["-d"], ["-v", "--jobs=1"], ["--json", "--jobs=4"], ["--csv", "-d"], ["--html", "--jobs=2"],
                        ["--summary"]):
            plain = subprocess.run([args.tool, "--no-progress"] + options + names, capture_output=True)
            if plain.returncode != 1 or plain.stderr != diagnostic + b"\n":
                fail(f"{options}: the run without progress: {plain.returncode} {plain.stderr[:200]!r}")

            data, status = run_in_pty([args.driver] + options + names, out_path)
            with open(out_path, "rb") as f:
                if f.read() != plain.stdout:
                    fail(f"{options}: standard output differs from the run without progress")
            if status != 1:
                fail(f"{options}: status {status}")
            drawn = [m.group(0) for m in PROGRESS.finditer(data)]
            if len(set(drawn)) < 3:
                fail(f"{options}: the line was not drawn and rewritten: {data[:300]!r}")
            # Each drawing starts the row again; the terminal's rows at the end: the diagnostic
            # alone, whole, and nothing of the line.
            if data.count(b"\r" + b"dump_kwz: ") < len(drawn):
                fail(f"{options}: a line drawn but not from the row's start")
            rows = [r for r in screen(data) if r]
            if rows != [diagnostic]:
                fail(f"{options}: the terminal shows {rows!r}, not the diagnostic alone")
            if (diagnostic + b"\r\n") not in data:
                fail(f"{options}: the diagnostic was not written whole")
            if not data.endswith(b"\r"):
                fail(f"{options}: the line was not erased at the end: {data[-100:]!r}")
            print(f"ok {options}: drawn {len(drawn)} times ({len(set(drawn))} different), erased, "
                  f"the diagnostic whole, standard output the same")

        # Both streams on the terminal, the line forced: it steps aside for the data and never
        # covers an unfinished line of it; the screen at the end holds the data and the
        # diagnostic as without progress.
        for options in (["-v", "--jobs=1"], ["--json", "--jobs=4"]):
            plain = subprocess.run([args.tool, "--no-progress"] + options + names, capture_output=True)
            data, status = run_in_pty([args.driver, "--progress"] + options + names, None)
            if not PROGRESS.search(data):
                fail(f"{options}, both streams on the terminal: the line was never drawn")
            shown = [r for r in screen(data) if r]
            expected = [r for r in plain.stdout.split(b"\n") if r] + [diagnostic]
            if sorted(shown) != sorted(expected) or status != 1:
                fail(f"{options}, both streams on the terminal: the screen differs from the output")
            print(f"ok {options}: both streams on the terminal, the screen as without progress")

        # The tool itself: on a terminal a short run shows nothing (no line before a second).
        data, status = run_in_pty([args.tool, "-d"] + names, out_path)
        if b"files," in data or screen(data) != [diagnostic, b""]:
            fail(f"a short run on a terminal: {data[:300]!r}")
        # Through a pipe, standard error holds no progress; with --progress plain lines only.
        piped = subprocess.run([args.tool, "-d"] + names, capture_output=True)
        if piped.stderr != diagnostic + b"\n":
            fail(f"progress through a pipe: {piped.stderr[:300]!r}")
        err_path = os.path.join(tmp, "err")
        with open(err_path, "wb") as err:
            forced = subprocess.run([args.tool, "-d", "--progress"] + names, stdout=subprocess.PIPE, stderr=err)
        with open(err_path, "rb") as f:
            lines = f.read()
        if forced.stdout != piped.stdout or b"\r" in lines or not lines.endswith(b"\n"):
            fail(f"--progress to a file: {lines[:300]!r}")
        kept = [line for line in lines.split(b"\n")[:-1] if not PROGRESS.fullmatch(line)]
        if kept[:1] != [diagnostic] or len(kept) != 2 or not re.fullmatch(
                rb"dump_kwz: %d/%d files, \d+ records, \d+\.\d MB/s, done in \d+:\d\d" % (FILES, FILES), kept[1]):
            fail(f"--progress to a file, its lines: {kept!r}")
        print("ok: the tool on a terminal, through a pipe, and forced to a file")


if __name__ == "__main__":
    main()
