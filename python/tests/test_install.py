"""The install from the source tree says what is wrong: pip in a venv whose interpreter lacks
numpy and pybind11 fails before any build step, naming them and the interpreter that has them,
and leaves nothing in the source tree."""

import os
import subprocess
import sys

import pytest


def source_tree():
    root = os.environ.get("DUMP_KWZ_SOURCE")
    if not root:
        pytest.skip("DUMP_KWZ_SOURCE is not set (the tests run through ctest)")
    return root


def test_pip_in_a_venv_without_numpy_names_what_it_lacks_and_who_has_it(tmp_path):
    root = source_tree()
    venv = tmp_path / "bare"
    # Debian's interpreter without its site packages: no numpy, no pybind11.
    made = subprocess.run([sys.executable, "-m", "venv", str(venv)], capture_output=True, check=False)
    if made.returncode != 0:
        pytest.skip(f"no venv here: {made.stderr.decode(errors='replace')}")
    python = venv / "bin" / "python"
    if subprocess.run([python, "-c", "import numpy"], capture_output=True, check=False).returncode == 0:
        pytest.skip("this venv sees a numpy")
    before = sorted(os.listdir(root))
    run = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", root],
                         capture_output=True, cwd=tmp_path, check=False, timeout=300,
                         env={**os.environ, "PIP_DISABLE_PIP_VERSION_CHECK": "1", "PYTHONPATH": ""})
    out = run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")
    assert run.returncode != 0
    assert "invalid command 'bdist_wheel'" not in out
    said = " ".join(line.strip() for line in out.splitlines())
    assert f"dump-kwz: cannot build with {python}" in said
    assert "it lacks numpy, pybind11" in said
    # The interpreter that has them (the one running these tests), and the route that works.
    assert f"{sys.executable} has them" in said or "/usr/bin/python3 has them" in said
    assert "-m venv --system-site-packages .venv && .venv/bin/pip install --no-build-isolation --no-index ." in said
    assert "cmake" not in out.lower(), "no build step ran"
    assert sorted(os.listdir(root)) == before, "nothing left in the source tree"
