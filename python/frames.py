# The parts of the module corvane written in Python: the figure mappings that
# take the earlier spelling of a key, and the long-format frames of a run and
# of a sweep's summary. The build compiles this text into the module, which
# runs it in its own namespace when imported; pandas is imported only by the
# functions that make a frame.

import math as _math
import os as _os


import collections as _collections


class Progress(_collections.namedtuple(
        "Progress", "bins_begun bins histories_begun histories seconds_elapsed seconds_left")):
    """A run's progress as the engine's bin lines tell it, what run(progress=...)
    is given: bins_begun of bins, histories_begun (those of the bins before
    the latest one begun) of histories, seconds_elapsed since the first
    history and seconds_left at the rate so far (None while not known). At
    the end bins_begun == bins and histories_begun == histories."""

    __slots__ = ()

    @property
    def fraction(self):
        """The share of the histories begun, 0 to 1."""
        return self.histories_begun / self.histories if self.histories else 1.0


class FigureDict(dict):
    """Figures by key; a key in the spelling of earlier files
    ("air_kerma_kev_per_g", "mean_energy_kev") finds the figure under its
    current spelling."""

    __slots__ = ()

    def __missing__(self, key):
        if isinstance(key, str):
            current = current_key_spelling(key)
            if current != key and dict.__contains__(self, current):
                return dict.__getitem__(self, current)
        raise KeyError(key)

    def __contains__(self, key):
        if dict.__contains__(self, key):
            return True
        return isinstance(key, str) and dict.__contains__(self, current_key_spelling(key))

    def get(self, key, default=None):
        return self[key] if key in self else default


def _pandas(what):
    try:
        import pandas
    except ImportError as missing:
        raise ImportError(f"corvane.{what} needs pandas (the Debian package python3-pandas): {missing}") from missing
    return pandas


def _place_name(place):
    """"incident", "disc" or "<depth>cm", as the summary names its places."""
    return place if isinstance(place, str) else f"{place}cm"


def _depth(place):
    return _math.nan if isinstance(place, str) else float(place)


_SPECTRA_COLUMNS = ["place", "depth_cm", "component", "energy_keV", "quantity", "value", "u", "source"]


def _spectra_frame(self):
    """The run's spectra in long format, one row per place, component, energy
    bin and quantity: place ("incident" or "<depth>cm"), depth_cm (NaN for the
    incident beam), component ("primary", "scatter", "total"; the incident beam
    is "total"), energy_keV (the bin's upper edge), quantity ("counts" by the
    counting rule, "fluence" the true fluence per unit incident fluence,
    "photons" the normalised tube spectrum), value, u (standard uncertainty)
    and source ("counting rule", "true fluence", "tube spectrum"). Every
    value and u is the Run's own, to the bit."""
    pandas = _pandas("Run.spectra_frame")
    import numpy

    energy = self.energy_keV
    parts = []

    def add(place, component, quantity, source, value, u):
        n = len(value)
        parts.append(pandas.DataFrame({
            "place": [_place_name(place)] * n, "depth_cm": numpy.full(n, _depth(place)),
            "component": [component] * n, "energy_keV": energy, "quantity": [quantity] * n,
            "value": numpy.asarray(value, dtype=float), "u": numpy.asarray(u, dtype=float), "source": [source] * n}))

    def spectrum(place, component, s):
        add(place, component, "counts", "counting rule", s.counts, s.counts_u)
        if s.fluence is not None:
            add(place, component, "fluence", "true fluence", s.fluence, s.fluence_u)

    spectrum("incident", "total", self.incident)
    if self.incident_spectrum is not None:
        add("incident", "total", "photons", "tube spectrum", self.incident_spectrum,
            numpy.zeros(len(self.incident_spectrum)))
    for depth, components in self.spectra.items():
        for component, s in components.items():
            spectrum(depth, component, s)
    return pandas.concat(parts, ignore_index=True)[_SPECTRA_COLUMNS]


