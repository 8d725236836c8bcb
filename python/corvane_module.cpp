// The Python module corvane: the engine run in this process, a run read back
// from its result and companion files, and the figures of the analysis
// library, as numpy arrays and small figure objects.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>
#include <pybind11/eval.h>

#include <charconv>
#include <array>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "analysis/beam_quality.h"
#include "analysis/dosimetry.h"
#include "analysis/figure_table.h"
#include "analysis/result_analysis.h"
#include "record/companion_file.h"
#include "record/conditions.h"
#include "record/fixed_field.h"
#include "record/result_file.h"
#include "record/engine_error.h"
#include "run/engine.h"
#include "frames_source.h"
#include "scripted_run.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

constexpr const char* kCountingRule = "counting rule";
constexpr const char* kTrueFluence = "true fluence";
constexpr const char* kTubeSpectrum = "tube spectrum";
constexpr std::array<const char*, 3> kComponents{"primary", "scatter", "total"};

// A figure of the analysis: its value, its standard uncertainty (None where
// the analysis gives none) and what it was formed from.
struct Figure {
    std::string name;
    std::optional<double> value;
    std::optional<double> uncertainty;
    std::string source;
    // Why the figure is not available (a kerma the run could not form); its
    // value and uncertainty are then None.
    std::optional<std::string> unavailable;
};

// A spectrum of one sphere component (or the incident one) by bin: the
// counts of the counting rule and, with a companion, the true fluence per
// unit incident fluence, each with its standard uncertainty per bin.
struct Spectrum {
    py::object counts, countsU, fluence = py::none(), fluenceU = py::none();
};

