"""Fixtures of the package's tests: the tool built beside the package (its JSON is what the frames
must equal), the sample, the files the case writers make, and damaged copies of some of them.

ctest passes the paths in DUMP_KWZ_TOOL, DUMP_KWZ_JSON_CASES, DUMP_KWZ_PYTHON_CASES and
DUMP_KWZ_SAMPLE; PYTHONPATH names the built package.
"""

import os
import subprocess

import pytest

# Where the sample's sections lie (samples/sample.jsonl): each damage changes bytes at one place.
SAMPLE_DAMAGE = {
    "cut_in_data": ("cut", 1000),          # inside the first DATA area: records past the end
    "cut_in_alarms": ("cut", 1300),        # inside the ALRM area
    "cut_in_second_data": ("cut", 1600),   # inside the second container's DATA area
    "cut_in_job": ("cut", 40),             # inside HDR1: the file ends in a header
    "bad_dhdr_length": ("put", 92, b"\xff\xff\xff\xff"),   # DHDR length out of range
    "zero_bytes_per_record": ("put", 96, b"\0\0\0\0"),     # DATA: invalid bytes/rec
    "oldest_beyond_capacity": ("put", 100, b"\0\0\x10\0"),  # DATA: ring indexes beyond capacity
    "bad_record_prefix": ("put", 701, b"\x30"),              # the record in slot 0
    "bad_datapoint_prefix": ("put", 1084 + 16, b"\x07"),    # slot 6, the second datapoint
    "bad_alarm_length": ("put", 1220, b"\x05"),             # the alarm in slot 0
    "unknown_tag": ("put", 1380, b"XXXX"),                  # in place of the first EOF!
}


def _env(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set (the tests run through ctest)")
    return value


@pytest.fixture(scope="session")
def tool():
    return _env("DUMP_KWZ_TOOL")


@pytest.fixture(scope="session")
def sample():
    return _env("DUMP_KWZ_SAMPLE")


@pytest.fixture(scope="session")
def cases(tmp_path_factory, sample):
    """Every test file by name: the sample, the JSON exactness cases, the package's own cases,
    and damaged copies of the sample."""
    folder = tmp_path_factory.mktemp("cases")
    subprocess.run([_env("DUMP_KWZ_JSON_CASES"), str(folder)], check=True)
    subprocess.run([_env("DUMP_KWZ_PYTHON_CASES"), str(folder)], check=True)
    files = {"sample": sample}
    for entry in sorted(os.listdir(os.fsencode(folder))):
        files[os.fsdecode(entry)[:-4]] = os.path.join(os.fsencode(folder), entry)
    with open(sample, "rb") as f:
        original = f.read()
    for name, damage in SAMPLE_DAMAGE.items():
        if damage[0] == "cut":
            content = original[:damage[1]]
        else:
            at, replacement = damage[1], damage[2]
            content = original[:at] + replacement + original[at + len(replacement):]
        path = folder / f"sample_{name}.kwz"
        path.write_bytes(content)
        files[f"sample_{name}"] = str(path)
    return files
