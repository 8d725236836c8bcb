"""pip install . into a fresh virtual environment, offline with Debian's packages, and the module
imported from there: the spectrum, and the data files found in the installed folder."""

import os
import pathlib
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "data"
# A copy of the source tree, and the build folder inside it, in the CTest build folder: under the
# same folder as the project's own builds, so that ccache finds what they compiled.
WORK = pathlib.Path(os.environ.get("CORVANE_PIP_WORK", ROOT / "build" / "pip-test"))

CHECK = """
import json, sys, corvane
tube = corvane.Tube(kv=70, inherent=1).filter(al=1.62)
run = corvane.run(kv=70, al=1.62, photons_per_cm2=50, field=2, threads=1)
print(json.dumps({"module": corvane.__file__, "hvl1": tube.hvl1(), "bins": len(tube.spectrum().photons),
                  "histories": float(run.histories.sum())}))
"""


def tree(folder, leave_out):
    return {p.relative_to(folder): p.stat().st_mtime_ns for p in folder.rglob("*")
            if leave_out not in p.parents and p != leave_out}


def test_pip_installs_the_module_into_a_virtual_environment(tmp_path):
    source = WORK / "source"
    shutil.rmtree(source, ignore_errors=True)
    shutil.copytree(ROOT, source, ignore=shutil.ignore_patterns("build", "build-*", ".git", "runs", "__pycache__"))
    build = source / "build"  # the copy's, given to the backend
    before = tree(source, build)

    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python3"
    prefix = tmp_path / "prefix"  # the installed data folder the module is built for
    env = dict(os.environ, CMAKE_ARGS=f"-DCMAKE_INSTALL_PREFIX={prefix}", PIP_DISABLE_PIP_VERSION_CHECK="1")
    done = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                           "--config-settings", f"build-dir={build}", str(source)], env=env, capture_output=True, timeout=3000)
    assert done.returncode == 0, done.stdout.decode()[-3000:] + done.stderr.decode()[-3000:]
    # The source tree is as it was but for the build folder given.
    assert tree(source, build) == before

    site = next((venv / "lib").glob("python3.*/site-packages"))
    assert len(list(site.glob("corvane.cpython-*.so"))) == 1 and (site / "corvane.pyi").is_file()

    # Run from an empty folder, outside the source tree: the data files come from the installed
    # folder, for the tube spectrum and the run alike.
    (prefix / "share" / "corvane").mkdir(parents=True)
    for f in ("Att_Coeff2023.dat", "water.dat", "ICRUSoft.dat"):
        shutil.copy(DATA / f, prefix / "share" / "corvane" / f)
    empty = tmp_path / "empty"
    empty.mkdir()
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "CORVANE_NO_INSTALLED_DATA")}
    done = subprocess.run([str(python), "-c", CHECK], cwd=empty, env=env, capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr.decode()
    import json
    result = json.loads(done.stdout)
    assert pathlib.Path(result["module"]).parent == site
    assert abs(result["hvl1"] - 2.58) < 0.02 and result["bins"] == 140 and result["histories"] > 0
    assert list(empty.iterdir()) == []
    # With the installed folder switched off, both miss the table alike.
    env["CORVANE_NO_INSTALLED_DATA"] = "1"
    for call in ("corvane.Tube()", "corvane.run(photons_per_cm2=10)"):
        done = subprocess.run([str(python), "-c", f"import corvane\ntry:\n {call}\nexcept corvane.FileMissingError "
                               f"as e:\n print(e.status, e)"], cwd=empty, env=env, capture_output=True)
        assert done.stdout.startswith(b"2 ") and b"Att_Coeff2023.dat" in done.stdout, (call, done.stderr)