_DOSIMETRY_COLUMNS = ["place", "depth_cm", "key", "value", "u", "source", "unavailable"]


def _dosimetry_frame(self):
    """The run's dosimetric figures in long format, one row per figure and
    place: place ("incident", "disc" or "<depth>cm"), depth_cm (NaN for the
    incident beam and the entrance disc), key (the analysis' key, as in
    Run.dosimetry), value, u (its standard uncertainty), source ("tube
    spectrum" or "true fluence") and unavailable (why a kerma the run could not
    form is missing, its value and u then NaN; else None). No rows without a
    version 3 companion."""
    pandas = _pandas("Run.dosimetry_frame")
    rows = []
    for place, figures in (self.dosimetry or {}).items():
        for key, f in figures.items():
            rows.append((_place_name(place), _depth(place), key,
                         _math.nan if f.value is None else f.value, _math.nan if f.u is None else f.u,
                         f.source, f.unavailable))
    frame = pandas.DataFrame(rows, columns=_DOSIMETRY_COLUMNS)
    return frame.astype({"depth_cm": float, "value": float, "u": float})


# The columns of a summary that hold words; the counts are whole numbers and
# every other column a figure, empty or "n/a" where there is none.
_SUMMARY_TEXT = {"name", "status", "message", "result_file", "formula", "rectification", "material", "hvl_source",
                 "incident_source", "dose_source", "until_u", "until_u_reached"}
_SUMMARY_WHOLE = {"exit_status", "replicas"}


def _figure_column(pandas, cells):
    """Figures as the summary writes them (the shortest decimal that reads back
    to the same double) read back to the bit; None when a cell is no number."""
    values = []
    for cell in cells:
        if cell in ("", "n/a"):
            values.append(_math.nan)
            continue
        try:
            values.append(float(cell))
        except ValueError:
            return None
    return pandas.Series(values, index=cells.index, dtype=float)


def read_sweep(outdir, *, runs=True, data=None):
    """read_sweep(outdir, *, runs=True, data=None)

    The summary of corvane-sweep (OUTDIR/summary.csv) as a pandas DataFrame,
    one row per condition, its columns named as the summary names them now
    (a summary of an earlier version, with "kev" in its names, reads as one
    with "keV"). Words stay text, exit_status and replicas are whole numbers
    (missing: <NA>), every other column a float read back to the bit (an empty
    or "n/a" cell NaN; the message says why a figure is not available). Added:
    "path", the row's result file (None for a row without one), and with
    runs=True "run", the Run of each row whose status is "ok" as corvane.read
    gives it with the coefficient table of `data` (else the working directory,
    else the row's folder), None for the others."""
    pandas = _pandas("read_sweep")
    outdir = _os.fspath(outdir)
    summary = _os.path.join(outdir, "summary.csv")
    frame = pandas.read_csv(summary, dtype=str, keep_default_na=False, na_filter=False, encoding="utf-8")
    columns = {}
    for name in frame.columns:
        cells = frame[name]
        name = current_key_spelling(name)
        if name in _SUMMARY_WHOLE:
            cells = pandas.array([int(c) if c else None for c in cells], dtype="Int64")
        elif name not in _SUMMARY_TEXT:
            numbers = _figure_column(pandas, cells)
            cells = cells if numbers is None else numbers
        columns[name] = cells
    result_files = columns.get("result_file", [""] * len(frame))
    columns["path"] = [_os.path.join(outdir, f) if f else None for f in result_files]
    frame = pandas.DataFrame(columns, index=frame.index)
    if runs:
        ok = frame["status"] == "ok" if "status" in frame.columns else [False] * len(frame)
        frame["run"] = [read(p, data=data) if good and p else None for good, p in zip(ok, frame["path"])]
    return frame


