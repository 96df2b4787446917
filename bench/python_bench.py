#!/usr/bin/python3
"""The Python package's benchmark: prints its figures side by side with their yardsticks, in one
run (run by hand, not a test):

  - data() of the 1M-record file of 8 float channels (a) on one thread against a plain numpy
    route to the same frame (numpy.fromfile of the record area with a big-endian structured
    dtype, native float32 columns and the time index, in ring order): the median of the
    pairwise ratios of interleaved runs (target: at most 2);
  - data() against the --json recipe of docs/forms.md (the tool's JSON into a file, pandas.read_json,
    json_normalize), one run (target: at least 50 times as fast);
  - the peak resident memory of data() above the interpreter with numpy and pandas loaded,
    against the returned frame's memory (target: at most 1.5 times), each in a child process;
  - the peak of iter_data over the 10M-record file (c) against the same over (a) (target: within
    10%);
  - the reads of the log file that open() and its metadata make (strace on that file alone),
    for (a) and (c) (target: the same count, at most 16);
  - read_data() over the 500 files of fleet-500 (5,000 records of 8 floats each) with jobs=8
    against jobs=1: the median of the ratios of interleaved pairs (target: at least 4 times as
    fast), beside the per-file route it replaces (read_file of each file and pandas.concat);
    the same over the 2,000 files of 100 records of fleet-2000;
    and the peak memory of read_data() over fleet-500 against its frame's;
  - dump_kwz.dask.read_data() over fleet-500 computed on a distributed.LocalCluster of two
    worker processes of one thread each (the whole frame to the client, and the sum of one
    channel, against the sum over as many empty partitions: Dask's own cost), and whether its
    frame equals read_data()'s.

    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j
    /usr/bin/python3 bench/python_bench.py [--build build] [--runs 7] [--no-10m] [--no-dask] [--inputs DIR]

The inputs are written by the project's own benchmark program (build/bench/dump_kwz_bench
--write-only) into a temporary folder, unless --inputs names a folder that has them.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Each measurement runs in a child of its own: the same interpreter, the built package first on
# its path. Each prints one JSON object.
CHILD_PRELUDE = """
import gc, json, os, resource, statistics, sys, time
import numpy as np
import pandas as pd
import dump_kwz
def peak_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
"""

# The numpy route to the frame of (a): the record area read whole with a structured dtype, the
# ring put in order, native float32 columns, the time index.
NUMPY_ROUTE = """
def numpy_route(path, start, records, oldest, channels):
    fields = [("prefix", ">u2"), ("time", ">u8")]
    for j in range(channels):
        fields += [("p%d" % j, ">u2"), ("v%d" % j, ">f4")]
    ring = np.fromfile(path, dtype=np.dtype(fields), count=records, offset=start)
    if oldest:
        ring = np.concatenate([ring[oldest:], ring[:oldest]])
    time_us = ring["time"].astype(np.int64)
    index = (time_us + 599616000000000) * 1000
    columns = {"time_us": time_us}
    for j in range(channels):
        columns["CH%d" % (j + 1)] = ring["v%d" % j].astype(np.float32)
    return pd.DataFrame(columns, index=pd.DatetimeIndex(index.view("datetime64[ns]"), name="time"), copy=False)
"""

PAIRED = CHILD_PRELUDE + NUMPY_ROUTE + """
path, runs = sys.argv[1], int(sys.argv[2])
with dump_kwz.open(path, jobs=1) as f:
    area = f.areas[0]
    start, records, oldest = area["start"], area["records"], f.data_headers[0]["oldest"]
    channels = len(f.channel_keys)
    route, package, ratios = [], [], []
    for _ in range(runs):
        gc.collect()
        t0 = time.perf_counter()
        frame = numpy_route(path, start, records, oldest, channels)
        t1 = time.perf_counter()
        del frame
        gc.collect()
        t2 = time.perf_counter()
        frame = f.data()
        t3 = time.perf_counter()
        del frame
        route.append(t1 - t0)
        package.append(t3 - t2)
        ratios.append((t3 - t2) / (t1 - t0))
    many = []