py::str text(const std::string& bytes) {
    PyObject* decoded = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace");
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// A file name or path as Python's os.fsdecode gives it: the file system's
// encoding, with bytes it does not decode kept as surrogates, so that the
// str names the same file again.
py::str fileName(const std::string& bytes) {
    PyObject* decoded = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

py::object pathOrNone(const std::filesystem::path& path) {
    return path.empty() ? py::object(py::none()) : py::object(fileName(path.string()));
}

py::array_t<double> writeableArray(const std::vector<double>& values) {
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

// The arrays of a Run and its spectra are read-only: a run is what its files
// hold, and a spectrum changed in place would no longer match its figures.
py::array_t<double> readOnly(py::array_t<double> a) {
    a.attr("flags").attr("writeable") = false;
    return a;
}

py::array_t<double> array(const std::vector<double>& values) { return readOnly(writeableArray(values)); }

py::array_t<double> array(const analysis::BinValues& column, int bins) {
    return readOnly(py::array_t<double>(bins, column.data() + 1));
}

// u per bin of a tally kept in batches: the batch method on the counts each
// batch stands for (10 times its own), u = stddev / sqrt(10).
std::vector<double> batchUncertainty(const analysis::BatchTable& batches, int bins) {
    std::vector<double> u(static_cast<std::size_t>(bins));
    for (int k = 0; k < bins; ++k) {
        double mean = 0;
        for (const auto& batch : batches) mean += analysis::kBatchCount * batch[k];
        mean /= analysis::kBatchCount;
        double squares = 0;
        for (const auto& batch : batches) {
            const double d = analysis::kBatchCount * batch[k] - mean;
            squares += d * d;
        }
        u[k] = std::sqrt(squares / (analysis::kBatchCount - 1) / analysis::kBatchCount);
    }
    return u;
}

analysis::BatchTable sum(const analysis::BatchTable& a, const analysis::BatchTable& b) {
    analysis::BatchTable out = a;
    for (std::size_t x = 0; x < out.size(); ++x) {
        for (std::size_t k = 0; k < out[x].size(); ++k) out[x][k] += b[x][k];
    }
    return out;
}

std::vector<double> poisson(const analysis::BinValues& column, int bins) {
    std::vector<double> u(static_cast<std::size_t>(bins));
    for (int k = 0; k < bins; ++k) u[k] = std::sqrt(column[k + 1]);
    return u;
}

// A keyword value the module refuses before the engine sees it, raised as
// corvane.BadValueError: with status 4 (invalid conditions) for a condition
// of the run, as Corvane refuses it in "B2F.dat", else without a status.
struct BadValue : std::runtime_error {
    BadValue(const std::string& message, std::optional<int> status)
        : std::runtime_error(message), status(status) {}
    std::optional<int> status;
};

BadValue badCondition(const std::string& message) {
    return BadValue(message, static_cast<int>(corvane::exitStatusOf(corvane::RunErrorKind::InvalidConditions)));
}

const char* formulaWord(corvane::Formula f) { return f == corvane::Formula::Birch ? "birch" : "tucker"; }

const char* rectificationWord(corvane::Rectification r) {
    switch (r) {
        case corvane::Rectification::ConstantPotential: return "constant";
        case corvane::Rectification::TwelvePeak: return "3phase";
        case corvane::Rectification::SinglePhase: return "1phase";
        case corvane::Rectification::SinglePhaseUnweighted: return "1phase-unweighted";
    }
    return "1phase-unweighted";
}

const char* materialWord(corvane::PhantomMaterial m) { return m == corvane::PhantomMaterial::Water ? "water" : "tissue"; }

template <class Enum, std::size_t N>
Enum fromWord(const std::string& word, const char* what, const std::array<std::pair<const char*, Enum>, N>& words) {
    std::string known;
    for (const auto& [w, value] : words) {
        if (word == w) return value;
        known += std::string(known.empty() ? "" : ", ") + "\"" + w + "\"";
    }
    throw badCondition(std::string(what) + " \"" + word + "\" is not one of " + known);
}

// A Python number as "B2F.dat" would hold it: its shortest decimal text (the
// text Python's repr shows), read by the engine's own number reading, so that
// the single-precision value is rounded once from the decimal, as Corvane
// rounds it, and never twice through the double.
float asEngineReads(double value, const char* what) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    const std::optional<float> read =
        error == std::errc() ? corvane::parseListReal(std::string_view(text, static_cast<std::size_t>(end - text)))
                             : std::nullopt;
    if (!read || !std::isfinite(*read)) {
        throw badCondition(std::string(what) + " " + py::repr(py::float_(value)).cast<std::string>() +
                              " is not a number the engine reads");
    }
    return *read;
}

corvane::Conditions conditionsOf(double kv, double angle, double inherent, double al, double cu, double field,
                                 double photons, const std::string& formula, const std::string& rectification,
                                 const std::string& material) {
    using corvane::Formula, corvane::Rectification, corvane::PhantomMaterial;
    corvane::Conditions c;
    c.tubePotential = asEngineReads(kv, "kv");
    c.targetAngle = asEngineReads(angle, "angle");
    c.inherentFiltration = asEngineReads(inherent, "inherent");
    c.aluminiumFilter = asEngineReads(al, "al");
    c.copperFilter = asEngineReads(cu, "cu");
    c.fieldDiameter = asEngineReads(field, "field");
    c.incidentFluence = asEngineReads(photons, "photons_per_cm2");
    c.formula = fromWord<Formula, 2>(formula, "formula", {{{"birch", Formula::Birch}, {"tucker", Formula::Tucker}}});
    c.rectification = fromWord<Rectification, 4>(rectification, "rectification",
                                                  {{{"constant", Rectification::ConstantPotential},
                                                    {"3phase", Rectification::TwelvePeak},
                                                    {"1phase", Rectification::SinglePhase},
                                                    {"1phase-unweighted", Rectification::SinglePhaseUnweighted}}});
    c.material = fromWord<PhantomMaterial, 2>(
        material, "material", {{{"water", PhantomMaterial::Water}, {"tissue", PhantomMaterial::SoftTissue}}});
    return c;
}

// corvane.FigureDict (frames.py): figures by key, answering a key in the
// spelling of earlier files too.
py::handle figureDictType;

py::dict newFigureDict() { return py::dict(py::reinterpret_borrow<py::object>(figureDictType)()); }

py::dict figureDict(const analysis::SpectrumFigures& f, const char* source) {
    py::dict out = newFigureDict();
    for (const analysis::FigureColumn& column : analysis::kFigureColumns) {
        const analysis::Estimate& e = f.*column.figure;
        out[column.key] = Figure{column.key, e.value, e.uncertainty, source};
    }
    return out;
}

py::dict figureTableDict(const analysis::FigureTable& table, const char* source) {
    py::dict out;
    out["incident"] = figureDict(table[0], source);
    for (int d = 0; d < analysis::kDepthCount; ++d) out[py::int_(analysis::kDepthsCm[d])] = figureDict(table[d + 1], source);
    return out;
}

// The Python view of a run, read or computed.
struct Run {
    py::object path, conditions, resultFileName, header, companion, method, energy, incidentSpectrum, histories,
        incident, spectra, figures, beamQuality, surfaceRatio, provenance, dosimetry, exactPrimary;
    // What repr shows: the file, the conditions that tell the run apart and
    // the companion's format version.
    std::string summary;
};

// The Python attributes of a Run, in the order of its pickled state.
constexpr std::array kRunFields{&Run::path,      &Run::conditions,       &Run::resultFileName, &Run::header,
                                &Run::companion, &Run::method,           &Run::energy,         &Run::incidentSpectrum,
                                &Run::histories, &Run::incident,         &Run::spectra,        &Run::figures,
                                &Run::beamQuality, &Run::surfaceRatio,   &Run::provenance,     &Run::dosimetry,
                                &Run::exactPrimary};
// A Run pickled before exact_primary: its state one attribute shorter.
constexpr std::size_t kRunFieldsBeforeExactPrimary = kRunFields.size() - 1;

// A pickled state as it came: `size` items, else a clear error.
py::tuple stateOf(const py::tuple& state, std::size_t size, const char* what) {
    if (py::len(state) != size) {
        throw py::value_error(std::string("not the pickled state of a ") + what);
    }
    return state;
}

// An array taken back from a pickle is read-only again, as it was.
py::object readOnlyAgain(const py::object& a) {
    if (!a.is_none()) a.attr("flags").attr("writeable") = false;
    return a;
}

Run runOf(const corvane::scripting::ScriptedRun& scripted) {
    const analysis::ResultAnalysis& a = scripted.analysis;
    const int bins = a.result.binCount;
    Run run;
    run.path = pathOrNone(a.result.path);
    py::list header;
    for (const std::string& line : a.result.headerLines) header.append(text(line));
    run.header = header;

    run.conditions = py::none();
    run.resultFileName = py::none();
    if (scripted.conditions) {
        const corvane::CompanionConditions& c = *scripted.conditions;
        run.conditions = py::dict(
            "kv"_a = c.tubePotential, "angle"_a = c.targetAngle, "inherent"_a = c.inherentFiltration,
            "al"_a = c.aluminiumFilter, "cu"_a = c.copperFilter, "field"_a = c.fieldDiameter,
            "photons_per_cm2"_a = c.incidentFluence,
            "formula"_a = formulaWord(corvane::formulaOfCode(static_cast<std::int32_t>(c.formulaCode))),
            "rectification"_a =
                rectificationWord(corvane::rectificationOfCode(static_cast<std::int32_t>(c.rectificationCode))),
            "material"_a = materialWord(corvane::materialOfCode(static_cast<std::int32_t>(c.materialCode))));
        run.resultFileName = fileName(c.resultFileName);
    } else if (const std::optional<corvane::Conditions> c = corvane::conditionsOfHeader(a.result.headerLines)) {
        // Without a companion: the conditions the header states, to the digits
        // written there, each the shortest decimal of its single-precision value.
        const auto value = [](float x) {
            char digits[32];
            const auto end = std::to_chars(digits, digits + sizeof digits, x).ptr;
            return std::stod(std::string(digits, end));
        };
        run.conditions = py::dict(
            "kv"_a = value(c->tubePotential), "angle"_a = value(c->targetAngle),
            "inherent"_a = value(c->inherentFiltration), "al"_a = value(c->aluminiumFilter),
            "cu"_a = value(c->copperFilter), "field"_a = value(c->fieldDiameter),
            "photons_per_cm2"_a = value(c->incidentFluence), "formula"_a = formulaWord(c->formula),
            "rectification"_a = rectificationWord(c->rectification), "material"_a = materialWord(c->material));
        run.resultFileName = fileName(a.result.path.filename().string());
    }

    const bool batches = a.companion.has_value();
    run.companion = batches ? py::object(fileName(a.companion->path.string())) : py::object(py::none());
    run.method = py::str(batches ? "batches" : "poisson");
    std::vector<double> energy(static_cast<std::size_t>(bins));
    for (int k = 0; k < bins; ++k) energy[k] = a.result.energy[k + 1];
    run.energy = array(energy);

    Spectrum incident;
    incident.counts = array(a.result.incident, bins);
    incident.countsU = array(batches ? batchUncertainty(analysis::batchTable(a.companion->incidentCounts), bins) : poisson(a.result.incident, bins));
    run.incidentSpectrum = py::none();
    run.histories = py::none();
    if (batches) {
        const analysis::Companion& c = *a.companion;
        run.incidentSpectrum = array(c.incidentSpectrum);
        const std::vector<double> histories(c.histories.begin(), c.histories.end());
        run.histories = array(histories);
        // The fluence the histories carry, per unit incident fluence; exact.
        std::vector<double> carried(c.histories.size());
        for (std::size_t k = 0; k < carried.size(); ++k) carried[k] = histories[k] / c.totalPhotons;
        incident.fluence = array(carried);
        incident.fluenceU = array(std::vector<double>(carried.size(), 0.0));
    }
    run.incident = py::cast(incident);

    py::dict spectra;
    for (int d = 0; d < analysis::kDepthCount; ++d) {
        py::dict components;
        for (int component = 0; component < 3; ++component) {
            Spectrum s;
            const analysis::BinValues& counts = a.result.depth[d][component];
            s.counts = array(counts, bins);
            if (batches) {
                const corvane::CompanionSphere& sphere = a.companion->spheres[d];
                const analysis::BatchTable primary = analysis::batchTable(sphere.primary.counts);
                const analysis::BatchTable scatter = analysis::batchTable(sphere.scatter.counts);
                const analysis::BatchTable counted =
                    component == 0 ? primary : component == 1 ? scatter : sum(primary, scatter);
                s.countsU = array(batchUncertainty(counted, bins));
                const analysis::TrueFluenceSpectra& t = a.trueSpectra[d];
                const analysis::SpectrumBand& band = component == 0 ? t.primary : component == 1 ? t.scatter : t.total;
                s.fluence = array(band.value);
                s.fluenceU = array(band.uncertainty);
            } else {
                s.countsU = array(poisson(counts, bins));
            }
            components[kComponents[component]] = s;
        }
        spectra[py::int_(analysis::kDepthsCm[d])] = components;
    }
    run.spectra = spectra;

    py::dict figures;
    figures[kCountingRule] = figureTableDict(a.counted, kCountingRule);
    if (a.trueFluence) figures[kTrueFluence] = figureTableDict(*a.trueFluence, kTrueFluence);
    run.figures = figures;

    // The beam quality is of the companion's tube spectrum (exact), or of the
    // incident counts without one (Poisson uncertainties).
    const analysis::BeamQualityFigures& q = a.incidentQuality;
    py::dict beam = newFigureDict();
    for (const analysis::BeamQualityColumn& c : analysis::kBeamQualityColumns) {
        const analysis::Estimate& e = q.*c.figure;
        beam[c.key] = Figure{c.key, e.value, e.uncertainty, analysis::sourceName(q.source)};
    }
    run.beamQuality = beam;

    // The dosimetric figures of a version 3 companion, by place: "incident",
    // "disc", then the depths in cm; at each the figures formed there.
    run.dosimetry = py::none();
    if (a.dosimetry) {
        py::dict places;
        for (const analysis::DoseRow& row : a.dosimetry->rows) {
            py::dict figures = newFigureDict();
            for (std::size_t i = 0; i < analysis::kDoseColumns.size(); ++i) {
                const analysis::DoseColumn& c = analysis::kDoseColumns[i];
                if (!c.formedAt(row.place)) continue;
                const analysis::Estimate& e = row.*c.figure;
                const std::string why = analysis::unavailableReason(*a.dosimetry, c);
                const char* source = analysis::sourceName(analysis::figureSource(row, i));
                figures[c.key] = why.empty() ? Figure{c.key, e.value, e.uncertainty, source}
                                             : Figure{c.key, std::nullopt, std::nullopt, source, why};
            }
            if (row.place == analysis::DosePlace::Sphere) {
                places[py::int_(row.depthCm)] = figures;
            } else {
                places[py::str(analysis::dosePlaceKey(row))] = figures;
            }
        }
        run.dosimetry = places;
    }

    // The primary the engine computed, by place as the dosimetry names them,
    // beside the analog primary of the same histories.
    run.exactPrimary = py::none();
    if (a.exactPrimary) {
        const analysis::ExactPrimary& e = *a.exactPrimary;
        py::dict places;
        for (int place = 0; place < corvane::kTallyPlaces; ++place) {
            const auto i = static_cast<std::size_t>(place);
            const analysis::Estimate& analog = e.analog[i];
            py::dict entry("fluence"_a = array(e.fluence[i]), "total"_a = e.total[i],
                           "analog"_a = Figure{"primary_fluence", analog.value, analog.uncertainty, kTrueFluence},
                           "z"_a = e.agreement(place));
            if (place == corvane::kEntranceDisc) {
                places["disc"] = entry;
            } else {
                places[py::int_(analysis::kDepthsCm[i])] = entry;
            }
        }
        run.exactPrimary = places;
    }

    run.surfaceRatio = py::none();
    if (const auto ratio = a.surfaceRatio()) {
        run.surfaceRatio = py::cast(Figure{"surface_ratio", ratio->value, ratio->uncertainty, kTrueFluence});
    }

    run.provenance = py::none();
    if (batches && a.companion->provenance) {
        const corvane::CompanionProvenance& p = *a.companion->provenance;
        const auto source = [](const corvane::CompanionSource& s) {
            return py::dict("name"_a = fileName(s.name), "sha256"_a = s.sha256);
        };
        run.provenance = py::dict("engine_version"_a = text(p.engineVersion),
                                  "run_parameter_file"_a = source(p.runParameters),
                                  "coefficient_file"_a = source(p.coefficients), "material_file"_a = source(p.material),
                                  "start_time"_a = p.startTime, "end_time"_a = p.endTime,
                                  "wall_seconds"_a = p.wallSeconds, "processor_seconds"_a = p.processorSeconds,
                                  "histories_per_second"_a = p.historiesPerSecond, "threads"_a = p.threads,
                                  "forced_seconds"_a = p.forcedSeconds);
        // A single run states its replica; a merge of replicas lists those it
        // holds, in the order merged, and states no replica of its own.
        const bool merged = !p.replicas.empty();
        run.provenance["replica"] = merged ? py::object(py::none()) : py::object(py::int_(p.replica));
        run.provenance["replicas"] = merged ? py::object(py::cast(p.replicas)) : py::object(py::none());
    }

    const std::string name =
        a.result.path.empty() ? "not written" : text(a.result.path.filename().string()).cast<std::string>();
    std::string conditions = "conditions not stated";
    if (!run.conditions.is_none()) {
        const py::dict c = run.conditions;
        conditions = py::str("{:g} kV, {}, {:g} cm, {:g} /cm2")
                         .format(c["kv"], c["material"], c["field"], c["photons_per_cm2"])
                         .cast<std::string>();
    }
    run.summary = "<Run " + name + ": " + conditions +
                  (batches ? ", companion v" + std::to_string(a.companion->formatVersion) : ", no companion") + ">";
    return run;
}

std::optional<std::filesystem::path> within(const std::optional<std::filesystem::path>& path,
                                            const std::optional<std::filesystem::path>& folder) {
    if (!path || !folder || path->is_absolute()) return path;
    return *folder / *path;
}

int threadCount(const std::optional<int>& threads) {
    if (!threads) return 0;
    if (*threads < 1 || *threads > 4096) {
        throw BadValue("threads = " + std::to_string(*threads) + " is not 1 to 4096", std::nullopt);
    }
    return *threads;
}

int replicaNumber(int replica) {
    if (replica < 0 || replica > corvane::kLargestReplica) {
        throw BadValue("replica = " + std::to_string(replica) + " is not 0 to " +
                           std::to_string(corvane::kLargestReplica),
                       std::nullopt);
    }
    return replica;
}

// CPython gives a function written in C a signature only from a first doc
// line "name(...)" ended by "--" (its __text_signature__), which pybind11 does
// not write: this writes it from the names and defaults pybind11 holds, so
// that inspect.signature and help() show the keywords with their defaults.
// Every default is a literal (a number, a word or None), as such a line takes.
void giveTextSignature(const py::module_& m, const char* name) {
    const py::object function = m.attr(name);
    py::handle self = PyCFunction_GET_SELF(function.ptr());
    auto* record = static_cast<py::detail::function_record*>(
        PyCapsule_GetPointer(self.ptr(), py::detail::get_function_record_capsule_name()));
    if (!record) throw py::error_already_set();
    std::vector<std::string> parameters;
    for (std::size_t i = 0; i < record->args.size(); ++i) {
        if (i == record->nargs_pos) parameters.emplace_back("*");
        const py::detail::argument_record& a = record->args[i];
        std::string parameter = a.name;
        if (a.value) {
            parameter += '=';
            parameter += py::repr(a.value).cast<std::string>();
        }
        parameters.push_back(parameter);
        if (record->nargs_pos_only > 0 && i + 1 == record->nargs_pos_only) parameters.emplace_back("/");
    }
    std::string doc = std::string(name) + "(";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) doc += ", ";
        doc += parameters[i];
    }
    doc += ")\n--\n\n";
    auto* c = reinterpret_cast<PyCFunctionObject*>(function.ptr());
    if (c->m_ml->ml_doc) doc += c->m_ml->ml_doc;
    // pybind11 owns the doc as a malloc'd copy and frees it with the function.
    std::free(const_cast<char*>(c->m_ml->ml_doc));
    c->m_ml->ml_doc = strdup(doc.c_str());
}

