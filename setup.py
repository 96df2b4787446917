"""The build of the Python package: its native module dump_kwz._core comes from the project's own
CMake build (only the module's target), with the interpreter that runs this build; the version is
the project's. Configuration beyond that is in pyproject.toml.

Before any build step the interpreter is checked for what the build takes from it (numpy,
pybind11, wheel, Python.h): pip with --no-build-isolation installs none of them, and without one
the build fails late and says something else. The build's folders are temporary, outside the
source tree, and removed at the end."""

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.abspath(__file__))
DEBIAN_PACKAGES = "python3-dev python3-numpy python3-pybind11 python3-wheel python3-setuptools"
# Asked of the interpreter that runs the build (here, in its own view of its packages) and of the
# others on the machine (in a child each), as the CMake configure step asks them: what of the
# build's needs each lacks.
NEEDS = """
def lacking():
    import importlib.util, os, sysconfig
    def has(name):
        try:
            return importlib.util.find_spec(name) is not None
        except ImportError:  # its parent package is not there
            return False
    missing = [m for m in ("numpy", "pybind11") if not has(m)]
    if not has("setuptools"):
        missing.append("setuptools")
    if not has("wheel") and not has("setuptools.command.bdist_wheel"):
        missing.append("wheel")
    if not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")):
        missing.append("Python.h")
    return missing
"""
PROBE = NEEDS + """
import sys
print(sys.prefix)
print(",".join(lacking()))
"""


def lacking_here():
    scope = {}
    exec(NEEDS, scope)  # noqa: S102 - the text above, ours
    return scope["lacking"]()


def probe(interpreter):
    """(sys.prefix, what it lacks) of another interpreter, or None where it does not run."""
    try:
        run = subprocess.run([interpreter, "-c", PROBE], capture_output=True, text=True, timeout=30, check=False)
    except (OSError, subprocess.SubprocessError):
        return None
    lines = run.stdout.split("\n")
    if run.returncode != 0 or len(lines) < 2:
        return None
    return lines[0], [m for m in lines[1].split(",") if m]


def others_that_have_it():
    """The other interpreters on the machine (the python3 on PATH, Debian's) that have everything."""
    found = []
    for candidate in (shutil.which("python3"), "/usr/bin/python3", "/usr/local/bin/python3"):
        if not candidate or not os.path.exists(candidate) or candidate in found:
            continue
        seen = probe(candidate)
        if seen is not None and seen[0] != sys.prefix and not seen[1]:
            found.append(candidate)
    return found


def check_interpreter():
    """Ends the build at once, saying what is wrong, where this interpreter lacks a need."""
    missing = lacking_here()
    if not missing:
        return
    here = f"{sys.executable} (Python {sys.version.split()[0]}, {sys.prefix})"
    lines = [f"dump-kwz: cannot build with {here}: it lacks {', '.join(missing)}, which the build takes from the "
             "interpreter that runs it (with --no-build-isolation pip installs none of them)."]
    others = others_that_have_it()
    if others:
        lines.append(f"{others[0]} has them: install into a venv of that interpreter that sees its packages:")
        lines.append(f"    {others[0]} -m venv --system-site-packages .venv && "
                     ".venv/bin/pip install --no-build-isolation --no-index .")
    else:
        lines.append(f"No other interpreter on this machine has them (Debian: apt-get install {DEBIAN_PACKAGES}).")
    sys.exit("\n".join(lines))


# For what builds: not for a source archive, a clean, or a question (--version).
_commands = {a for a in sys.argv[1:] if not a.startswith("-")}
if _commands - {"sdist", "clean"}:
    check_interpreter()

from setuptools import Extension, setup  # noqa: E402  (after the check: a pyenv python may lack it)
from setuptools.command.build_ext import build_ext  # noqa: E402


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(dump_kwz VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        folder = os.path.join(os.path.abspath(self.build_temp), "cmake")
        subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DDUMP_KWZ_TESTS=OFF",
                        "-DDUMP_KWZ_BENCH=OFF", "-DDUMP_KWZ_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"],
                       check=True)
        subprocess.run(["cmake", "--build", folder, "--target", "dump_kwz_python", "-j", str(os.cpu_count() or 2)],
                       check=True)
        target = self.get_ext_fullpath(ext.name)
        built = os.path.join(folder, "python", "dump_kwz", os.path.basename(target))
        if not os.path.exists(built):
            sys.exit(f"the CMake build made no {built}: see its messages above (numpy, pybind11, Python.h)")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


def build_folder():
    """A folder of this build's own, outside the source tree, removed when the build ends."""
    folder = tempfile.mkdtemp(prefix="dump_kwz-build-")
    atexit.register(shutil.rmtree, folder, True)
    return folder


BUILD = build_folder()
setup(
    version=project_version(),
    ext_modules=[Extension("dump_kwz._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD}, "egg_info": {"egg_base": BUILD}},
)
