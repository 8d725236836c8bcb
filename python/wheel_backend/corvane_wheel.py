"""The build backend of pyproject.toml: the module corvane built by the
project's CMake build and packed as a wheel.

The build configures the whole project with the front-end and the benchmark
off, builds only the module's target (corvane_python) and packs its shared
object with the type stub. It runs in a temporary folder, so the source tree
is never written; `--config-settings build-dir=DIR` (pip) gives a folder
of one's own instead, kept for the next build. CMAKE_ARGS (split as a shell
would) is passed to cmake after the backend's own options; without a
-DCMAKE_INSTALL_PREFIX there, the prefix is the interpreter's base prefix, so
that the module finds the data files of a Corvane installed there
(<prefix>/share/corvane). ccache, where installed, compiles.
"""

import base64
import hashlib
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import tomllib
import zipfile

SOURCE = pathlib.Path(__file__).resolve().parents[2]
MODULE_TARGET = "corvane_python"


def _project():
    with open(SOURCE / "pyproject.toml", "rb") as f:
        project = tomllib.load(f)["project"]
    cmake = (SOURCE / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)", cmake)
    if not found:
        raise RuntimeError("CMakeLists.txt: no project(... VERSION ...) to take the version from")
    return project, found.group(1)


def _tag():
    version = f"{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"cp{version}-cp{version}-{platform}"


def _metadata(project, version):
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}",
             f"Summary: {project['description']}", f"Requires-Python: {project['requires-python']}"]
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    return "\n".join(lines) + "\n"


def _build_module(build_dir):
    """Configures and builds the module's target; the path of its shared object."""
    arguments = ["cmake", "-S", str(SOURCE), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                 "-DBUILD_FRONTEND=OFF", "-DBUILD_BENCH=OFF", "-DCORVANE_TSAN_TESTS=OFF", "-DBUILD_PYTHON=ON",
                 "-DCORVANE_PYTHON_TEST_PROGRAMS=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
    if shutil.which("ninja"):
        arguments += ["-G", "Ninja"]
    if shutil.which("ccache"):
        arguments.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    extra = shlex.split(os.environ.get("CMAKE_ARGS", ""))
    if not any(a.startswith("-DCMAKE_INSTALL_PREFIX") for a in extra):
        arguments.append(f"-DCMAKE_INSTALL_PREFIX={sys.base_prefix}")
    if (build_dir / "CMakeCache.txt").exists():
        arguments = [a for a in arguments if a not in ("-G", "Ninja")]  # the folder's generator stays
    subprocess.run(arguments + extra, check=True, stdout=sys.stderr)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    subprocess.run(["cmake", "--build", str(build_dir), "--target", MODULE_TARGET, "-j", jobs], check=True,
                   stdout=sys.stderr)
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    module = build_dir / "python" / f"corvane{suffix}"
    if not module.is_file():
        raise RuntimeError(f"the build made no {module}")
    return module


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    project, version = _project()
    given = (config_settings or {}).get("build-dir")
    temporary = None if given else tempfile.TemporaryDirectory(prefix="corvane-wheel-")
    try:
        build_dir = pathlib.Path(given).resolve() if given else pathlib.Path(temporary.name)
        module = _build_module(build_dir)
        info = f"{project['name']}-{version}.dist-info"
        files = {module.name: module.read_bytes(),
                 "corvane.pyi": (SOURCE / "python" / "corvane.pyi").read_bytes(),
                 f"{info}/METADATA": _metadata(project, version).encode(),
                 f"{info}/WHEEL": (f"Wheel-Version: 1.0\nGenerator: corvane_wheel\nRoot-Is-Purelib: false\n"
                                   f"Tag: {_tag()}\n").encode()}
        record = [_record_line(name, data) for name, data in files.items()] + [f"{info}/RECORD,,"]
        files[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
        wheel = f"{project['name']}-{version}-{_tag()}.whl"
        with zipfile.ZipFile(pathlib.Path(wheel_directory) / wheel, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in files.items():
                z.writestr(name, data)
        return wheel
    finally:
        if temporary:
            temporary.cleanup()
