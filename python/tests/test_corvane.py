"""The Python module against Corvane, the record's files and the analysis."""

import json
import multiprocessing
import errno
import inspect
import math
import os
import pathlib
import pickle
import shutil
import subprocess
import sys

import numpy as np
import pytest

import corvane

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = pathlib.Path(os.environ.get("CORVANE_DATA", ROOT / "data"))
CORVANE = pathlib.Path(os.environ.get("CORVANE_EXE", ROOT / "build" / "bin" / "Corvane"))
FIXTURES = ROOT / "analysis" / "tests" / "fixtures"
DATA_FILES = ("Att_Coeff2023.dat", "water.dat", "ICRUSoft.dat")

FORMULA = {"birch": 1, "tucker": 2}
RECTIFICATION = {"constant": 1, "3phase": 2, "1phase": 3}
MATERIAL = {"water": 1, "tissue": 2}


def corvane_folder(folder, name="r.csv", **c):
    """A working folder for Corvane: the data files and "B2F.dat" of `c`."""
    folder.mkdir(parents=True, exist_ok=True)
    for f in DATA_FILES:
        shutil.copy(DATA / f, folder / f)
    values = [c["kv"], c["angle"], c["inherent"], c["al"], c["cu"], c["field"], c["photons_per_cm2"],
              FORMULA[c["formula"]], RECTIFICATION[c["rectification"]], MATERIAL[c["material"]], name]
    (folder / "B2F.dat").write_bytes("".join(f"{v}\r\n" for v in values).encode())
    return folder


def run_corvane(folder, threads=2):
    return subprocess.run([str(CORVANE), "--batch", "--threads", str(threads)], cwd=folder,
                          stdin=subprocess.DEVNULL, capture_output=True)


def same(a, b):
    """Equal to the bit, NaN equal to NaN."""
    return np.array_equal(np.asarray(a), np.asarray(b), equal_nan=True)


def arrays_of(run):
    """Every numpy array a Run holds, by where it is."""
    spectra = {"incident": run.incident}
    spectra.update({(d, part): s for d, parts in run.spectra.items() for part, s in parts.items()})
    arrays = {name: getattr(run, name) for name in ("energy_keV", "incident_spectrum", "histories")}
    arrays.update({(where, name): getattr(s, name)
                   for where, s in spectra.items() for name in ("counts", "counts_u", "fluence", "fluence_u")})
    arrays.update({("exact_primary", place): e["fluence"] for place, e in (run.exact_primary or {}).items()})
    return {where: a for where, a in arrays.items() if a is not None}


def assert_read_only(run):
    arrays = arrays_of(run)
    assert len(arrays) > 4
    for where, a in arrays.items():
        assert isinstance(a, np.ndarray) and not a.flags.writeable, where
        with pytest.raises(ValueError, match="read-only"):
            a[0] = 1.0


def figures_of(run):
    return {(source, spectrum, key): (f.value, f.u, f.source)
            for source, table in run.figures.items()
            for spectrum, row in table.items()
            for key, f in row.items()}


def same_figures(a, b):
    fa, fb = figures_of(a), figures_of(b)
    assert fa.keys() == fb.keys()
    for k in fa:
        assert same(fa[k][:2], fb[k][:2]) and fa[k][2] == fb[k][2], k


CASES = [
    dict(kv=80.0, angle=12.0, inherent=1.0, al=0.0, cu=0.1, field=10.0, photons_per_cm2=300.0,
         formula="birch", rectification="constant", material="water"),
    dict(kv=100.0, angle=16.5, inherent=2.5, al=1.0, cu=0.0, field=5.0, photons_per_cm2=500.0,
         formula="tucker", rectification="3phase", material="tissue"),
    # 1 + 2^-24, halfway between two single-precision numbers: its shortest
    # text (what "B2F.dat" holds) lies above the half and reads as 1 + 2^-23,
    # while the double itself would round to 1 by ties-to-even.
    dict(kv=60.0, angle=12.0, inherent=1.0000000596046448, al=0.0, cu=0.0, field=5.0, photons_per_cm2=300.0,
         formula="birch", rectification="constant", material="water"),
]


@pytest.mark.parametrize("c", CASES, ids=["birch-water", "tucker-tissue", "halfway-single"])
def test_run_gives_corvanes_files_to_the_bit(tmp_path, c):
    engine = corvane_folder(tmp_path / "engine", **c)
    done = run_corvane(engine)
    assert done.returncode == 0, done.stderr.decode()

    out = tmp_path / "python"
    out.mkdir()
    run = corvane.run(**c, data=DATA, out=out / "r.csv", threads=1)

    assert (out / "r.csv").read_bytes() == (engine / "r.csv").read_bytes()
    ours = json.loads((out / "r.json").read_bytes())
    theirs = json.loads((engine / "r.json").read_bytes())
    for key in ("conditions", "binCount", "totalPhotons", "incidentSpectrum", "histories", "tallies"):
        assert ours[key] == theirs[key], key
    assert ours["provenance"]["coefficientFile"] == theirs["provenance"]["coefficientFile"]
    assert ours["provenance"]["materialFile"] == theirs["provenance"]["materialFile"]
    # What is handed back is what the files read back give.
    same_figures(run, corvane.read(out / "r.csv", data=DATA))
    assert run.conditions == corvane.read(engine / "r.csv", data=DATA).conditions