with dump_kwz.open(path) as f:
    for _ in range(runs):
        t0 = time.perf_counter()
        frame = f.data()
        many.append(time.perf_counter() - t0)
        del frame
print(json.dumps({"route": statistics.median(route), "package": statistics.median(package),
                  "ratio": statistics.median(ratios), "default_jobs": statistics.median(many),
                  "jobs": min(os.cpu_count() or 1, 8)}))
"""

PEAK_DATA = CHILD_PRELUDE + """
path = sys.argv[1]
gc.collect()
before = peak_bytes()
with dump_kwz.open(path, jobs=int(sys.argv[2])) as f:
    frame = f.data()
after = peak_bytes()
print(json.dumps({"before": before, "peak": after, "frame": int(frame.memory_usage(deep=True, index=True).sum()),
                  "rows": len(frame)}))
"""

PEAK_CHUNKS = CHILD_PRELUDE + """
path, chunk = sys.argv[1], int(sys.argv[2])
before = peak_bytes()
rows, total = 0, 0.0
with dump_kwz.open(path) as f:
    for frame in f.iter_data(chunk):
        rows += len(frame)
        total += float(frame["CH1"].sum())
print(json.dumps({"before": before, "peak": peak_bytes(), "rows": rows}))
"""

JSON_RECIPE = CHILD_PRELUDE + """
tool, path, work = sys.argv[1], sys.argv[2], sys.argv[3]
t0 = time.perf_counter()
jsonl = os.path.join(work, "a.jsonl")
with open(jsonl, "wb") as out:
    subprocess_run = __import__("subprocess").run
    subprocess_run([tool, "--json", path], stdout=out, check=True)
df = pd.read_json(jsonl, lines=True)
data = df[df.type == "data"]
values = pd.json_normalize(data["values"].tolist())
values.insert(0, "time", pd.to_datetime(data["time"].values))
seconds = time.perf_counter() - t0
os.remove(jsonl)
print(json.dumps({"seconds": seconds, "rows": len(values), "peak": peak_bytes()}))
"""

# read_data over a folder of files, interleaved pairs of 1 and 8 threads; the per-file route.
MANY_FILES = CHILD_PRELUDE + """
pattern, runs = sys.argv[1], int(sys.argv[2])
one, eight, ratios = [], [], []
for _ in range(runs):
    gc.collect()
    t0 = time.perf_counter()
    frame = dump_kwz.read_data(pattern, jobs=1)
    t1 = time.perf_counter()
    rows = len(frame)
    del frame
    gc.collect()
    t2 = time.perf_counter()
    frame = dump_kwz.read_data(pattern, jobs=8)
    t3 = time.perf_counter()
    del frame
    one.append(t1 - t0)
    eight.append(t3 - t2)
    ratios.append((t1 - t0) / (t3 - t2))
