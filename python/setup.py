"""Builds trevanix._native: the library and the decode command's repeat
holdback compiled into one extension module.

By default the library is compiled from the repository's own sources (every
.cpp under src/, so a reshuffle of that folder needs no change here). With
TREVANIX_SYSTEM_LIBRARY=1 the module links the installed libtrevanix instead,
found through pkg-config, as a distribution package would.
"""

import os
import shlex
import subprocess
from pathlib import Path

import numpy
from setuptools import Extension, setup

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def rel(path):
    return os.path.relpath(path, HERE)


def pkg_config(*args):
    out = subprocess.run(["pkg-config", *args, "trevanix"], check=True, capture_output=True, text=True)
    return shlex.split(out.stdout)


# The command's holdback rule and 12 MHz conversion, so that decode_file
# gives exactly the command's frames.
tool_sources = [ROOT / "tools/decode/repeat_holdback.cpp", ROOT / "tools/decode/frame_format.cpp"]
sources = [HERE / "src/native.cpp", *tool_sources]
include_dirs = [ROOT / "tools", numpy.get_include()]
extra_link_args = []
runtime_library_dirs = []
if os.environ.get("TREVANIX_SYSTEM_LIBRARY") == "1":
    cflags = pkg_config("--cflags")
    include_dirs += [f[2:] for f in cflags if f.startswith("-I")]
    extra_link_args = pkg_config("--libs")
    # Found where it was installed, also outside the loader's usual folders.
    runtime_library_dirs = pkg_config("--variable=libdir")
else:
    library_sources = sorted((ROOT / "src").rglob("*.cpp"))
    if not library_sources:
        raise SystemExit("no library sources under src/; build from the repository, "
                         "or set TREVANIX_SYSTEM_LIBRARY=1 to use the installed library")
    sources += library_sources
    include_dirs += [ROOT / "include", ROOT / "src"]


native = Extension(
    "trevanix._native",
    sources=[rel(s) for s in sources],
    include_dirs=[str(d) for d in include_dirs],
    language="c++",
    extra_compile_args=["-std=c++20", "-O3", "-fvisibility=hidden", "-g0"],
    extra_link_args=extra_link_args,
    runtime_library_dirs=runtime_library_dirs,
)

setup(ext_modules=[native])
