"""The build of the Python package: its native module dump_kwz._core comes from the project's own
CMake build (only the module's target), with the interpreter that runs this build; the version is
the project's. Configuration beyond that is in pyproject.toml."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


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


setup(
    version=project_version(),
    ext_modules=[Extension("dump_kwz._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside the project's own CMake folders, not in build/.
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