// corvane.Progress (frames.py): what a progress callback is given.
py::handle progressType;

// The run on a thread of its own while the calling thread, every
// kSignalLook, takes the interpreter back, runs the Python signal handlers
// and hands the run's progress, when it moved, to `progress`: a handler or a
// callback that raises (KeyboardInterrupt on Ctrl+C) stops the run, which
// ends at the transport's next look with nothing written, and the exception
// is raised. Once the run's files are begun the run completes, and the
// exception is raised when they are whole.
constexpr std::chrono::milliseconds kSignalLook{50};

corvane::scripting::ScriptedRun runWatchingSignals(const corvane::scripting::RunRequest& request,
                                                   const corvane::scripting::RunTables& tables,
                                                   const py::object& progress) {
    corvane::scripting::RunControl control;
    std::optional<corvane::scripting::ScriptedRun> done;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::thread worker([&] {
        try {
            done = corvane::scripting::executeRun(request, tables, &control);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        ended.notify_all();
    });
    const auto awaitEnd = [&](bool untilFinished) {
        py::gil_scoped_release released;
        std::unique_lock<std::mutex> lock(mutex);
        if (untilFinished) {
            ended.wait(lock, [&] { return finished; });
        } else {
            ended.wait_for(lock, kSignalLook, [&] { return finished; });
        }
        return finished;
    };
    // Hands the progress to the callback when it moved since the last call.
    std::uint64_t reported = 0;
    const auto report = [&] {
        if (progress.is_none()) return;
        const corvane::scripting::RunControl::Progress p = control.progress();
        if (p.changes == reported || p.bins == 0) return;
        reported = p.changes;
        progress(py::reinterpret_borrow<py::object>(progressType)(
            p.binsBegun, p.bins, p.historiesBegun, p.histories, p.secondsElapsed,
            p.secondsLeft < 0 ? py::object(py::none()) : py::object(py::float_(p.secondsLeft))));
    };
    std::optional<py::error_already_set> raised;
    bool stopping = false;
    while (!awaitEnd(false)) {
        if (PyErr_CheckSignals() != 0) {
            raised.emplace();
        } else {
            try {
                report();
            } catch (py::error_already_set& e) {
                raised.emplace(std::move(e));
            }
        }
        if (raised) {
            if (control.requestStop()) stopping = true;
            break;
        }
    }
    awaitEnd(true);
    worker.join();
    if (stopping) throw *raised;
    if (raised) {
        // The files were already being written: the run is whole, and the
        // exception is handed back to the interpreter as it came.
        raised->restore();
        throw py::error_already_set();
    }
    if (failure) std::rethrow_exception(failure);
    // The last call: every history done.
    report();
    return std::move(*done);
}

}  // namespace