files = sorted(__import__("glob").glob(pattern))
routes = []
for _ in range(max(1, runs // 3)):
    gc.collect()
    t0 = time.perf_counter()
    frames = [dump_kwz.read_file(p, jobs=8) for p in files]
    frame = pd.concat(frames)
    routes.append(time.perf_counter() - t0)
    del frames, frame
print(json.dumps({"one": statistics.median(one), "eight": statistics.median(eight),
                  "ratio": statistics.median(ratios), "route": statistics.median(routes), "rows": rows,
                  "files": len(files)}))
"""

PEAK_MANY = CHILD_PRELUDE + """
pattern = sys.argv[1]
gc.collect()
before = peak_bytes()
frame = dump_kwz.read_data(pattern, jobs=8)
print(json.dumps({"before": before, "peak": peak_bytes(),
                  "frame": int(frame.memory_usage(deep=True, index=True).sum())}))
"""

# The Dask frame over a folder on a LocalCluster of two worker processes, against read_data.
DASK_FILES = CHILD_PRELUDE + """
import distributed
import dump_kwz.dask
pattern, runs = sys.argv[1], int(sys.argv[2])
cluster = distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                                   host="127.0.0.1")
client = distributed.Client(cluster)
try:
    import dask.dataframe
    files = len(__import__("glob").glob(pattern))
    empty = dask.dataframe.from_map(lambda i: pd.DataFrame({"i": [i]}), list(range(files)))
    seconds, reductions, empties = [], [], []
    for _ in range(runs):
        t0 = time.perf_counter()
        computed = client.compute(dump_kwz.dask.read_data(pattern)).result()
        t1 = time.perf_counter()
        total = client.compute(dump_kwz.dask.read_data(pattern, ["CH1"])["CH1"].sum()).result()
        t2 = time.perf_counter()
        client.compute(empty["i"].sum()).result()
        t3 = time.perf_counter()
        seconds.append(t1 - t0)
        reductions.append(t2 - t1)
        empties.append(t3 - t2)
    expected = dump_kwz.read_data(pattern, status_columns="all")
    # The categories of status and problem columns are those each met, in its own order.
    for c in expected.columns:
        if str(expected[c].dtype) == "category" and c != "file":
            computed[c] = computed[c].cat.set_categories(expected[c].cat.categories)
    equal = computed.equals(expected) and list(computed.dtypes) == list(expected.dtypes)
finally:
    client.close()
    cluster.close()
print(json.dumps({"seconds": statistics.median(seconds), "reduction": statistics.median(reductions),
                  "empty": statistics.median(empties), "files": files, "equal": bool(equal), "rows": len(computed)}))
"""

OPEN_ONLY = CHILD_PRELUDE + """
with dump_kwz.open(sys.argv[1]) as f:
    f.job, f.channels, f.areas, f.problems
"""


def child(python_path, code, *arguments):
    env = dict(os.environ, PYTHONPATH=python_path + os.pathsep + os.environ.get("PYTHONPATH", ""))
    run = subprocess.run([sys.executable, "-c", code, *map(str, arguments)], env=env, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("a measurement failed:\n" + run.stderr)
    return json.loads(run.stdout.strip().splitlines()[-1])


def reads_of(python_path, path, work):
    """How many times open() and its metadata read the log file: the read calls strace sees on
    descriptors of that file."""
    if shutil.which("strace") is None:
        return None
    log = os.path.join(work, "strace.log")
    env = dict(os.environ, PYTHONPATH=python_path)
    subprocess.run(["strace", "-f", "-y", "-e", "trace=read,pread64,readv,preadv,preadv2", "-o", log, sys.executable,
                    "-c", OPEN_ONLY, path], env=env, check=True, capture_output=True)
    real = os.path.realpath(path)
    with open(log, encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if f"<{real}>" in line)


def mib(n):
    return n / 1048576


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"), help="the CMake build folder")
    parser.add_argument("--runs", type=int, default=7, help="interleaved runs of data() and the numpy route")
    parser.add_argument("--no-10m", action="store_true", help="skip the 10M-record file (c)")
    parser.add_argument("--inputs", help="a folder that already holds a.kwz (and c.kwz)")
    parser.add_argument("--chunk", type=int, default=100_000, help="rows per chunk of iter_data")
    parser.add_argument("--no-dask", action="store_true", help="skip the Dask frame on a LocalCluster")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    python_path = os.path.join(build, "python")
    tool = os.path.join(build, "dump_kwz")

    work = tempfile.mkdtemp(prefix="dump_kwz_python_bench.")
    try:
        inputs = args.inputs or work
        if not args.inputs:
            writer = [os.path.join(build, "bench", "dump_kwz_bench"), "--write-only", inputs]
            subprocess.run(writer + (["--no-10m"] if args.no_10m else []), check=True, stdout=subprocess.DEVNULL)
        a = os.path.join(inputs, "a.kwz")
        c = os.path.join(inputs, "c.kwz")
        have_c = not args.no_10m and os.path.exists(c)

        print(f"{sys.executable}; files in {inputs}")
        paired = child(python_path, PAIRED, a, args.runs)
        recipe = child(python_path, JSON_RECIPE, tool, a, work)
        peak_one = child(python_path, PEAK_DATA, a, 1)
        peak_many = child(python_path, PEAK_DATA, a, 8)
        chunks_a = child(python_path, PEAK_CHUNKS, a, args.chunk)
        chunks_c = child(python_path, PEAK_CHUNKS, c, args.chunk) if have_c else None
        reads_a = reads_of(python_path, a, work)
        reads_c = reads_of(python_path, c, work) if have_c else None
        fleet = os.path.join(inputs, "fleet-500", "*.kwz")
        many = child(python_path, MANY_FILES, fleet, args.runs)
        tiny = child(python_path, MANY_FILES, os.path.join(inputs, "fleet-2000", "*.kwz"), args.runs)
        peak_fleet = child(python_path, PEAK_MANY, fleet)
        on_dask = None if args.no_dask else child(python_path, DASK_FILES, fleet, 3)

        rows = [
            ("data() of (a), 1 thread, median s", f"{paired['package']:.3f}",
             f"numpy route {paired['route']:.3f}", f"{paired['ratio']:.2f} x (median of pairs)", "<= 2 x"),
            (f"data() of (a), {paired['jobs']} threads, median s", f"{paired['default_jobs']:.3f}", "", "", ""),
            ("data() of (a) against the --json recipe, s", f"{paired['package']:.3f}",
             f"recipe {recipe['seconds']:.1f} (peak {mib(recipe['peak']):.0f} MiB)",
             f"{recipe['seconds'] / paired['package']:.0f} x as fast", ">= 50 x"),
        ]
        for jobs, peak in ((1, peak_one), (8, peak_many)):
            above = peak["peak"] - peak["before"]
            rows.append((f"peak RSS of data() of (a), {jobs} thread(s), MiB above the imports",
                         f"{mib(above):.1f}", f"frame {mib(peak['frame']):.1f}",
                         f"{above / peak['frame']:.2f} x the frame", "<= 1.5 x"))
        if chunks_c:
            rows.append((f"peak RSS of iter_data({args.chunk}), MiB", f"(c) {mib(chunks_c['peak']):.1f}",
                         f"(a) {mib(chunks_a['peak']):.1f}",
                         f"{100 * (chunks_c['peak'] / chunks_a['peak'] - 1):+.1f} %", "within 10 %"))
        else:
            rows.append((f"peak RSS of iter_data({args.chunk}) over (a), MiB", f"{mib(chunks_a['peak']):.1f}", "", "",
                         ""))
        if reads_a is not None:
            rows.append(("reads of the file by open() and its metadata", f"(a) {reads_a}",
                         f"(c) {reads_c}" if reads_c is not None else "", "", "equal, <= 16"))
        for label, m, target in (("fleet-500", many, ">= 4 x"), ("fleet-2000", tiny, "")):
            rows.append((f"read_data() of {label} ({m['files']} files, {m['rows']:,} rows), 8 threads, median s",
                         f"{m['eight']:.3f}", f"1 thread {m['one']:.3f}", f"{m['ratio']:.2f} x (median of pairs)",
                         target))
            rows.append((f"  the per-file route (read_file of each, pandas.concat), s", f"{m['route']:.3f}", "",
                         f"{m['route'] / m['eight']:.1f} x read_data's time", ""))
        above = peak_fleet["peak"] - peak_fleet["before"]
        rows.append(("peak RSS of read_data() of fleet-500, 8 threads, MiB above the imports", f"{mib(above):.1f}",
                     f"frame {mib(peak_fleet['frame']):.1f}", f"{above / peak_fleet['frame']:.2f} x the frame", ""))
        if on_dask:
            rows.append(("dump_kwz.dask.read_data() of fleet-500 on a LocalCluster of 2 processes, median s",
                         f"{on_dask['seconds']:.3f}", f"read_data {many['eight']:.3f}",
                         "equal to read_data: " + ("yes" if on_dask["equal"] else "NO"), ""))
            rows.append(("  the sum of CH1 on the cluster (only CH1 decoded), median s", f"{on_dask['reduction']:.3f}",
                         f"{on_dask['files']} empty partitions {on_dask['empty']:.3f}", "", ""))
        widths = [max(len(r[k]) for r in rows) for k in range(5)]
        for r in rows:
            print("  ".join(cell.ljust(widths[k]) for k, cell in enumerate(r)).rstrip())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