def test_threads_give_the_same_run_and_nothing_is_written(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    one = corvane.run(photons_per_cm2=2000, field=4, data=DATA, threads=1)
    two = corvane.run(photons_per_cm2=2000, field=4, data=DATA, threads=2)
    assert list(tmp_path.iterdir()) == []
    assert one.path is None
    for d in corvane.depths_cm:
        for part in ("primary", "scatter", "total"):
            a, b = one.spectra[d][part], two.spectra[d][part]
            assert same(a.counts, b.counts) and same(a.fluence, b.fluence) and same(a.fluence_u, b.fluence_u)
    same_figures(one, two)
    assert one.provenance["threads"] == 1 and two.provenance["threads"] == 2


def test_run_and_read_with_companion(tmp_path):
    run = corvane.run(photons_per_cm2=1000, data=DATA, out=tmp_path / "w.csv")
    back = corvane.read(tmp_path / "w.csv", data=DATA)
    assert back.uncertainty_method == "batches" and back.companion == str(tmp_path / "w.json")
    assert back.result_file_name == "w.csv" and len(back.header) == 11
    assert same(back.energy_keV, 0.5 * np.arange(1, 161))
    assert math.isclose(back.incident_spectrum.sum(), 1.0, rel_tol=1e-5)
    total = back.spectra[0]["total"]
    assert same(total.counts, back.spectra[0]["primary"].counts + back.spectra[0]["scatter"].counts)
    # Batch uncertainties of the counts, per bin: each batch stands for 10 times its own.
    by_bin = json.loads((tmp_path / "w.json").read_bytes())["tallies"]["counts"]["cells"][0][0]
    scaled = 10 * np.array(by_bin, dtype=float).T
    expected = scaled.std(axis=0, ddof=1) / math.sqrt(10)
    assert np.allclose(back.spectra[0]["primary"].counts_u, expected, rtol=1e-12, atol=0)
    assert set(back.figures) == {"counting rule", "true fluence"}
    f = back.figures["true fluence"][2]["scatter_to_primary_kerma"]
    assert f.source == "true fluence" and f.value > 0 and f.u > 0
    assert back.surface_ratio.value == back.figures["true fluence"][0]["total_to_primary_kerma"].value
    assert back.beam_quality["hvl1_mm_al"].source == "tube spectrum"
    assert back.beam_quality["hvl1_mm_al"].u == 0
    # The engine writes the dosimetric sums: the backscatter factor of the
    # entrance disc and the depth dose with their batch uncertainties.
    bsf = back.dosimetry["disc"]["backscatter_water"]
    assert bsf.source == "true fluence" and bsf.value > 1 and bsf.u > 0
    assert "backscatter_water" not in back.dosimetry[5]
    assert back.dosimetry["incident"]["tissue_to_air_kerma"].source == "tube spectrum"
    assert back.dosimetry[10]["water_kerma_to_disc"].value < 1
    same_figures(run, back)
    for d in corvane.depths_cm:
        assert same(run.spectra[d]["scatter"].fluence_u, back.spectra[d]["scatter"].fluence_u)
    assert_read_only(run)
    assert_read_only(back)
    assert repr(run) == repr(back) == "<Run w.csv: 80 kV, water, 10 cm, 1000 /cm2, companion v4>"
    assert repr(total) == "<Spectrum 160 bins, counts and fluence>"
    assert f"{f:.3f}" == format(f.value, ".3f") and f"{f}" == str(f.value) and f"{f:>12.2e}" == f"{f.value:>12.2e}"


def test_read_without_companion_takes_poisson_counts(tmp_path):
    shutil.copy(FIXTURES / "tiny.csv", tmp_path / "tiny.csv")
    alone = corvane.read(tmp_path / "tiny.csv", data=DATA)
    assert alone.companion is None and alone.uncertainty_method == "poisson"
    assert alone.surface_ratio is None and alone.incident_spectrum is None
    assert set(alone.figures) == {"counting rule"}
    s = alone.spectra[5]["scatter"]
    assert s.fluence is None and same(s.counts_u, np.sqrt(s.counts))
    assert alone.beam_quality["hvl1_mm_al"].source == "counting rule"
    assert alone.dosimetry is None
    assert repr(alone) == "<Run tiny.csv: 1 kV, water, 1 cm, 100 /cm2, no companion>"
    assert repr(s) == "<Spectrum 2 bins, counts>"
    assert_read_only(alone)
    beam = corvane.beam_quality(alone.incident.counts, data=DATA)
    assert beam["hvl1_mm_al"] == alone.beam_quality["hvl1_mm_al"].value

    paired = corvane.read(FIXTURES / "tiny.csv", data=DATA)
    assert paired.uncertainty_method == "batches"
    # Without a companion the conditions are those the header states.
    assert alone.conditions == paired.conditions and alone.result_file_name == "tiny.csv"
    (tmp_path / "foreign.csv").write_bytes(
        (tmp_path / "tiny.csv").read_bytes().replace(b"by Birch formula", b"by another formula"))
    foreign = corvane.read(tmp_path / "foreign.csv", data=DATA)
    assert foreign.conditions is None
    assert repr(foreign) == "<Run foreign.csv: conditions not stated, no companion>"
    assert repr(paired) == "<Run tiny.csv: 1 kV, water, 1 cm, 100 /cm2, companion v1>"
    # The same counts give the same figures; only their uncertainties differ.
    for key, f in alone.figures["counting rule"][0].items():
        assert same(f.value, paired.figures["counting rule"][0][key].value)


def test_beam_quality_of_the_analysis(tmp_path):
    # Bins 1 and 2 with air weight 1 and aluminium 2/cm and 1/cm: closed-form HVLs.
    rows = [f"{0.0005 * k:.6e} 0 {2.0 / k:.12e} 0 1 1 0 0" for k in range(1, 301)]
    (tmp_path / "hand.dat").write_text("\n".join(rows) + "\n")
    q = corvane.beam_quality([2.0, 1.0], tmp_path / "hand.dat")
    hvl1 = -10 * math.log((math.sqrt(5) - 1) / 2)
    both = -10 * math.log((math.sqrt(3) - 1) / 2)
    assert q["hvl1_mm_al"] == pytest.approx(hvl1, abs=1e-8)
    assert q["hvl2_mm_al"] == pytest.approx(both - hvl1, abs=1e-8)
    assert q["homogeneity"] == pytest.approx(hvl1 / (both - hvl1), abs=1e-8)
    assert q["mean_energy_keV"] == pytest.approx(2 / 3, abs=1e-12)

    # The analysis' own reference beam: Birch 70 kV behind 2.5 mm Al, 2.30 mm Al.
    birch70 = corvane.read(FIXTURES / "birch70.csv", data=DATA)
    assert birch70.beam_quality["hvl1_mm_al"].value == pytest.approx(2.30, abs=0.005)
    # RQR5 with the sweep's aluminium (1.62 mm) behind 1 mm inherent: 2.58 mm Al.
    rqr5 = corvane.beam_quality(corvane.tube_spectrum(kv=70, inherent=1, al=1.62, data=DATA), data=DATA)
    assert rqr5["hvl1_mm_al"] == pytest.approx(2.58, abs=0.02)
    assert rqr5["hvl2_mm_al"] > rqr5["hvl1_mm_al"]


def test_tube_spectrum_is_the_runs(tmp_path):
    spectrum = corvane.tube_spectrum(kv=60, cu=0.1, formula="tucker", data=DATA)
    assert len(spectrum) == 120 and spectrum.sum() == pytest.approx(1.0, rel=1e-5)
    run = corvane.run(kv=60, cu=0.1, formula="tucker", photons_per_cm2=50, data=DATA)
    # The companion writes each single-precision value as the shortest decimal
    # that reads back as it.
    assert same(spectrum.astype(np.float32), run.incident_spectrum.astype(np.float32))
    assert spectrum[0] == 0 and spectrum[-1] > 0


def test_errors_carry_corvanes_message_and_status(tmp_path, monkeypatch):
    bad = dict(CASES[0], kv=151.0)
    engine = corvane_folder(tmp_path / "engine", **bad)
    done = run_corvane(engine)
    assert done.returncode == 4
    with pytest.raises(corvane.Error) as caught:
        corvane.run(**bad, data=DATA)
    assert caught.value.status == 4 and isinstance(caught.value, RuntimeError)
    assert str(caught.value) in done.stderr.decode()

    with pytest.raises(corvane.Error) as caught:
        corvane.run(angle=90, data=DATA)
    assert caught.value.status == 4 and "targetAngle" in str(caught.value)

    monkeypatch.chdir(tmp_path)
    with pytest.raises(corvane.Error) as caught:
        corvane.run(photons_per_cm2=10)  # no data files in the working directory
    assert caught.value.status == 2 and "Att_Coeff2023.dat" in str(caught.value)
    assert isinstance(caught.value, FileNotFoundError) and caught.value.errno == errno.ENOENT

    with pytest.raises(corvane.Error) as caught:
        corvane.read(tmp_path / "missing.csv", data=DATA)
    assert caught.value.status is None and "missing.csv" in str(caught.value)
    assert isinstance(caught.value, corvane.FileMissingError) and isinstance(caught.value, FileNotFoundError)
    assert caught.value.errno == errno.ENOENT and str(caught.value).endswith("missing.csv: cannot open: no such file")
    # A name that is there but not a file is no missing file.
    (tmp_path / "folder.csv").mkdir()
    with pytest.raises(corvane.Error, match="folder.csv") as caught:
        corvane.read(tmp_path / "folder.csv", data=DATA)
    assert not isinstance(caught.value, FileNotFoundError)

    shutil.copy(FIXTURES / "tiny.csv", tmp_path / "t.csv")
    (tmp_path / "t.json").write_text('{"format": "corvane-spectra/2"}\r\n')
    with pytest.raises(corvane.Error, match="t.json"):
        corvane.read(tmp_path / "t.csv", data=DATA)

    with pytest.raises(ValueError, match="formula"):
        corvane.run(formula="kramers", data=DATA)
    with pytest.raises(ValueError, match="threads"):
        corvane.run(threads=0, data=DATA)


@pytest.mark.parametrize("keywords, status, problem", [
    (dict(kv=-1), 4, "tubePotential = -1 kV is negative"),
    (dict(photons_per_cm2=-1), 4, "incidentFluence = -1 /cm2 is negative"),
    (dict(cu=float("nan")), 4, "cu nan is not a number the engine reads"),
    (dict(material="bone"), 4, 'material "bone" is not one of'),
    (dict(threads=0), None, "threads = 0 is not 1 to 4096"),
    (dict(replica=-1), None, "replica = -1 is not 0 to 16383"),
])
def test_a_bad_value_is_a_value_error_and_a_corvane_error(tmp_path, keywords, status, problem):
    with pytest.raises(ValueError, match=problem) as caught:
        corvane.run(**{"photons_per_cm2": 10, **keywords}, data=DATA, out=tmp_path / "r.csv")
    assert isinstance(caught.value, corvane.BadValueError) and isinstance(caught.value, corvane.Error)
    assert caught.value.status == status
    assert list(tmp_path.iterdir()) == []


TWO_THREADS = """
import sys, threading, corvane
failures = []
def run():
    try:
        corvane.run(photons_per_cm2=50, field=2, data=sys.argv[1], threads=1)
    except BaseException as e:
        failures.append(repr(e))
threads = [threading.Thread(target=run) for _ in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(failures)
sys.exit(1 if failures else 0)
"""


def test_two_threads_run_at_once_in_fresh_interpreters():
    # The first runs of a fresh interpreter, side by side in two threads:
    # each process ends, neither hangs on the other.
    for batch in range(4):
        started = [subprocess.Popen([sys.executable, "-c", TWO_THREADS, str(DATA)], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT) for _ in range(5)]
        for p in started:
            try:
                out, _ = p.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                for q in started:
                    q.kill()
                pytest.fail("two threads running corvane.run at once did not end within 60 s")
            assert p.returncode == 0, out.decode()


INTERRUPTED = """
import json, os, signal, sys, threading, time, corvane
sent = []
def interrupt():
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Timer(1.0, interrupt).start()
try:
    corvane.run(photons_per_cm2=2e5, data=sys.argv[1], folder=sys.argv[2], out="r.csv", threads=int(sys.argv[3]))
    print(json.dumps({"outcome": "finished"}))
except KeyboardInterrupt:
    print(json.dumps({"outcome": "interrupted", "after_signal": time.monotonic() - sent[0]}))
"""


@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_stops_a_run_and_writes_nothing(tmp_path, threads):
    # A run of half a minute on one core, Ctrl+C after a second.
    done = subprocess.run([sys.executable, "-c", INTERRUPTED, str(DATA), str(tmp_path), str(threads)],
                          capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode()
    outcome = json.loads(done.stdout)
    assert outcome["outcome"] == "interrupted"
    assert outcome["after_signal"] < 1.5
    assert list(tmp_path.iterdir()) == []


def test_a_name_that_is_not_utf8_reads_back_under_its_own_bytes(tmp_path):
    name = os.fsdecode(b"r\xff.csv")
    run = corvane.run(photons_per_cm2=300, field=4, data=DATA, folder=tmp_path, out=name)
    assert os.fsencode(name) in os.listdir(os.fsencode(tmp_path))
    back = corvane.read(tmp_path / name, data=DATA)
    for r in (run, back):
        assert r.path == str(tmp_path / name)
        assert r.companion == str(tmp_path / os.fsdecode(b"r\xff.json"))
    same_figures(run, back)
    # Without its companion the name is the file's own.
    (tmp_path / os.fsdecode(b"r\xff.json")).unlink()
    assert corvane.read(tmp_path / name, data=DATA).result_file_name == name


def test_replica_is_corvanes_and_the_provenance_tells_a_merge(tmp_path):
    c = dict(CASES[0], photons_per_cm2=200.0)
    engine = corvane_folder(tmp_path / "engine", **c)
    done = subprocess.run([str(CORVANE), "--batch", "--threads", "2", "--replica", "7"], cwd=engine,
                          stdin=subprocess.DEVNULL, capture_output=True)
    assert done.returncode == 0, done.stderr.decode()
    out = tmp_path / "python"
    out.mkdir()
    run = corvane.run(**c, data=DATA, out=out / "r.csv", replica=7, threads=1)
    assert (out / "r.csv").read_bytes() == (engine / "r.csv").read_bytes()
    ours, theirs = (json.loads((f / "r.json").read_bytes()) for f in (out, engine))
    for key in ("conditions", "tallies"):
        assert ours[key] == theirs[key], key
    assert ours["provenance"]["replica"] == theirs["provenance"]["replica"] == 7
    assert run.provenance["replica"] == 7 and run.provenance["replicas"] is None
    # Another replica is another run.
    assert not same(corvane.run(**c, data=DATA).spectra[0]["total"].counts, run.spectra[0]["total"].counts)

    # A merge of replicas lists them and states no replica of its own.
    merged = dict(ours)
    merged["provenance"] = {k: v for k, v in ours["provenance"].items() if k != "replica"}
    merged["provenance"]["replicas"] = [7, 3]
    (out / "r.json").write_text(json.dumps(merged))
    back = corvane.read(out / "r.csv", data=DATA)
    assert back.provenance["replicas"] == [7, 3] and back.provenance["replica"] is None

    for wrong in (-1, 16384):
        with pytest.raises(ValueError, match="replica"):
            corvane.run(replica=wrong, data=DATA)


def test_forced_is_corvanes_and_names_the_figures_it_gives(tmp_path):
    c = dict(CASES[0], photons_per_cm2=300.0)
    engine = corvane_folder(tmp_path / "engine", **c)
    done = subprocess.run([str(CORVANE), "--batch", "--threads", "2", "--forced"], cwd=engine,
                          stdin=subprocess.DEVNULL, capture_output=True)
    assert done.returncode == 0, done.stderr.decode()
    out = tmp_path / "python"
    out.mkdir()
    run = corvane.run(**c, data=DATA, out=out / "r.csv", forced=True, threads=1)
    plain_folder = tmp_path / "analog"
    plain_folder.mkdir()
    analog = corvane.run(**c, data=DATA, out=plain_folder / "r.csv", threads=1)
    # The result file is the analog run's to the bit; the tallies Corvane's.
    assert (out / "r.csv").read_bytes() == (engine / "r.csv").read_bytes() == (plain_folder / "r.csv").read_bytes()
    ours, theirs = (json.loads((f / "r.json").read_bytes()) for f in (out, engine))
    assert ours["tallies"] == theirs["tallies"]
    assert "forcedScatter" in ours["tallies"]
    plain_json = json.loads((plain_folder / "r.json").read_bytes())
    assert "forcedScatter" not in plain_json["tallies"] and "forcedSeconds" not in plain_json["provenance"]
    # The part of the run's processor time forced detection took.
    assert 0 < ours["provenance"]["forcedSeconds"] < ours["provenance"]["processorSeconds"]
    assert run.provenance["forced_seconds"] == ours["provenance"]["forcedSeconds"]
    # The backscatter factor from forced detection, named so, with the smaller
    # uncertainty; the analog run names its own.
    bsf, plain = run.dosimetry["disc"]["backscatter_water"], analog.dosimetry["disc"]["backscatter_water"]
    assert bsf.source == "forced detection" and plain.source == "true fluence"
    assert bsf.uncertainty < plain.uncertainty
    assert abs(bsf.value - plain.value) < 4 * math.hypot(bsf.uncertainty, plain.uncertainty)


@pytest.mark.parametrize("conditions", [dict(photons_per_cm2=0), dict(field=0), dict(photons_per_cm2=5e-324),
                                        dict(photons_per_cm2=1e-3)],
                         ids=["no-photons", "no-field", "underflow", "no-whole-history"])
def test_a_run_of_no_photon_history_is_refused_before_the_run(tmp_path, conditions):
    engine = corvane_folder(tmp_path / "engine", **dict(CASES[0], **conditions))
    done = run_corvane(engine)
    assert done.returncode == 4 and sorted(os.listdir(engine)) == sorted(DATA_FILES + ("B2F.dat",))
    out = tmp_path / "python"
    out.mkdir()
    with pytest.raises(corvane.Error, match="the conditions give no photon history") as caught:
        corvane.run(**dict(CASES[0], **conditions), data=DATA, folder=out, out="r.csv")
    with pytest.raises(corvane.Error, match="the conditions give no photon history"):
        corvane.run(**conditions, data=DATA)  # nor without a file to write
    assert caught.value.status == 4 and str(caught.value) in done.stderr.decode()
    assert list(out.iterdir()) == []


@pytest.mark.parametrize("name, problem", [("a" * 296 + ".csv", "is 300 bytes long"),
                                           ("c" * 251 + ".csv", "the companion file")])
def test_a_name_longer_than_the_file_system_takes_is_refused_before_the_run(tmp_path, name, problem):
    with pytest.raises(corvane.Error, match=problem) as caught:
        corvane.run(photons_per_cm2=2e5, data=DATA, folder=tmp_path, out=name)
    assert caught.value.status == 4 and "at most 255 bytes" in str(caught.value)
    assert list(tmp_path.iterdir()) == []


def test_an_old_table_leaves_the_water_kerma_figures_not_available(tmp_path):
    """An old coefficient table whose row 5 has blank fields (read as 0, the water coefficient among
    them): the run is the shipped table's, its water-kerma figures are not available, with the reason,
    and its other figures are numbers equal to the shipped table's."""
    old = tmp_path / "old"
    old.mkdir()
    shutil.copy(ROOT / "record" / "tests" / "fixtures" / "old_coefficient_table.dat", old / "Att_Coeff2023.dat")
    shutil.copy(DATA / "water.dat", old / "water.dat")
    c = dict(kv=60, al=0.5, field=10, photons_per_cm2=300, threads=2)
    run = corvane.run(**c, data=old, out=tmp_path / "old.csv")
    shipped = corvane.run(**c, data=DATA, out=tmp_path / "shipped.csv")
    assert (tmp_path / "old.csv").read_bytes() == (tmp_path / "shipped.csv").read_bytes()
    reason = ("Att_Coeff2023.dat: row 5: the energy-absorption coefficient of column 7 (water) "
              "is not a positive number")
    bsf = run.dosimetry["disc"]["backscatter_water"]
    assert bsf.value is None and bsf.u is None and bsf.unavailable == reason
    assert "not available" in repr(bsf)
    with pytest.raises(ValueError, match="row 5"):
        float(bsf)
    with pytest.raises(ValueError, match="backscatter_water is not available: Att_Coeff2023.dat: row 5"):
        f"{bsf:.3f}"
    assert repr(pickle.loads(pickle.dumps(bsf))) == repr(bsf)
    for place, figures in run.dosimetry.items():
        for key, figure in figures.items():
            if "water" in key:
                assert figure.value is None and figure.unavailable == reason, (place, key)
            else:
                assert figure.unavailable is None
                assert figure.value == shipped.dosimetry[place][key].value or (
                    math.isnan(figure.value) and math.isnan(shipped.dosimetry[place][key].value)), (place, key)
    assert shipped.dosimetry["disc"]["backscatter_water"].unavailable is None
    frame = run.dosimetry_frame()
    missing = frame[frame["unavailable"].notna()]
    assert set(missing["unavailable"]) == {reason} and missing["key"].str.contains("water").all()
    assert missing["value"].isna().all() and missing["u"].isna().all()
    assert len(missing) == sum(1 for (_, key) in dosimetry_of(run) if "water" in key)
    assert json.loads((tmp_path / "old.json").read_bytes())["dosimetry"]["unavailable"] == {"waterKerma": reason}
    # Read back from the files, the same.
    back = corvane.read(tmp_path / "old.csv", data=old)
    assert back.dosimetry[10]["water_to_air_kerma"].unavailable == reason


@pytest.mark.parametrize("function, keywords", [
    (corvane.run, dict(kv=80.0, angle=12.0, inherent=1.0, al=0.0, cu=0.0, field=10.0, photons_per_cm2=1e4,
                       formula="birch", rectification="constant", material="water", threads=None, folder=None,
                       data=None, out=None, replica=0, forced=False, progress=None)),
    (corvane.read, dict(path=inspect.Parameter.empty, data=None)),
    (corvane.tube_spectrum, dict(kv=80.0, angle=12.0, inherent=1.0, al=0.0, cu=0.0, formula="birch",
                                 rectification="constant", data=None)),
    (corvane.beam_quality, dict(photons=inspect.Parameter.empty, table=None, data=None)),
], ids=lambda x: getattr(x, "__name__", ""))
def test_signatures_show_the_keywords_and_their_defaults(function, keywords):
    signature = inspect.signature(function)
    assert {name: p.default for name, p in signature.parameters.items()} == keywords
    assert [name for name, p in signature.parameters.items() if p.kind == p.KEYWORD_ONLY] == [
        name for name in keywords if name not in ("path", "photons", "table")]
    # The keywords the signature shows are those the function takes.
    signature.bind(**{name: 0 for name in keywords})
    assert function.__doc__.startswith(function.__name__ + "(")


def read_in_worker(path):
    return corvane.read(path, data=DATA)


def dosimetry_of(run):
    return {(place, key): f for place, figures in (run.dosimetry or {}).items() for key, f in figures.items()}


def assert_same_run(a, b):
    assert repr(a) == repr(b)
    for name in ("path", "conditions", "result_file_name", "header", "companion", "uncertainty_method",
                 "provenance"):
        assert getattr(a, name) == getattr(b, name), name
    arrays_a, arrays_b = arrays_of(a), arrays_of(b)
    assert arrays_a.keys() == arrays_b.keys()
    for where in arrays_a:
        assert same(arrays_a[where], arrays_b[where]), where
    same_figures(a, b)
    assert {k: (f.value, f.u, f.source) for k, f in a.beam_quality.items()} == {
        k: (f.value, f.u, f.source) for k, f in b.beam_quality.items()}
    dose_a, dose_b = dosimetry_of(a), dosimetry_of(b)
    assert dose_a.keys() == dose_b.keys()
    for k in dose_a:  # repr shows value and u to the bit, the source and why a figure is not available
        assert repr(dose_a[k]) == repr(dose_b[k]), k
    assert repr(a.surface_ratio) == repr(b.surface_ratio)
    assert_read_only(b)


def test_a_run_pickles_and_comes_back_from_a_worker(tmp_path):
    written = corvane.run(photons_per_cm2=200, field=2, data=DATA, out=tmp_path / "p.csv")
    shutil.copy(FIXTURES / "tiny.csv", tmp_path / "alone.csv")
    for run in (written, corvane.read(tmp_path / "alone.csv", data=DATA)):
        assert_same_run(run, pickle.loads(pickle.dumps(run)))
    with multiprocessing.get_context("fork").Pool(1) as pool:
        back = pool.apply(read_in_worker, (tmp_path / "p.csv",))
    assert written.dosimetry is not None and written.provenance is not None
    assert_same_run(written, back)



def test_exact_primary_agrees_with_the_analog_primary_of_the_same_histories(tmp_path):
    run = corvane.run(kv=60, field=10, photons_per_cm2=20000, data=DATA, out=tmp_path / "e.csv")
    exact = run.exact_primary
    assert set(exact) == {"disc", 0, 2, 5, 10, 15, 20}
    for place, e in exact.items():
        assert len(e["fluence"]) == len(run.energy_keV), place
        assert e["total"] > 0 and math.isclose(float(np.sum(e["fluence"])), e["total"], rel_tol=1e-12), place
        analog = e["analog"]
        assert analog.u > 0 and abs(e["z"]) < 3.5, (place, analog, e["total"], e["z"])
        assert e["z"] == (analog.value - e["total"]) / analog.u
    # In a sphere the exact primary is the true fluence's primary as its histories grow: the same
    # scale as the spectra's primary band, summed over the bins.
    assert math.isclose(exact[0]["analog"].value, float(np.sum(run.spectra[0]["primary"].fluence)), rel_tol=1e-12)
    # Read back from the files, and from a companion that holds none.
    back = corvane.read(tmp_path / "e.csv", data=DATA)
    assert same(back.exact_primary[5]["fluence"], exact[5]["fluence"])
    shutil.copy(FIXTURES / "tiny.csv", tmp_path / "tiny.csv")
    shutil.copy(FIXTURES / "tiny.json", tmp_path / "tiny.json")
    assert corvane.read(tmp_path / "tiny.csv", data=DATA).exact_primary is None
    # A Run pickled before exact_primary (its state one attribute shorter) comes back without it.
    state = run.__getstate__()
    older = state[:-2] + state[-1:]
    restored = corvane.Run.__new__(corvane.Run)
    restored.__setstate__(older)
    assert restored.exact_primary is None and repr(restored) == repr(run)


SWEEP = pathlib.Path(os.environ.get("CORVANE_SWEEP", ROOT / "build" / "bin" / "corvane-sweep"))


def test_spectra_and_dosimetry_frames_hold_the_runs_own_numbers(tmp_path):
    run = corvane.run(photons_per_cm2=300, field=4, data=DATA, threads=1)
    frame = run.spectra_frame()
    assert list(frame.columns) == ["place", "depth_cm", "component", "energy_keV", "quantity", "value", "u",
                                   "source"]
    # The incident beam: counts, fluence and the tube spectrum; each sphere's
    # three components: counts and fluence; 160 bins each.
    assert len(frame) == (3 + len(corvane.depths_cm) * 3 * 2) * 160
    expected = {("incident", "total", "photons"): (run.incident_spectrum, np.zeros(160), "tube spectrum")}
    for place, components in [("incident", {"total": run.incident})] + [
            (f"{d}cm", run.spectra[d]) for d in corvane.depths_cm]:
        for component, s in components.items():
            expected[(place, component, "counts")] = (s.counts, s.counts_u, "counting rule")
            expected[(place, component, "fluence")] = (s.fluence, s.fluence_u, "true fluence")
    groups = frame.groupby(["place", "component", "quantity"], sort=False)
    assert set(groups.groups) == set(expected)
    for where, rows in groups:
        value, u, source = expected[where]
        assert same(rows["value"], value) and same(rows["u"], u), where
        assert same(rows["energy_keV"], run.energy_keV) and set(rows["source"]) == {source}, where
        depth = rows["depth_cm"].iloc[0]
        assert math.isnan(depth) if where[0] == "incident" else depth == float(where[0][:-2]), where

    dose = run.dosimetry_frame()
    assert list(dose.columns) == ["place", "depth_cm", "key", "value", "u", "source", "unavailable"]
    figures = dosimetry_of(run)
    assert len(dose) == len(figures)
    for row in dose.itertuples():
        f = figures[(row.place if row.place in ("incident", "disc") else int(row.place[:-2]), row.key)]
        assert same([row.value, row.u], [f.value, f.u]) and row.source == f.source, (row.place, row.key)
        assert row.unavailable is None


def test_frames_of_a_run_without_companion(tmp_path):
    shutil.copy(FIXTURES / "tiny.csv", tmp_path / "tiny.csv")
    alone = corvane.read(tmp_path / "tiny.csv", data=DATA)
    frame = alone.spectra_frame()
    assert set(frame["quantity"]) == {"counts"} and len(frame) == (1 + len(corvane.depths_cm) * 3) * 2
    scatter = frame[(frame["place"] == "5cm") & (frame["component"] == "scatter")]
    assert same(scatter["value"], alone.spectra[5]["scatter"].counts)
    assert same(scatter["u"], alone.spectra[5]["scatter"].counts_u)
    dose = alone.dosimetry_frame()
    assert len(dose) == 0 and list(dose.columns) == ["place", "depth_cm", "key", "value", "u", "source",
                                                     "unavailable"]


def test_figures_answer_the_earlier_spelling_of_their_keys():
    run = corvane.run(photons_per_cm2=300, field=4, data=DATA, threads=1)
    for old, now in [("air_kerma_kev_per_g", "air_kerma_keV_per_g"), ("water_kerma_kev_per_g", "water_kerma_keV_per_g"),
                     ("mean_energy_kev", "mean_energy_keV")]:
        assert corvane.current_key_spelling(old) == now
        assert run.dosimetry[0][old] is run.dosimetry[0][now]
        assert old in run.dosimetry[10] and run.dosimetry[10].get(old) is run.dosimetry[10][now]
        assert old not in run.dosimetry[0].keys()  # each figure is held once, under its current key
    assert run.beam_quality["mean_energy_kev"] is run.beam_quality["mean_energy_keV"]
    assert run.figures["true fluence"][5]["mean_energy_kev"] is run.figures["true fluence"][5]["mean_energy_keV"]
    with pytest.raises(KeyError):
        run.dosimetry[0]["air_kerma_kev"]
    assert run.dosimetry[0].get("no_such_key", 7) == 7
    assert corvane.current_key_spelling("kevlar_kev") == "kevlar_keV"


def test_read_sweep_gives_the_summary_and_its_runs(tmp_path):
    # Three rows: two run, one Corvane refuses; "NA" stays a name, not a missing value.
    table = tmp_path / "conditions.csv"
    table.write_text("name,kV,angle,inherent,al,cu,field,photons,formula,rectification,material\r\n"
                     "NA,70,12,1,1.62,0,4,300,birch,constant,water\r\n"
                     "t100,100,12,2.5,1,0,4,200,tucker,3phase,tissue\r\n"
                     "hot,151,12,1,0,0,4,200,birch,constant,water\r\n")
    out = tmp_path / "out"
    done = subprocess.run([str(SWEEP), "--data", str(DATA), "--corvane", str(CORVANE), "--threads", "1",
                           str(table), str(out)], capture_output=True)
    assert done.returncode == 1, done.stderr.decode()
    sweep = corvane.read_sweep(out)
    assert list(sweep["name"]) == ["NA", "t100", "hot"]
    assert list(sweep["status"]) == ["ok", "ok", "refused"]
    assert sweep["exit_status"].tolist() == [0, 0, 4] and str(sweep["exit_status"].dtype) == "Int64"
    header = (out / "summary.csv").read_text().splitlines()[0].split(",")
    assert list(sweep.columns) == header + ["path", "run"]
    assert sweep["path"][1] == str(out / "t100" / "result.csv") and sweep["run"][2] is None
    for i in (0, 1):
        run = sweep["run"][i]
        assert run.path == sweep["path"][i] and run.conditions["kv"] == sweep["kV"][i]
        for column, figure in [("hvl1_mm_al", run.beam_quality["hvl1_mm_al"]),
                               ("mean_energy_keV", run.beam_quality["mean_energy_keV"]),
                               ("factor_5cm", run.figures["counting rule"][5]["ratio_of_sums"]),
                               ("surface_ratio", run.surface_ratio),
                               ("air_kerma_keV_per_g_0cm", run.dosimetry[0]["air_kerma_keV_per_g"]),
                               ("backscatter_water_disc", run.dosimetry["disc"]["backscatter_water"])]:
            assert sweep[column].dtype == float and sweep[column][i] == figure.value, (i, column)
    assert math.isnan(sweep["hvl1_mm_al"][2])
    # The columns of --until-u are words, empty in a sweep without it.
    assert list(sweep["until_u"]) == ["", "", ""] and list(sweep["until_u_reached"]) == ["", "", ""]

    # The same summary as an earlier version spelled its names reads the same.
    old = tmp_path / "old"
    shutil.copytree(out, old, symlinks=True)
    first, rest = (out / "summary.csv").read_bytes().split(b"\r\n", 1)
    assert b"keV" in first
    (old / "summary.csv").write_bytes(first.replace(b"keV", b"kev") + b"\r\n" + rest)
    earlier = corvane.read_sweep(old, runs=False)
    assert list(earlier.columns) == header + ["path"]
    assert earlier.drop(columns="path").equals(sweep.drop(columns=["path", "run"]))


WITHOUT_PANDAS = """
import sys
sys.modules["pandas"] = None  # import pandas raises ImportError
import corvane
run = corvane.read(sys.argv[1], data=sys.argv[2])
for call in (run.spectra_frame, run.dosimetry_frame, lambda: corvane.read_sweep(".")):
    try:
        call()
    except ImportError as e:
        print(e)
"""


def test_pandas_is_taken_only_by_the_frames(tmp_path):
    done = subprocess.run([sys.executable, "-c", "import sys, corvane; print('pandas' in sys.modules)"],
                          capture_output=True, check=True)
    assert done.stdout == b"False\n"
    done = subprocess.run([sys.executable, "-c", WITHOUT_PANDAS, str(FIXTURES / "tiny.csv"), str(DATA)],
                          capture_output=True, cwd=tmp_path)
    assert done.returncode == 0, done.stderr.decode()
    lines = done.stdout.decode().splitlines()
    assert len(lines) == 3 and all("python3-pandas" in line for line in lines)
    assert [line.split(" ")[0] for line in lines] == ["corvane.Run.spectra_frame", "corvane.Run.dosimetry_frame",
                                                      "corvane.read_sweep"]


def test_progress_is_reported_in_order_up_to_every_history(tmp_path):
    calls = []
    run = corvane.run(photons_per_cm2=2e4, field=10, data=DATA, threads=2, progress=calls.append)
    assert len(calls) >= 2 and all(isinstance(p, corvane.Progress) for p in calls)
    total = int(run.histories.sum())
    assert {(p.bins, p.histories) for p in calls} == {(160, total)}
    for earlier, later in zip(calls, calls[1:]):
        assert earlier.bins_begun <= later.bins_begun and earlier.histories_begun < later.histories_begun
        assert earlier.seconds_elapsed <= later.seconds_elapsed
    last = calls[-1]
    assert (last.bins_begun, last.histories_begun, last.seconds_left, last.fraction) == (160, total, 0.0, 1.0)
    assert 0 <= calls[0].fraction < 1
    # Watching the run changes none of it.
    alone = corvane.run(photons_per_cm2=2e4, field=10, data=DATA, threads=1)
    for d in corvane.depths_cm:
        assert same(alone.spectra[d]["total"].counts, run.spectra[d]["total"].counts)


class Enough(Exception):
    pass


def test_an_exception_in_the_progress_callback_stops_the_run_and_writes_nothing(tmp_path):
    seen = []

    def stop(p):
        seen.append(p)
        raise Enough(p.histories_begun)

    # Half a minute of histories on one core: stopped at the first report.
    with pytest.raises(Enough):
        corvane.run(photons_per_cm2=2e5, data=DATA, folder=tmp_path, out="r.csv", threads=1, progress=stop)
    assert len(seen) == 1 and seen[0].histories_begun < seen[0].histories
    assert list(tmp_path.iterdir()) == []
    with pytest.raises(corvane.BadValueError, match="progress is not callable"):
        corvane.run(photons_per_cm2=10, data=DATA, progress=3)
    # The module runs again after a stopped run.
    assert corvane.run(photons_per_cm2=100, field=2, data=DATA, threads=1).histories.sum() > 0


def test_a_tube_gives_the_engines_spectrum_and_the_analysis_beam_quality():
    tube = corvane.Tube(kv=70, inherent=1, data=DATA)
    rqr5 = tube.filter(al=1.62)
    assert (tube.al, rqr5.al, rqr5.kv) == (0.0, 1.62, 70.0)
    s = rqr5.spectrum()
    assert isinstance(s, tuple) and s._fields == ("energy_keV", "photons")
    assert same(s.photons, corvane.tube_spectrum(kv=70, inherent=1, al=1.62, data=DATA))
    assert same(s.energy_keV, 0.5 * np.arange(1, 141)) and not s.photons.flags.writeable
    quality = corvane.beam_quality(s.photons, data=DATA)
    assert (rqr5.hvl1(), rqr5.hvl2(), rqr5.mean_energy()) == (
        quality["hvl1_mm_al"], quality["hvl2_mm_al"], quality["mean_energy_keV"])
    assert rqr5.hvl1() == pytest.approx(2.58, abs=0.02)  # IEC 61267 RQR5
    assert rqr5.filter(cu=0.1).hvl1() > rqr5.hvl1() > tube.hvl1()
    # Every condition of the spectrum reaches the engine: the run's incident spectrum.
    c = dict(kv=60, angle=16.5, inherent=2.5, al=0.5, cu=0.1, formula="tucker", rectification="3phase")
    run = corvane.run(**c, photons_per_cm2=50, data=DATA)
    assert same(corvane.Tube(**c, data=DATA).spectrum().photons.astype(np.float32),
                run.incident_spectrum.astype(np.float32))
    assert repr(rqr5.filter(cu=0.1)) == "<Tube 70 kV, 12 deg, birch, constant, 1 mm Al inherent + 1.62 mm Al + 0.1 mm Cu>"
    assert repr(s) == "<TubeSpectrum 140 bins of 0.5 keV to 70 keV, sum 1>"
    back = pickle.loads(pickle.dumps(rqr5))
    assert repr(back) == repr(rqr5) and same(back.spectrum().photons, s.photons)
    with pytest.raises(AttributeError, match="filter"):
        rqr5.kv = 80
    with pytest.raises(corvane.BadValueError, match="formula"):
        corvane.Tube(formula="kramers", data=DATA)
    with pytest.raises(corvane.BadValueError, match="tubePotential"):
        corvane.Tube(kv=151, data=DATA)


def test_spectrum_and_run_find_the_data_files_alike(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    for make in (lambda: corvane.tube_spectrum(), lambda: corvane.Tube(), lambda: corvane.run(photons_per_cm2=10)):
        with pytest.raises(corvane.FileMissingError, match="Att_Coeff2023.dat") as caught:
            make()
        assert caught.value.status == 2
    # The working directory's table, its name in any letter case.
    shutil.copy(DATA / "Att_Coeff2023.dat", tmp_path / "ATT_COEFF2023.DAT")
    shutil.copy(DATA / "water.dat", tmp_path / "water.dat")
    assert same(corvane.Tube(kv=60).spectrum().photons, corvane.tube_spectrum(kv=60, data=DATA))
    run = corvane.run(kv=60, photons_per_cm2=50)
    assert same(corvane.tube_spectrum(kv=60).astype(np.float32), run.incident_spectrum.astype(np.float32))


def test_the_type_stub_declares_every_public_name():
    import ast
    stub = ast.parse((ROOT / "python" / "corvane.pyi").read_text())
    declared = {}
    for node in stub.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            declared[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            declared[node.target.id] = node
    public = {n for n in dir(corvane) if not n.startswith("_")} | {"__version__"}
    assert public <= declared.keys(), public - declared.keys()
    for name in public:
        thing, node = getattr(corvane, name), declared[name]
        if inspect.isclass(thing) and not issubclass(thing, BaseException):
            members = {n.name if not isinstance(n, ast.AnnAssign) else n.target.id
                       for n in node.body if isinstance(n, (ast.FunctionDef, ast.AnnAssign))}
            own = {n for n in vars(thing) if not n.startswith("_")} - {"count", "index"}
            assert own <= members, (name, own - members)
        elif callable(thing) and not inspect.isclass(thing):
            # The stub's parameters are the function's, by name and kind.
            a = node.args
            stubbed = [p.arg for p in a.posonlyargs + a.args] + ["*"] * bool(a.kwonlyargs) + [
                p.arg for p in a.kwonlyargs]
            params = inspect.signature(thing).parameters.values()
            positional = [p.name for p in params if p.kind != p.KEYWORD_ONLY]
            keyword = [p.name for p in params if p.kind == p.KEYWORD_ONLY]
            assert stubbed == positional + ["*"] * bool(keyword) + keyword, name