PYBIND11_MODULE(corvane, m) {
    m.doc() = "X-ray spectra in a water phantom: run the Corvane engine, read its result and companion files, "
              "and take the figures of the analysis library.";
    m.attr("__version__") = CORVANE_VERSION;
    m.attr("depths_cm") = py::make_tuple(0, 2, 5, 10, 15, 20);
    // pybind11 looks numpy's C interface up once, in a function-local static
    // whose initialiser imports numpy, and an import lets other threads take
    // the interpreter: reached first by two runs at once, one would wait for
    // the static holding the interpreter while the other, inside it, waits
    // for the interpreter. It is looked up here, while the module is imported.
    py::array_t<double>(0);

    // corvane.Error: every report of the engine and of the readers, with the
    // engine's exit status for the failure where it has one. A file that is
    // not there is also a FileNotFoundError, and a keyword value refused (a
    // condition out of range, an unknown word) also a ValueError.
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["__name__"] = "corvane";
    py::exec(R"(
import errno as _errno

class Error(RuntimeError):
    """A report of the engine, a reader or the analysis: the message names the
    operation, the file and the problem; status is Corvane's exit status for
    the failure (2 open, 3 read, 4 invalid conditions, 5 data, 6 write), or
    None where the analysis reports it."""
    def __init__(self, message, status=None):
        super().__init__(message)
        self.status = status

class FileMissingError(Error, FileNotFoundError):
    """A file to read is not there (errno ENOENT); str() is the report."""
    def __init__(self, message, status=None):
        FileNotFoundError.__init__(self, message)
        self.errno = _errno.ENOENT
        self.status = status

class BadValueError(Error, ValueError):
    """A keyword value refused: a condition Corvane does not run (status 4),
    or a thread count or replica out of range (status None)."""
)",
             scope);
    static py::handle errorType, fileMissingType, badValueType;
    for (const auto& [name, type] : {std::pair<const char*, py::handle*>{"Error", &errorType},
                                     {"FileMissingError", &fileMissingType},
                                     {"BadValueError", &badValueType}}) {
        py::object object = scope[name];
        m.attr(name) = object;
        *type = object.release();
    }
    // The engine and the readers report a file that is not there in these
    // words: the engine's open error with the system's ENOENT reason, the
    // bounded reader's "cannot open: no such file".
    static const std::string noSuchFile = std::string(": ") + std::strerror(ENOENT);
    static const std::string cannotOpen = ": cannot open: no such file";
    static const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    static const auto raise = [](py::handle type, const std::string& message, std::optional<int> status) {
        py::object raised = py::reinterpret_borrow<py::object>(type)(text(message), status);
        PyErr_SetObject(type.ptr(), raised.ptr());
    };
    // The one place where a kind of failure of the engine becomes a Python
    // exception: a refused condition a BadValueError, an input file that is
    // not there a FileMissingError, else an Error; each with the status
    // Corvane would exit with.
    static const auto raiseRunError = [](corvane::RunErrorKind kind, const std::string& message) {
        const py::handle type =
            kind == corvane::RunErrorKind::InvalidConditions ? badValueType
            : kind == corvane::RunErrorKind::MissingInput && (endsWith(message, noSuchFile) || endsWith(message, cannotOpen))
                ? fileMissingType
                : errorType;
        raise(type, message, static_cast<int>(corvane::exitStatusOf(kind)));
    };
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const corvane::RunError& e) {
            raiseRunError(e.kind(), e.message());
        } catch (const corvane::EngineError& e) {
            // A reader of the record's files, as readRun calls them.
            raiseRunError(corvane::runErrorKindOf(e.status()), e.message());
        } catch (const analysis::AnalysisError& e) {
            raise(endsWith(e.what(), cannotOpen) ? fileMissingType : errorType, e.what(), std::nullopt);
        } catch (const BadValue& e) {
            raise(badValueType, e.what(), e.status);
        }
    });

    py::class_<Figure>(m, "Figure", "A figure with its standard uncertainty and what it was formed from.")
        .def_readonly("name", &Figure::name)
        .def_readonly("value", &Figure::value)
        .def_readonly("uncertainty", &Figure::uncertainty)
        .def_property_readonly("u", [](const Figure& f) { return f.uncertainty; })
        .def_readonly("source", &Figure::source)
        .def_readonly("unavailable", &Figure::unavailable,
                      "Why the figure is not available (value and u None), or None")
        .def("__float__",
             [](const Figure& f) {
                 if (!f.value) throw py::value_error(f.name + " is not available: " + *f.unavailable);
                 return *f.value;
             })
        .def("__format__",
             [](const Figure& f, const py::str& pattern) {
                 if (!f.value) throw py::value_error(f.name + " is not available: " + f.unavailable.value_or(""));
                 PyObject* formatted = PyObject_Format(py::float_(*f.value).ptr(), pattern.ptr());
                 if (!formatted) throw py::error_already_set();
                 return py::reinterpret_steal<py::str>(formatted);
             })
        .def(py::pickle(
            [](const Figure& f) { return py::make_tuple(f.name, f.value, f.uncertainty, f.source, f.unavailable); },
            [](const py::tuple& state) {
                const py::tuple t = stateOf(state, 5, "Figure");
                return Figure{t[0].cast<std::string>(), t[1].cast<std::optional<double>>(),
                              t[2].cast<std::optional<double>>(), t[3].cast<std::string>(),
                              t[4].cast<std::optional<std::string>>()};
            }))
        .def("__repr__", [](const Figure& f) {
            if (!f.value) return "<Figure " + f.name + " not available: " + f.unavailable.value_or("") + ">";
            std::string u = f.uncertainty ? " ± " + py::repr(py::float_(*f.uncertainty)).cast<std::string>() : "";
            return "<Figure " + f.name + " = " + py::repr(py::float_(*f.value)).cast<std::string>() + u + " (" +
                   f.source + ")>";
        });

    py::class_<Spectrum>(m, "Spectrum",
                         "A spectrum by 0.5 keV bin: the counts of the counting rule and, with a companion, "
                         "the true fluence per unit incident fluence, each with its standard uncertainty.")
        .def_readonly("counts", &Spectrum::counts)
        .def_readonly("counts_u", &Spectrum::countsU)
        .def_readonly("fluence", &Spectrum::fluence)
        .def_readonly("fluence_u", &Spectrum::fluenceU)
        .def(py::pickle([](const Spectrum& s) { return py::make_tuple(s.counts, s.countsU, s.fluence, s.fluenceU); },
                        [](const py::tuple& state) {
                            const py::tuple t = stateOf(state, 4, "Spectrum");
                            return Spectrum{readOnlyAgain(t[0]), readOnlyAgain(t[1]), readOnlyAgain(t[2]),
                                            readOnlyAgain(t[3])};
                        }))
        .def("__repr__", [](const Spectrum& s) {
            return "<Spectrum " + std::to_string(py::len(s.counts)) + " bins, " +
                   (s.fluence.is_none() ? "counts" : "counts and fluence") + ">";
        });

    py::class_<Run>(m, "Run", "A run of the engine: its spectra, counts, true fluence and figures.")
        .def_readonly("path", &Run::path, "the result file, or None for a run not written")
        .def_readonly("conditions", &Run::conditions, "the conditions as run() takes them (from the companion, else as the result file's header states them)")
        .def_readonly("result_file_name", &Run::resultFileName)
        .def_readonly("header", &Run::header, "the result file's 11 header lines")
        .def_readonly("companion", &Run::companion, "the companion file, or None")
        .def_readonly("uncertainty_method", &Run::method, "\"batches\" or \"poisson\"")
        .def_readonly("energy_keV", &Run::energy)
        .def_readonly("incident_spectrum", &Run::incidentSpectrum, "the normalised tube spectrum (companion)")
        .def_readonly("histories", &Run::histories, "histories run per bin (companion)")
        .def_readonly("incident", &Run::incident)
        .def_readonly("spectra", &Run::spectra, "spectra[depth_cm][\"primary\"|\"scatter\"|\"total\"]")
        .def_readonly("figures", &Run::figures,
                      "figures[\"counting rule\"|\"true fluence\"][\"incident\"|depth_cm][key]")
        .def_readonly("beam_quality", &Run::beamQuality)
        .def_readonly("surface_ratio", &Run::surfaceRatio)
        .def_readonly("provenance", &Run::provenance)
        .def_readonly("dosimetry", &Run::dosimetry,
                      "dosimetry[\"incident\"|\"disc\"|depth_cm][key] (version 3 companion), else None")
        .def_readonly("exact_primary", &Run::exactPrimary,
                      "exact_primary[\"disc\"|depth_cm]: the primary fluence the engine computed rather than sampled "
                      "(\"fluence\" per bin and its \"total\", per unit incident fluence), the analog primary of "
                      "the same histories (\"analog\", a Figure) and their agreement \"z\" = (analog - exact) / u; "
                      "None for a companion that holds none")
        // Pickled as its attributes and its repr, so that a Run comes back
        // from a multiprocessing worker as it was.
        .def(py::pickle(
            [](const Run& r) {
                py::tuple state(kRunFields.size() + 1);
                for (std::size_t i = 0; i < kRunFields.size(); ++i) state[i] = r.*kRunFields[i];
                state[kRunFields.size()] = py::str(r.summary);
                return state;
            },
            [](const py::tuple& state) {
                // A state from before exact_primary has one attribute less: it had none.
                const std::size_t fields =
                    py::len(state) == kRunFieldsBeforeExactPrimary + 1 ? kRunFieldsBeforeExactPrimary : kRunFields.size();
                const py::tuple t = stateOf(state, fields + 1, "Run");
                Run r;
                r.exactPrimary = py::none();
                for (std::size_t i = 0; i < fields; ++i) r.*kRunFields[i] = t[i];
                for (py::object Run::*array : {&Run::energy, &Run::incidentSpectrum, &Run::histories}) {
                    readOnlyAgain(r.*array);
                }
                if (!r.exactPrimary.is_none()) {
                    for (const auto& place : py::reinterpret_borrow<py::dict>(r.exactPrimary)) {
                        readOnlyAgain(py::reinterpret_borrow<py::dict>(place.second)["fluence"]);
                    }
                }
                r.summary = t[fields].cast<std::string>();
                return r;
            }))
        .def("__repr__", [](const Run& r) { return r.summary; });

    m.def(
        "read",
        [](const std::filesystem::path& path, const std::optional<std::filesystem::path>& data) {
            return runOf(corvane::scripting::readRun(path, data));
        },
        "path"_a, py::kw_only(), "data"_a = py::none(),
        "Reads a result file and, beside it, its companion file, and analyses them with the coefficient table "
        "of `data` (else the working directory, else the result file's folder).");

    m.def(
        "run",
        [](double kv, double angle, double inherent, double al, double cu, double field, double photons,
           const std::string& formula, const std::string& rectification, const std::string& material,
           const std::optional<int>& threads, const std::optional<std::filesystem::path>& folder,
           const std::optional<std::filesystem::path>& data, const std::optional<std::filesystem::path>& out,
           int replica, bool forced, const py::object& progress) {
            if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
                throw BadValue("progress is not callable", std::nullopt);
            }
            corvane::scripting::RunRequest request;
            request.conditions = conditionsOf(kv, angle, inherent, al, cu, field, photons, formula, rectification,
                                              material);
            request.threads = threadCount(threads);
            request.data = data ? data : folder;
            request.out = within(out, folder);
            request.replica = replicaNumber(replica);
            request.forced = forced;
            const auto tables = corvane::scripting::prepareRun(request);
            return runOf(runWatchingSignals(request, *tables, progress));
        },
        py::kw_only(), "kv"_a = 80.0, "angle"_a = 12.0, "inherent"_a = 1.0, "al"_a = 0.0, "cu"_a = 0.0,
        "field"_a = 10.0, "photons_per_cm2"_a = 1e4, "formula"_a = "birch", "rectification"_a = "constant",
        "material"_a = "water", "threads"_a = py::none(), "folder"_a = py::none(), "data"_a = py::none(),
        "out"_a = py::none(), "replica"_a = 0, "forced"_a = false, "progress"_a = py::none(),
        "Runs the engine in this process on the given conditions, with the data files of `data` (else `folder`, "
        "else the working directory). Writes nothing unless `out` names the result file (relative to `folder`), "
        "then the result and companion files as Corvane writes them. The result is Corvane's to the bit, on any "
        "number of threads. `replica` (0 to 16383) is Corvane's --replica; `forced` is Corvane's --forced "
        "(forced detection beside the analog tallies: Run.dosimetry then takes each figure from the estimator "
        "of the smaller uncertainty and names it in the figure's source). Ctrl+C stops the run within a "
        "fraction of a second with KeyboardInterrupt, and nothing is written. `progress`, when given, is called "
        "on the calling thread with a corvane.Progress as the run moves on (and once at the end, every history "
        "done); an exception it raises stops the run as Ctrl+C does and is raised.");

    m.def(
        "tube_spectrum",
        [](double kv, double angle, double inherent, double al, double cu, const std::string& formula,
           const std::string& rectification, const std::optional<std::filesystem::path>& data) {
            return writeableArray(corvane::scripting::tubeSpectrum(
                conditionsOf(kv, angle, inherent, al, cu, 0, 0, formula, rectification, "water"), data));
        },
        py::kw_only(), "kv"_a = 80.0, "angle"_a = 12.0, "inherent"_a = 1.0, "al"_a = 0.0, "cu"_a = 0.0,
        "formula"_a = "birch", "rectification"_a = "constant", "data"_a = py::none(),
        "The engine's normalised tube spectrum: photons of bin k (0.5 k keV) at index k - 1, bins 2..2 kV "
        "summing to 1.");

    m.def(
        "beam_quality",
        [](const std::vector<double>& photons, const std::optional<std::filesystem::path>& table,
           const std::optional<std::filesystem::path>& data) {
            const analysis::BeamQuality q =
                analysis::beamQuality(photons, corvane::scripting::coefficientTable(table, data));
            return py::dict("hvl1_mm_al"_a = q.hvl1MmAl, "hvl2_mm_al"_a = q.hvl2MmAl, "homogeneity"_a = q.homogeneity,
                            "mean_energy_keV"_a = q.meanEnergyKeV, "effective_energy_keV"_a = q.effectiveEnergyKeV);
        },
        "photons"_a, "table"_a = py::none(), py::kw_only(), "data"_a = py::none(),
        "HVL1 and HVL2 (mm Al, air-kerma weighted), homogeneity, mean and effective energy of a photon spectrum "
        "on the 0.5 keV grid (photons[k - 1] for bin k), weighted with the coefficient table `table` (a file) or "
        "that of `data` (else the working directory).");

    m.def(
        "current_key_spelling", [](const std::string& key) { return analysis::currentKeySpelling(key); }, "key"_a,
        "A figure's key or a summary column as files name it now: \"mean_energy_kev\" gives "
        "\"mean_energy_keV\"; every other name comes back as it is.");

    for (const char* name : {"read", "run", "tube_spectrum", "beam_quality", "current_key_spelling"}) {
        giveTextSignature(m, name);
    }

    // The module's Python part: FigureDict, read_sweep and the frames of a Run.
    py::exec(kFramesSource, m.attr("__dict__"));
    figureDictType = py::object(m.attr("FigureDict")).release();
    progressType = py::object(m.attr("Progress")).release();
    const py::object run = m.attr("Run");
    for (const char* frame : {"spectra_frame", "dosimetry_frame"}) {
        py::setattr(run, frame, m.attr(("_" + std::string(frame)).c_str()));
        py::delattr(m, ("_" + std::string(frame)).c_str());
    }
}