class TubeSpectrum(_collections.namedtuple("TubeSpectrum", "energy_keV photons")):
    """A tube spectrum on the 0.5 keV grid: energy_keV (each bin's upper edge)
    and photons (normalised to 1), bin k at index k - 1; both read-only."""

    __slots__ = ()

    def __repr__(self):
        return f"<TubeSpectrum {len(self.photons)} bins of 0.5 keV to {self.energy_keV[-1]:g} keV, sum 1>"


class Tube:
    """Tube(kv=80, angle=12, inherent=1, al=0, cu=0, formula="birch", rectification="constant", data=None)

    An X-ray tube and its filtration, without Monte Carlo: the engine's
    spectrum of the tungsten target at `kv` and target angle `angle`
    (degrees) by `formula` ("birch" or "tucker") and `rectification`
    ("constant", "3phase", "1phase", "1phase-unweighted"), behind `inherent`
    mm Al of inherent filtration and added `al` mm Al and `cu` mm Cu, with
    the coefficient table of `data` (else the working directory, else the
    installed data folder), as corvane.run finds it. The spectrum is computed
    when the Tube is made (a condition the engine refuses raises
    corvane.BadValueError then); the beam quality is the analysis' own
    (corvane.beam_quality), computed once."""

    __slots__ = ("kv", "angle", "inherent", "al", "cu", "formula", "rectification", "data", "_spectrum", "_quality")

    def __init__(self, kv=80.0, angle=12.0, inherent=1.0, al=0.0, cu=0.0, formula="birch",
                 rectification="constant", data=None):
        conditions = dict(kv=float(kv), angle=float(angle), inherent=float(inherent), al=float(al), cu=float(cu),
                          formula=formula, rectification=rectification)
        for name, value in conditions.items():
            object.__setattr__(self, name, value)
        object.__setattr__(self, "data", data)
        photons = tube_spectrum(**conditions, data=data)
        energy = 0.5 * _numpy().arange(1, len(photons) + 1)
        photons.flags.writeable = False
        energy.flags.writeable = False
        object.__setattr__(self, "_spectrum", TubeSpectrum(energy, photons))
        object.__setattr__(self, "_quality", None)

    def __setattr__(self, name, value):
        raise AttributeError("a Tube does not change: filter() gives a new one")

    def filter(self, al=0.0, cu=0.0):
        """A new Tube behind `al` mm Al and `cu` mm Cu more."""
        return Tube(kv=self.kv, angle=self.angle, inherent=self.inherent, al=self.al + al, cu=self.cu + cu,
                    formula=self.formula, rectification=self.rectification, data=self.data)

    def spectrum(self):
        """The normalised spectrum with its energies (TubeSpectrum)."""
        return self._spectrum

    def beam_quality(self):
        """The analysis' beam quality of the spectrum: a dict as
        corvane.beam_quality gives it."""
        if self._quality is None:
            object.__setattr__(self, "_quality", beam_quality(self._spectrum.photons, data=self.data))
        return dict(self._quality)

    def hvl1(self):
        """First half-value layer, mm Al (air-kerma weighted)."""
        return self.beam_quality()["hvl1_mm_al"]

    def hvl2(self):
        """Second half-value layer, mm Al."""
        return self.beam_quality()["hvl2_mm_al"]

    def mean_energy(self):
        """Mean photon energy of the spectrum, keV."""
        return self.beam_quality()["mean_energy_keV"]

    def __reduce__(self):
        return (Tube, (self.kv, self.angle, self.inherent, self.al, self.cu, self.formula, self.rectification,
                       self.data))

    def __repr__(self):
        filters = "".join(f" + {v:g} mm {m}" for v, m in ((self.al, "Al"), (self.cu, "Cu")) if v)
        return (f"<Tube {self.kv:g} kV, {self.angle:g} deg, {self.formula}, {self.rectification}, "
                f"{self.inherent:g} mm Al inherent{filters}>")


def _numpy():
    import numpy
    return numpy
