"""Builds the wheel's one extension, the module kestrel, with the project's CMake build.

KESTREL_BUILD_DIR names a build folder to use (configured already, or configured here); without it the module
is built in build/wheel-cmake with only what it needs (no GUI, plug-in, tests or benchmarks). Either way the
interpreter running this is the one the module is built for. The wheel also carries kestrel-dask, the cluster
run, as a script that pip points at the interpreter it installs into."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from distutils.command.build_scripts import build_scripts

ROOT = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(os.environ.get("KESTREL_BUILD_DIR") or os.path.join(ROOT, "build", "wheel-cmake"))
# setuptools' own folders go beside the CMake build, not into the source tree.
STAGING = os.path.join(BUILD, "wheel")


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"project\(Kestrel VERSION ([0-9.]+)", cmake.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
            subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                            f"-DPython_EXECUTABLE={sys.executable}", "-DKESTREL_BUILD_GUI=OFF",
                            "-DKESTREL_BUILD_PLUGIN=OFF", "-DKESTREL_BUILD_TESTS=OFF", "-DKESTREL_BUILD_BENCH=OFF"],
                           check=True)
        subprocess.run(["cmake", "--build", BUILD, "--target", "kestrel_python"], check=True)
        built = os.path.join(BUILD, "python")
        module = next(name for name in os.listdir(built) if name.startswith("kestrel.") and name.endswith(".so"))
        target = self.get_ext_fullpath(ext.name)
        if os.path.basename(target) != module:
            raise RuntimeError(f"CMake built {module} for another interpreter than this one ({target})")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(built, module), target)
        shutil.copyfile(os.path.join(built, "kestrel.pyi"), os.path.join(os.path.dirname(target), "kestrel.pyi"))


class BuildScripts(build_scripts):
    """kestrel-dask as CMake configured it (its version filled in), which exists once the module is built."""

    def run(self):
        self.run_command("build_ext")
        self.scripts = [os.path.join(BUILD, "python", "kestrel-dask")]
        super().run()


os.makedirs(STAGING, exist_ok=True)
setup(
    version=version(),
    packages=[],
    py_modules=[],
    ext_modules=[Extension("kestrel", sources=[])],
    # Named here so that the wheel has a scripts folder; BuildScripts takes the configured file.
    scripts=["python/kestrel-dask.in"],
    cmdclass={"build_ext": CMakeBuild, "build_scripts": BuildScripts},
    options={"build": {"build_base": STAGING}, "egg_info": {"egg_base": STAGING}},
    zip_safe=False,
)
