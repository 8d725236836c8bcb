/*
 * Reads, checks and writes the JSON companion of a result file in format versions 1 to 4; the
 * writer emits versions 2, 3 and 4. parseBounded first streams the text through ShapeCheck, which
 * bounds nesting and container sizes before any tree is built. Reader then walks the tree,
 * checking every access and naming every failure by its key path. A CompanionFile keeps each
 * estimator in one of three places: the core members, the optional dosimetry, or the flat
 * laterTallies vectors. cellOf gives all three one address of place, component, bin and batch, and
 * readTallies and talliesOf both walk that address. After reading, fluence is derived from track
 * units and companionSumsFault cross-checks the sums.
 */
#include "record/companion_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include <nlohmann/json.hpp>

#include "record/atomic_file.h"
#include "record/bounded_file.h"
#include "record/companion_sums.h"
#include "record/engine_error.h"
#include "record/file_names.h"
#include "record/message_text.h"

namespace corvane {
namespace {

using nlohmann::json;

// Returns the last `size` characters with ASCII capitals lowered. The caller must ensure `size` is
// at most the name's length. For example, "RUN.CSV" with 4 gives ".csv".
std::string lowerTail(std::string_view name, std::size_t size) {
    std::string tail(name.substr(name.size() - size));
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return tail;
}

// Component 0 is "primary", and any other value is "scatter".
const char* componentKey(int c) { return c == 0 ? "primary" : "scatter"; }

// One JSON array per batch, each holding that batch's bins in order.
template <class T>
json perBatch(const CompanionBatches<T>& batches) {
    json out = json::array();
    for (const auto& bins : batches) out.push_back(bins);
    return out;
}

json source(const CompanionSource& s) { return {{"name", s.name}, {"sha256", s.sha256}}; }

constexpr const auto& kDoseKeys = kCompanionDoseKeys;

// dosePlace and Reader::dosePlace pair sums[q] with kDoseKeys[q], so this order fixes which key
// each sum is written and read under.
std::array<std::vector<std::int64_t>*, 5> doseSums(CompanionDose& d) {
    return {&d.fluenceUnits, &d.energyFluenceUnits, &d.airKermaUnits, &d.waterKermaUnits, &d.tissueKermaUnits};
}
std::array<const std::vector<std::int64_t>*, 5> doseSums(const CompanionDose& d) {
    return {&d.fluenceUnits, &d.energyFluenceUnits, &d.airKermaUnits, &d.waterKermaUnits, &d.tissueKermaUnits};
}

// Where the model keeps an estimator: in the members of version 2 (the
// counts, track units and incident counts), in `dosimetry` (version 3), or
// in laterTallies (the estimators the layout gained after version 3).
enum class Kept { Core, Dosimetry, Later };

// The default branch places every estimator not listed, such as ForcedScatter, in laterTallies.
Kept keptIn(Estimator e) {
    switch (e) {
        case Estimator::Counts:
        case Estimator::TrackLength:
        case Estimator::Incident: return Kept::Core;
        case Estimator::Fluence:
        case Estimator::EnergyFluence:
        case Estimator::AirKerma:
        case Estimator::WaterKerma:
        case Estimator::TissueKerma:
        case Estimator::DiscFluence: return Kept::Dosimetry;
        default: return Kept::Later;
    }
}

// The dosimetric sum of estimator e in one place and component.
template <class Dose>
auto& doseSum(Dose& d, Estimator e) {
    // Any estimator not named falls to tissueKermaUnits.
    switch (e) {
        case Estimator::Fluence: return d.fluenceUnits;
        case Estimator::EnergyFluence: return d.energyFluenceUnits;
        case Estimator::AirKerma: return d.airKermaUnits;
        case Estimator::WaterKerma: return d.waterKermaUnits;
        default: return d.tissueKermaUnits;
    }
}

// [batch][bin - 1] of a per-bin estimator kept in the members.
template <class File>
auto& binsOf(File& c, Estimator e, int place, int component) {
    // Incident has one list whatever the place and component. Every estimator not named, including
    // DiscFluence, resolves to the disc spectrum, which requires `dosimetry` to be engaged.
    const auto s = static_cast<std::size_t>(place);
    switch (e) {
        case Estimator::Counts: return (component == 0 ? c.spheres[s].primary : c.spheres[s].scatter).counts;
        case Estimator::TrackLength: return (component == 0 ? c.spheres[s].primary : c.spheres[s].scatter).trackUnits;
        case Estimator::Incident: return c.incidentCounts;
        default: return component == 0 ? c.dosimetry->discPrimary : c.dosimetry->discScatter;
    }
}

// This is a template over the const and non-const file, so both companionCell overloads share one
// address rule. For later estimators, the vector is flat and row-major over place, component, bin
// and batch. For example, with axis sizes 1, 2, 300 and 10, place 0, component 1, bin index 4 and
// batch 3 give ((0·2+1)·300+4)·10+3 = 3043.
template <class File>
auto& cellOf(File& c, Estimator e, int place, int component, int bin, int batch) {
    if (keptIn(e) == Kept::Later) {
        const std::array<TallyAxis, 4> a = companionAxes(e, c.binCount);
        // Callers number per-bin cells from bin 1 and other cells from 0, so only per-bin
        // estimators shift down by one here.
        const int binIndex = shapeOf(e).perBin() ? bin - 1 : bin;
        const std::size_t i = ((static_cast<std::size_t>(place) * static_cast<std::size_t>(a[1].size) +
                                static_cast<std::size_t>(component)) *
                                   static_cast<std::size_t>(a[2].size) +
                               static_cast<std::size_t>(binIndex)) *
                                  static_cast<std::size_t>(a[3].size) +
                              static_cast<std::size_t>(batch);
        // at() throws std::out_of_range for an index beyond the vector, including the empty vector
        // of an estimator that was never kept.
        return c.laterTallies[e].at(i);
    }
    // Per-batch dosimetric sums have no bin axis. Place kEntranceDisc selects the disc, and any
    // other place selects that sphere.
    if (!shapeOf(e).perBin()) {
        auto& d = *c.dosimetry;
        auto& placeSums = place == kEntranceDisc ? d.disc : d.spheres[static_cast<std::size_t>(place)];
        return doseSum(component == 0 ? placeSums.primary : placeSums.scatter, e).at(static_cast<std::size_t>(batch));
    }
    return binsOf(c, e, place, component)[static_cast<std::size_t>(batch)].at(static_cast<std::size_t>(bin - 1));
}

// Builds {"primary": {key: batches}, "scatter": {...}} with the five sums under the kDoseKeys
// names.
json dosePlace(const CompanionDosePlace& place) {
    json out = json::object();
    for (int component = 0; component < 2; ++component) {
        const auto sums = doseSums(component == 0 ? place.primary : place.scatter);
        json c = json::object();
        for (std::size_t q = 0; q < kDoseKeys.size(); ++q) c[kDoseKeys[q]] = *sums[q];
        out[componentKey(component)] = std::move(c);
    }
    return out;
}

// The companion's reading: every access checked, every problem named with
// the key where it lies.
class Reader {
public:
    explicit Reader(const std::string& shownName) : shownName_(shownName) {}

    // Every failure is a read error beginning with the quoted key path, for example
    // "\"spheres[2].depthCm\" is not ...".
    [[noreturn]] void fail(const std::string& where, const std::string& problem) const {
        throw readError(shownName_, "\"" + where + "\" " + problem);
    }

    const json& member(const json& object, const std::string& key, const std::string& where) const {
        if (!object.is_object()) fail(where, "is not an object");
        const auto it = object.find(key);
        // A missing key is reported by its full path. At the top level (empty `where`), a missing
        // "format" reads "\"format\" is missing".
        if (it == object.end()) fail(where.empty() ? key : where + "." + key, "is missing");
        return *it;
    }

    double number(const json& value, const std::string& where) const {
        if (!value.is_number()) fail(where, "is not a number");
        // is_number accepts integers as well as floats, and both are converted to double here.
        const double x = value.get<double>();
        if (!std::isfinite(x)) fail(where, "is not a finite number");
        return x;
    }

    double nonNegative(const json& value, const std::string& where) const {
        const double x = number(value, where);
        if (x < 0) fail(where, "is negative");
        return x;
    }

    std::int64_t whole(const json& value, const std::string& where) const {
        if (!value.is_number()) fail(where, "is not a number");
        // The parser holds non-negative integers as unsigned, so counts usually take this branch.
        // Values above the int64 maximum are refused rather than wrapped.
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail(where, "is too large");
            }
            return value.get<std::int64_t>();
        }
        if (value.is_number_integer()) return value.get<std::int64_t>();
        // A number written with a point or an exponent, such as 3.0, is held as a float and
        // refused even when its value is whole.
        fail(where, "is not a whole number");
    }

    std::int64_t count(const json& value, const std::string& where) const {
        const std::int64_t x = whole(value, where);
        if (x < 0) fail(where, "is negative");
        return x;
    }

    std::string text(const json& value, const std::string& where) const {
        if (!value.is_string()) fail(where, "is not a text");
        return value.get<std::string>();
    }

    template <class Cell>
    auto array(const json& value, int n, const std::string& where, Cell cell) const {
        // The length check comes first. value[0] appears only inside decltype and is never
        // evaluated, so n = 0 yields an empty vector.
        if (!value.is_array() || value.size() != static_cast<std::size_t>(n)) {
            fail(where, "is not an array of " + std::to_string(n) + " numbers");
        }
        // The element type is the cell reader's result: int64 for counts() and double for
        // fluences().
        std::vector<decltype(cell(value[0], where))> out;
        out.reserve(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < value.size(); ++i) out.push_back(cell(value[i], where + "[" + std::to_string(i) + "]"));
        return out;
    }

    template <class Cell>
    auto batches(const json& value, int n, const std::string& where, Cell cell) const {
        // The outer level must be exactly kCompanionBatches arrays, each of which must hold `n`
        // cells.
        if (!value.is_array() || value.size() != static_cast<std::size_t>(kCompanionBatches)) {
            fail(where, "is not an array of " + std::to_string(kCompanionBatches) + " batches");
        }
        CompanionBatches<decltype(cell(value[0], where))> table;
        for (std::size_t b = 0; b < table.size(); ++b) {
            table[b] = array(value[b], n, where + "[" + std::to_string(b) + "]", cell);
        }
        return table;
    }

    // Cell readers for array and batches. They capture `this`, so they must be used while the
    // Reader is alive, as every caller here does immediately.
    auto counts() const {
        return [this](const json& v, const std::string& w) { return count(v, w); };
    }
    auto fluences() const {
        return [this](const json& v, const std::string& w) { return nonNegative(v, w); };
    }

    // Each component must hold all five sums, and each sum is an array of kCompanionDoseBatches
    // non-negative counts.
    CompanionDosePlace dosePlace(const json& place, const std::string& where) const {
        CompanionDosePlace out;
        for (int component = 0; component < 2; ++component) {
            const std::string at = where + "." + componentKey(component);
            const json& c = member(place, componentKey(component), where);
            const auto sums = doseSums(component == 0 ? out.primary : out.scatter);
            for (std::size_t q = 0; q < kDoseKeys.size(); ++q) {
                *sums[q] = array(member(c, kDoseKeys[q], at), kCompanionDoseBatches, at + "." + kDoseKeys[q], counts());
            }
        }
        return out;
    }

    // The digest must be exactly 64 characters of 0-9 and a-f. Upper-case hex is refused.
    CompanionSource source(const json& parent, const std::string& key) const {
        const json& s = member(parent, key, "provenance");
        const std::string where = "provenance." + key;
        CompanionSource out;
        out.name = text(member(s, "name", where), where + ".name");
        out.sha256 = text(member(s, "sha256", where), where + ".sha256");
        bool hex = out.sha256.size() == 64;
        for (const char c : out.sha256) hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (!hex) fail(where + ".sha256", "is not 64 lower-case hex digits");
        return out;
    }

private:
    std::string shownName_;
};

// Every key except forcedSeconds, replica and replicas is required. forcedSeconds may not exceed
// processorSeconds; for example, 12 against 10 is refused. When both replica and replicas are
// present, both are read.
CompanionProvenance readProvenance(const Reader& in, const json& root) {
    const json& p = in.member(root, "provenance", "");
    CompanionProvenance out;
    out.engineVersion = in.text(in.member(p, "engineVersion", "provenance"), "provenance.engineVersion");
    out.runParameters = in.source(p, "runParameterFile");
    out.coefficients = in.source(p, "coefficientFile");
    out.material = in.source(p, "materialFile");
    out.startTime = in.text(in.member(p, "startTime", "provenance"), "provenance.startTime");
    out.endTime = in.text(in.member(p, "endTime", "provenance"), "provenance.endTime");
    out.wallSeconds = in.nonNegative(in.member(p, "wallSeconds", "provenance"), "provenance.wallSeconds");
    out.processorSeconds = in.nonNegative(in.member(p, "processorSeconds", "provenance"), "provenance.processorSeconds");
    out.historiesPerSecond =
        in.nonNegative(in.member(p, "historiesPerSecond", "provenance"), "provenance.historiesPerSecond");
    out.threads = in.count(in.member(p, "threads", "provenance"), "provenance.threads");
    if (p.contains("forcedSeconds")) {
        // contains() guards the const operator[], which must not be used with a missing key.
        out.forcedSeconds = in.nonNegative(p["forcedSeconds"], "provenance.forcedSeconds");
        if (out.forcedSeconds > out.processorSeconds) {
            in.fail("provenance.forcedSeconds", "is more than the run's processorSeconds");
        }
    }
    // Older companions name no replica: they ran the stream from its start.
    const auto replica = [&](const json& value, const std::string& where) {
        const std::int64_t r = in.count(value, where);
        // Each replica number must be a non-negative whole number no greater than kLargestReplica.
        if (r > kLargestReplica) in.fail(where, "is above the largest replica, " + std::to_string(kLargestReplica));
        return r;
    };
    if (p.contains("replica")) out.replica = replica(p["replica"], "provenance.replica");
    if (p.contains("replicas")) {
        const json& list = p["replicas"];
        // A present but empty list is refused, just like a non-array.
        if (!list.is_array() || list.empty()) in.fail("provenance.replicas", "is not an array of replica numbers");
        for (std::size_t i = 0; i < list.size(); ++i) {
            out.replicas.push_back(replica(list[i], "provenance.replicas[" + std::to_string(i) + "]"));
        }
    }
    return out;
}

// The dosimetry of version 3, or of version 4 without its sums (`sums`
// false: they stand under "tallies").
CompanionDosimetry readDosimetry(const Reader& in, const json& root, int bins, bool sums) {
    const json& d = in.member(root, "dosimetry", "");
    const auto fixed = [&](const char* key, double expected, const std::string& shown) {
        if (in.number(in.member(d, key, "dosimetry"), std::string("dosimetry.") + key) != expected) {
            in.fail(std::string("dosimetry.") + key, "is not " + shown);
        }
    };
    fixed("doseBatches", kCompanionDoseBatches, std::to_string(kCompanionDoseBatches));
    fixed("discRadiusCm", kCompanionDiscRadiusCm, "0.5");
    fixed("energyUnitsPerKeV", static_cast<double>(kCompanionEnergyUnitsPerKeV),
          std::to_string(kCompanionEnergyUnitsPerKeV));
    CompanionDosimetry out;
    out.grazingCosine = in.nonNegative(in.member(d, "grazingCosine", "dosimetry"), "dosimetry.grazingCosine");
    // nonNegative already refuses negatives; this check also excludes 0 and 1, leaving the open
    // interval.
    if (!(out.grazingCosine > 0 && out.grazingCosine < 1)) in.fail("dosimetry.grazingCosine", "is not between 0 and 1");
    // When `sums` is false, the loop body never runs and "spheres" is not even looked up.
    // Otherwise the array is found and its length checked before indexing.
    for (std::size_t j = 0; sums && j < out.spheres.size(); ++j) {
        const json& spheres = in.member(d, "spheres", "dosimetry");
        if (!spheres.is_array() || spheres.size() != static_cast<std::size_t>(kCompanionSpheres)) {
            in.fail("dosimetry.spheres", "is not an array of " + std::to_string(kCompanionSpheres) + " spheres");
        }
        const std::string where = "dosimetry.spheres[" + std::to_string(j) + "]";
        // The depth must match the constant for index j exactly.
        if (in.number(in.member(spheres[j], "depthCm", where), where + ".depthCm") != kCompanionDepthsCm[j]) {
            in.fail(where + ".depthCm", "is not " + std::to_string(kCompanionDepthsCm[j]));
        }
        out.spheres[j] = in.dosePlace(spheres[j], where);
    }
    if (sums) {
        const json& disc = in.member(d, "disc", "dosimetry");
        out.disc = in.dosePlace(disc, "dosimetry.disc");
        const json& spectrum = in.member(disc, "spectrum", "dosimetry.disc");
        out.discPrimary = in.batches(in.member(spectrum, "primary", "dosimetry.disc.spectrum"), bins,
                                     "dosimetry.disc.spectrum.primary", in.counts());
        out.discScatter = in.batches(in.member(spectrum, "scatter", "dosimetry.disc.spectrum"), bins,
                                     "dosimetry.disc.spectrum.scatter", in.counts());
    }
    // Written only by a run whose table left a kerma without coefficients.
    if (const auto it = d.find("unavailable"); it != d.end()) {
        if (!it->is_object() || it->empty()) in.fail("dosimetry.unavailable", "is not an object of reasons");
        for (const auto& entry : it->items()) {
            const std::string key = entry.key();
            if (std::find(kDoseKeys.begin(), kDoseKeys.end(), std::string_view(key)) == kDoseKeys.end()) {
                in.fail("dosimetry.unavailable", "names " + quotedBytes(key) + ", which is not a dosimetric sum");
            }
            out.unavailable[key] = in.text(entry.value(), "dosimetry.unavailable." + key);
        }
    }
    return out;
}

// The tallies of version 4, walking the layout: every estimator the file
// names must be one of the layout's, with its unit, its axes and cells of its
// shape; those of version 2 must be there, those of the dosimetry exactly
// when "dosimetry" is, later ones may be missing (an earlier engine's run).
void readTallies(const Reader& in, const json& root, CompanionFile& out) {
    const json& tallies = in.member(root, "tallies", "");
    if (!tallies.is_object()) in.fail("tallies", "is not an object");
    EstimatorArray<bool> read{};
    for (const auto& entry : tallies.items()) {
        const auto row = std::find_if(kEstimators.begin(), kEstimators.end(),
                                      [&](const EstimatorShape& shape) { return entry.key() == shape.key; });
        if (row == kEstimators.end()) {
            in.fail("tallies", "names " + quotedBytes(entry.key()) + ", which is not a tally of this engine");
        }
        const Estimator e = row->estimator;
        const std::string where = std::string("tallies.") + row->key;
        // A dosimetric tally without a "dosimetry" member is refused before its cells are read.
        if (keptIn(e) == Kept::Dosimetry && !out.dosimetry) in.fail(where, "is a dosimetric tally, but \"dosimetry\" is missing");
        const json& tally = entry.value();
        if (in.text(in.member(tally, "unit", where), where + ".unit") != row->unit) {
            in.fail(where + ".unit", std::string("is not \"") + row->unit + "\"");
        }
        const std::array<TallyAxis, 4> axes = companionAxes(e, out.binCount);
        json names = json::array();
        for (const TallyAxis& axis : axes) names.push_back(axis.name);
        // The axis names are compared as a whole array, so their order and spelling must match the
        // layout.
        if (in.member(tally, "axes", where) != names) in.fail(where + ".axes", "is not " + names.dump());
        const auto level = [&](const json& value, int axis, const std::string& at) {
            const auto size = static_cast<std::size_t>(axes[static_cast<std::size_t>(axis)].size);
            if (!value.is_array() || value.size() != size) {
                in.fail(at, "is not an array of " + std::to_string(size) + " by " + axes[static_cast<std::size_t>(axis)].name);
            }
        };
        // Storage is sized for `e` before any cell is assigned, so companionCell finds every index
        // the axes allow.
        companionKeep(out, e);
        // For per-bin tallies, array position k holds bin k + 1.
        const int firstBin = row->perBin() ? 1 : 0;
        const json& cells = in.member(tally, "cells", where);
        const std::string at = where + ".cells";
        level(cells, 0, at);
        for (int p = 0; p < axes[0].size; ++p) {
            const std::string atP = at + "[" + std::to_string(p) + "]";
            const json& byComponent = cells[static_cast<std::size_t>(p)];
            level(byComponent, 1, atP);
            for (int c = 0; c < axes[1].size; ++c) {
                const std::string atC = atP + "[" + std::to_string(c) + "]";
                const json& byBin = byComponent[static_cast<std::size_t>(c)];
                level(byBin, 2, atC);
                for (int k = 0; k < axes[2].size; ++k) {
                    const std::string atK = atC + "[" + std::to_string(k) + "]";
                    const json& byBatch = byBin[static_cast<std::size_t>(k)];
                    level(byBatch, 3, atK);
                    for (int b = 0; b < axes[3].size; ++b) {
                        // Each cell must be a non-negative whole number.
                        companionCell(out, e, p, c, firstBin + k, b) =
                            in.count(byBatch[static_cast<std::size_t>(b)], atK + "[" + std::to_string(b) + "]");
                    }
                }
            }
        }
        read[e] = true;
    }
    for (const EstimatorShape& shape : kEstimators) {
        const Kept kept = keptIn(shape.estimator);
        // Core tallies are always required, and dosimetric ones only when "dosimetry" was read.
        // Later tallies may be absent.
        const bool required = kept == Kept::Core || (kept == Kept::Dosimetry && out.dosimetry);
        if (required && !read[shape.estimator]) in.fail(std::string("tallies.") + shape.key, "is missing");
    }
}

// Real conditions may be any finite number, including negative ones. Codes must be whole numbers.
CompanionConditions readConditions(const Reader& in, const json& root) {
    const json& c = in.member(root, "conditions", "");
    const auto real = [&](const char* key) {
        return in.number(in.member(c, key, "conditions"), std::string("conditions.") + key);
    };
    const auto code = [&](const char* key) {
        return in.whole(in.member(c, key, "conditions"), std::string("conditions.") + key);
    };
    CompanionConditions out;
    out.tubePotential = real("tubePotential");
    out.targetAngle = real("targetAngle");
    out.inherentFiltration = real("inherentFiltration");
    out.aluminiumFilter = real("aluminiumFilter");
    out.copperFilter = real("copperFilter");
    out.fieldDiameter = real("fieldDiameter");
    out.incidentFluence = real("incidentFluence");
    out.formulaCode = code("formulaCode");
    out.rectificationCode = code("rectificationCode");
    out.materialCode = code("materialCode");
    out.resultFileName = in.text(in.member(c, "resultFileName", "conditions"), "conditions.resultFileName");
    return out;
}

// The shape of a JSON text, checked as it streams past before any tree is
// built: no deeper than kCompanionMaxDepth, no array longer than the 300 bins
// and no object of more than kCompanionMaxMembers keys. A text that passes
// builds a tree whose size is a small multiple of the text's, whatever bytes
// it holds; one that does not is refused at the first value too many, having
// used memory only for the path to it.
class ShapeCheck {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // Each scalar counts as one entry of the array holding it.
    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(number_integer_t) { return value(); }
    bool number_unsigned(number_unsigned_t) { return value(); }
    bool number_float(number_float_t, const string_t&) { return value(); }
    bool string(string_t&) { return value(); }
    bool binary(binary_t&) { return value(); }
    bool start_object(std::size_t) { return open(false); }
    // Object members are counted here, by key, rather than in value(). Returning false stops
    // sax_parse at the first key over the limit, and the path names that object.
    bool key(string_t& key) {
        Frame& frame = frames_.back();
        if (++frame.members > kCompanionMaxMembers) {
            return refuse(pathTo(frames_.size() - 1), "holds more than " + std::to_string(kCompanionMaxMembers) + " keys");
        }
        frame.key = key;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(true); }
    bool end_array() { return close(); }
    // The parser's message is kept, and returning false ends the pass.
    bool parse_error(std::size_t, const std::string&, const json::exception& error) {
        problem_ = std::string("is not valid JSON: ") + error.what();
        return false;
    }

    const std::string& problem() const { return problem_; }

private:
    // `members` counts entries in an array and keys in an object. `key` is the last key seen,
    // which pathTo uses.
    struct Frame {
        bool array;
        std::size_t members;
        std::string key;
    };

    // Every value takes a place in the container it stands in.
    bool value() {
        // Values at the top level or inside an object are not counted here; key() counts object
        // members.
        if (frames_.empty() || !frames_.back().array) return true;
        if (++frames_.back().members > static_cast<std::size_t>(kCompanionMaxBins)) {
            return refuse(pathTo(frames_.size() - 1),
                          "holds more than " + std::to_string(kCompanionMaxBins) + " entries");
        }
        return true;
    }
    bool open(bool array) {
        if (!value()) return false;
        // A container opened when kCompanionMaxDepth frames are already open is refused. Its path
        // names the entry where it would have stood.
        if (frames_.size() >= static_cast<std::size_t>(kCompanionMaxDepth)) {
            return refuse(pathTo(frames_.size()),
                          "is nested deeper than " + std::to_string(kCompanionMaxDepth) + " levels");
        }
        frames_.push_back({array, 0, {}});
        return true;
    }
    bool close() {
        // sax_parse pairs each end event with its start, so a frame is always open to pop.
        frames_.pop_back();
        return true;
    }
    // The key path of the current value of the first n containers.
    std::string pathTo(std::size_t n) const {
        std::string path;
        for (std::size_t i = 0; i < n; ++i) {
            const Frame& f = frames_[i];
            if (f.array) {
                path.append("[").append(std::to_string(f.members == 0 ? 0 : f.members - 1)).append("]");
            } else {
                if (!path.empty()) path.append(".");
                // Keys come from the file, so they pass through safeText before entering a
                // message.
                path.append(safeText(f.key));
            }
        }
        return path;
    }
    // The new problem replaces any earlier one, so the message describes where the pass stopped.
    bool refuse(const std::string& where, const std::string& problem) {
        problem_.clear();
        if (!where.empty()) problem_.append("\"").append(where).append("\" ");
        problem_.append(problem);
        return false;
    }

    std::vector<Frame> frames_;
    std::string problem_;
};

// The tree of a companion's text, its size and shape checked first.
json parseBounded(std::string_view text, const std::string& shownName) {
    if (text.size() > kCompanionSizeLimit) {
        throw readError(shownName, std::to_string(text.size()) + " bytes, more than the " +
                                       std::to_string(kCompanionSizeLimit) + " a companion file can hold");
    }
    try {
        ShapeCheck shape;
        if (!json::sax_parse(text, &shape)) throw readError(shownName, shape.problem());
        return json::parse(text);
    } catch (const json::exception& error) {
        throw readError(shownName, std::string("is not valid JSON: ") + error.what());
    }
}

// The tallies of version 4: one member per estimator the companion holds,
// by its key, with its unit, its axis names and its cells nested by axes.
json talliesOf(const CompanionFile& c) {
    json tallies = json::object();
    for (const EstimatorShape& shape : kEstimators) {
        if (!companionHolds(c, shape.estimator)) continue;
        const std::array<TallyAxis, 4> axes = companionAxes(shape.estimator, c.binCount);
        const int firstBin = shape.perBin() ? 1 : 0;
        json cells = json::array();
        for (int place = 0; place < axes[0].size; ++place) {
            json byComponent = json::array();
            for (int component = 0; component < axes[1].size; ++component) {
                json byBin = json::array();
                for (int k = 0; k < axes[2].size; ++k) {
                    json byBatch = json::array();
                    for (int batch = 0; batch < axes[3].size; ++batch) {
                        byBatch.push_back(companionCell(c, shape.estimator, place, component, firstBin + k, batch));
                    }
                    byBin.push_back(std::move(byBatch));
                }
                byComponent.push_back(std::move(byBin));
            }
            cells.push_back(std::move(byComponent));
        }
        json names = json::array();
        for (const TallyAxis& axis : axes) names.push_back(axis.name);
        tallies[shape.key] = {{"unit", shape.unit}, {"axes", std::move(names)}, {"cells", std::move(cells)}};
    }
    return tallies;
}

}  // namespace

// The per-bin axis takes the file's bin count, and the other axes keep the layout's sizes.
std::array<TallyAxis, 4> companionAxes(Estimator e, int binCount) {
    std::array<TallyAxis, 4> axes = shapeOf(e).axes();
    if (shapeOf(e).perBin()) axes[2].size = binCount;
    return axes;
}

// The product of the four axis sizes. It is 0 for a per-bin estimator when binCount is 0.
std::size_t companionCellCount(Estimator e, int binCount) {
    std::size_t n = 1;
    for (const TallyAxis& axis : companionAxes(e, binCount)) n *= static_cast<std::size_t>(axis.size);
    return n;
}

// Track length exists only from version 2 onward; version 1 holds fluence instead. A later
// estimator is held exactly when its vector is non-empty.
bool companionHolds(const CompanionFile& c, Estimator e) {
    switch (keptIn(e)) {
        case Kept::Core: return e != Estimator::TrackLength || c.formatVersion >= 2;
        case Kept::Dosimetry: return c.dosimetry.has_value();
        case Kept::Later: return !c.laterTallies[e].empty();
    }
    return false;
}

// Allocates zeroed storage for `e` unless it is already sized, so repeated calls keep existing
// cells. Keeping any dosimetric estimator allocates all five sums at the disc and every sphere,
// plus both disc spectra.
void companionKeep(CompanionFile& c, Estimator e) {
    const std::size_t bins = static_cast<std::size_t>(c.binCount);
    // For later estimators, a non-empty vector counts as sized.
    const bool sized = keptIn(e) == Kept::Core        ? binsOf(c, e, 0, 0)[0].size() == bins
                       : keptIn(e) == Kept::Dosimetry ? c.dosimetry && c.dosimetry->discPrimary[0].size() == bins &&
                                                            c.dosimetry->disc.primary.fluenceUnits.size() ==
                                                                static_cast<std::size_t>(kCompanionDoseBatches)
                                                      : companionHolds(c, e);
    if (sized) return;
    switch (keptIn(e)) {
        // The vector gets one zero per cell of the four axes.
        case Kept::Later: c.laterTallies[e].assign(companionCellCount(e, c.binCount), 0); return;
        case Kept::Dosimetry:
            if (!c.dosimetry) c.dosimetry.emplace();
            for (Estimator q : {Estimator::Fluence, Estimator::EnergyFluence, Estimator::AirKerma, Estimator::WaterKerma,
                                Estimator::TissueKerma}) {
                // The disc and the six spheres are each given both components.
                for (CompanionDosePlace* place : {&c.dosimetry->disc, &c.dosimetry->spheres[0], &c.dosimetry->spheres[1],
                                                  &c.dosimetry->spheres[2], &c.dosimetry->spheres[3],
                                                  &c.dosimetry->spheres[4], &c.dosimetry->spheres[5]}) {
                    doseSum(place->primary, q).assign(static_cast<std::size_t>(kCompanionDoseBatches), 0);
                    doseSum(place->scatter, q).assign(static_cast<std::size_t>(kCompanionDoseBatches), 0);
                }
            }
            for (auto& batch : c.dosimetry->discPrimary) batch.assign(bins, 0);
            for (auto& batch : c.dosimetry->discScatter) batch.assign(bins, 0);
            return;
        case Kept::Core:
            // Every place and component the estimator's shape has gets each batch resized to
            // `bins` zeros.
            for (int place = 0; place < shapeOf(e).places; ++place)
                for (int component = 0; component < shapeOf(e).components; ++component)
                    for (auto& batch : binsOf(c, e, place, component)) batch.assign(bins, 0);
            return;
    }
}

// Both overloads share cellOf, so a cell written through this one reads back through the const
// one.
std::int64_t& companionCell(CompanionFile& c, Estimator e, int place, int component, int bin, int batch) {
    return cellOf(c, e, place, component, bin, batch);
}

std::int64_t companionCell(const CompanionFile& c, Estimator e, int place, int component, int bin, int batch) {
    return cellOf(c, e, place, component, bin, batch);
}

// A ".csv" ending in any case is replaced; any other name gets ".json" appended. For example,
// "Run1.CSV" becomes "Run1.json", and "out.txt" becomes "out.txt.json".
std::string companionFileName(const std::string& resultName) {
    constexpr std::size_t csv = 4;
    if (resultName.size() >= csv && lowerTail(resultName, csv) == ".csv") {
        return resultName.substr(0, resultName.size() - csv) + ".json";
    }
    return resultName + ".json";
}

// Only the file name is renamed; the folder is kept.
std::filesystem::path companionFileName(const std::filesystem::path& resultFile) {
    return resultFile.parent_path() / companionFileName(resultFile.filename().string());
}

// If resolveFileName returns a file name different from the one given, the companion follows the
// returned spelling under the given parent. For example, "sub/run.csv" resolving to "RUN.csv"
// gives "sub/RUN.json".
std::string companionNameFor(const std::filesystem::path& folder, const std::string& resultName) {
    const std::filesystem::path given(resultName);
    const std::filesystem::path actual = resolveFileName(folder, resultName);
    if (actual.filename() == given.filename()) return companionFileName(resultName);
    return companionFileName((given.parent_path() / actual.filename()).string());
}

// The companion's name is computed, then looked up in the result's folder with resolveFileName.
std::filesystem::path companionFileBeside(const std::filesystem::path& resultFile) {
    return resolveFileName(resultFile.parent_path(), companionFileName(resultFile.filename().string()));
}

// The volume 4/3·π·r³. With r = 0.5 cm, this is about 0.5236 cm³.
double companionSphereVolumeCm3() {
    const double r = kCompanionSphereRadiusCm;
    return 4.0 / 3.0 * std::numbers::pi * r * r * r;
}

// The area π·r². With r = 0.5 cm, this is about 0.7854 cm².
double companionDiscAreaCm2() {
    const double r = kCompanionDiscRadiusCm;
    return std::numbers::pi * r * r;
}

// Track units become centimetres of track, divided by the sphere's volume, then by the incident
// photons per cm². A zero or negative incidence gives 0 rather than dividing by it.
double companionFluence(std::int64_t units, float photonsPerCm2) {
    const double perUnit = photonsPerCm2 > 0 ? 1.0 / static_cast<double>(kCompanionTrackUnitsPerCm) /
                                                   companionSphereVolumeCm3() / static_cast<double>(photonsPerCm2)
                                             : 0.0;
    return static_cast<double>(units) * perUnit;
}

// Each batch's fluence is rebuilt from its track units, discarding earlier contents. The incidence
// is taken as float before use.
void deriveCompanionFluence(CompanionFile& companion) {
    const auto photons = static_cast<float>(companion.photonsPerCm2);
    for (CompanionSphere& sphere : companion.spheres) {
        for (CompanionTally* tally : {&sphere.primary, &sphere.scatter}) {
            for (std::size_t b = 0; b < tally->trackUnits.size(); ++b) {
                tally->fluence[b].clear();
                for (const std::int64_t units : tally->trackUnits[b]) {
                    tally->fluence[b].push_back(companionFluence(units, photons));
                }
            }
        }
    }
}

// The version is chosen from content: 4 if the file was read as 4 or holds any later tally,
// otherwise 3 if it has dosimetry, otherwise 2. So a version-3 file with no later tally is written
// back as 3.
std::string formatCompanionFile(const CompanionFile& c) {
    const CompanionConditions& k = c.conditions;
    json conditions = {
        {"tubePotential", k.tubePotential},
        {"targetAngle", k.targetAngle},
        {"inherentFiltration", k.inherentFiltration},
        {"aluminiumFilter", k.aluminiumFilter},
        {"copperFilter", k.copperFilter},
        {"fieldDiameter", k.fieldDiameter},
        {"incidentFluence", k.incidentFluence},
        {"formulaCode", k.formulaCode},
        {"rectificationCode", k.rectificationCode},
        {"materialCode", k.materialCode},
        {"resultFileName", k.resultFileName},
    };
    bool later = c.formatVersion >= 4;
    for (const EstimatorShape& shape : kEstimators) later = later || (keptIn(shape.estimator) == Kept::Later && companionHolds(c, shape.estimator));
    const int version = later ? 4 : c.dosimetry ? 3 : 2;
    json spheres = json::array();
    for (std::size_t j = 0; j < c.spheres.size(); ++j) {
        const CompanionSphere& s = c.spheres[j];
        json sphere = {{"depthCm", s.depthCm}};
        for (int component = 0; component < 2; ++component) {
            const CompanionTally& t = component == 0 ? s.primary : s.scatter;
            sphere[componentKey(component)] = {{"counts", perBatch(t.counts)}, {"trackUnits", perBatch(t.trackUnits)}};
        }
        spheres.push_back(std::move(sphere));
    }
    json document = {
        {"format", version == 4 ? kCompanionFormat : version == 3 ? kCompanionFormatV3 : kCompanionFormatV2},
        {"conditions", std::move(conditions)},
        {"photonsPerCm2", c.photonsPerCm2},
        {"totalPhotons", c.totalPhotons},
        {"binWidthKeV", kCompanionBinWidthKeV},
        {"binCount", c.binCount},
        {"batches", kCompanionBatches},
        {"sphereRadiusCm", kCompanionSphereRadiusCm},
        {"trackUnitsPerCm", kCompanionTrackUnitsPerCm},
        {"incidentSpectrum", c.incidentSpectrum},
        {"histories", c.histories},
        {"incidentCounts", perBatch(c.incidentCounts)},
        {"spheres", std::move(spheres)},
    };
    // In version 4, per-batch cells live only under "tallies".
    if (version == 4) {
        // The tallies walk the layout; the depths of the spheres stand alone.
        document.erase("incidentCounts");
        document.erase("spheres");
        document["sphereDepthsCm"] = kCompanionDepthsCm;
        document["tallies"] = talliesOf(c);
    }
    if (c.provenance) {
        const CompanionProvenance& p = *c.provenance;
        document["provenance"] = {
            {"engineVersion", p.engineVersion},
            {"runParameterFile", source(p.runParameters)},
            {"coefficientFile", source(p.coefficients)},
            {"materialFile", source(p.material)},
            {"startTime", p.startTime},
            {"endTime", p.endTime},
            {"wallSeconds", p.wallSeconds},
            {"processorSeconds", p.processorSeconds},
            {"historiesPerSecond", p.historiesPerSecond},
            {"threads", p.threads},
        };
        // forcedSeconds is written only when ForcedScatter is held.
        if (companionHolds(c, Estimator::ForcedScatter)) document["provenance"]["forcedSeconds"] = p.forcedSeconds;
        // A non-empty list is written as "replicas"; otherwise the single "replica" is written.
        if (p.replicas.empty()) {
            document["provenance"]["replica"] = p.replica;
        } else {
            document["provenance"]["replicas"] = p.replicas;
        }
    }
    if (c.dosimetry) {
        const CompanionDosimetry& d = *c.dosimetry;
        json doseSpheres = json::array();
        for (std::size_t j = 0; j < d.spheres.size(); ++j) {
            json sphere = dosePlace(d.spheres[j]);
            sphere["depthCm"] = kCompanionDepthsCm[j];
            doseSpheres.push_back(std::move(sphere));
        }
        json disc = dosePlace(d.disc);
        disc["spectrum"] = {{"primary", perBatch(d.discPrimary)}, {"scatter", perBatch(d.discScatter)}};
        document["dosimetry"] = {
            {"doseBatches", kCompanionDoseBatches},
            {"discRadiusCm", kCompanionDiscRadiusCm},
            {"energyUnitsPerKeV", kCompanionEnergyUnitsPerKeV},
            {"grazingCosine", d.grazingCosine},
            {"spheres", std::move(doseSpheres)},
            {"disc", std::move(disc)},
        };
        if (!d.unavailable.empty()) document["dosimetry"]["unavailable"] = d.unavailable;
        // In version 4, the dosimetry keeps only its settings and "unavailable", because the sums
        // are in "tallies".
        if (version == 4) {
            document["dosimetry"].erase("spheres");
            document["dosimetry"].erase("disc");
        }
    }
    // The output is compact. Invalid UTF-8 in texts is replaced rather than thrown, and the text
    // ends in CR LF.
    return document.dump(-1, ' ', false, json::error_handler_t::replace) + "\r\n";
}

// After the new file is written under its exact name, other case spellings that are regular files
// or links are removed. symlink_status makes a link itself the thing removed. A removal failure
// throws even though the new file is already in place.
void writeCompanionFile(const std::filesystem::path& folder, const std::string& name, const CompanionFile& companion) {
    replaceFileWhole(folder, name, formatCompanionFile(companion), NameMatch::Exact);
    const std::filesystem::path written(name);
    for (const std::filesystem::path& stale : caseVariants(folderOf(folder / written), written.filename().string())) {
        std::error_code ec;
        const auto type = std::filesystem::symlink_status(stale, ec).type();
        if (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::symlink) {
            std::filesystem::remove(stale, ec);
            if (ec) throw writeError(safeText(stale.filename().string()), "the companion was written as " +
                                         quotedBytes(written.filename().string()) +
                                         ", but this older spelling of its name could not be removed: " +
                                         ec.message());
        }
    }
}

// Version 4 returns early: it reads depths, provenance, optional dosimetry settings and tallies
// instead of "incidentCounts" and "spheres". Versions 1 to 3 read spheres, version 1 reads stored
// fluence and no provenance, and version 3 adds dosimetry sums. Every version ends with the
// cross-check of companionSumsFault.
CompanionFile parseCompanionFile(std::string_view text, const std::string& shownName) {
    const json root = parseBounded(text, shownName);
    const Reader in(shownName);
    if (!root.is_object()) in.fail("", "is not a JSON object at its top");
    CompanionFile out;
    const std::string format = in.text(in.member(root, "format", ""), "format");
    if (format == kCompanionFormat) {
        out.formatVersion = 4;
    } else if (format == kCompanionFormatV3) {
        out.formatVersion = 3;
    } else if (format == kCompanionFormatV2) {
        out.formatVersion = 2;
    } else if (format == kCompanionFormatV1) {
        out.formatVersion = 1;
    } else {
        in.fail("format", std::string("is not \"") + kCompanionFormat + "\", \"" + kCompanionFormatV3 + "\", \"" +
                              kCompanionFormatV2 + "\" nor \"" + kCompanionFormatV1 + "\"");
    }
    const bool v2 = out.formatVersion >= 2;
    if (in.number(in.member(root, "batches", ""), "batches") != kCompanionBatches) {
        in.fail("batches", "is not " + std::to_string(kCompanionBatches));
    }
    if (in.number(in.member(root, "binWidthKeV", ""), "binWidthKeV") != kCompanionBinWidthKeV) {
        in.fail("binWidthKeV", "is not 0.5");
    }
    if (v2) {
        if (in.number(in.member(root, "sphereRadiusCm", ""), "sphereRadiusCm") != kCompanionSphereRadiusCm) {
            in.fail("sphereRadiusCm", "is not 0.5");
        }
        if (in.number(in.member(root, "trackUnitsPerCm", ""), "trackUnitsPerCm") !=
            static_cast<double>(kCompanionTrackUnitsPerCm)) {
            in.fail("trackUnitsPerCm", "is not " + std::to_string(kCompanionTrackUnitsPerCm));
        }
    }
    const double bins = in.number(in.member(root, "binCount", ""), "binCount");
    // The bin count must be a whole number from 0 up to kCompanionMaxBins. For example, 300.5 or
    // -1 is refused.
    if (bins < 0 || bins > kCompanionMaxBins || bins != std::floor(bins)) {
        in.fail("binCount", "is not a whole number of 0 to " + std::to_string(kCompanionMaxBins));
    }
    out.binCount = static_cast<int>(bins);
    const int n = out.binCount;
    out.conditions = readConditions(in, root);
    out.photonsPerCm2 = in.number(in.member(root, "photonsPerCm2", ""), "photonsPerCm2");
    out.totalPhotons = in.number(in.member(root, "totalPhotons", ""), "totalPhotons");
    // number() has already refused NaN, so this refuses only zero and negatives.
    if (!(out.totalPhotons > 0)) in.fail("totalPhotons", "is not positive");
    out.incidentSpectrum = in.array(in.member(root, "incidentSpectrum", ""), n, "incidentSpectrum", in.fluences());
    out.histories = in.array(in.member(root, "histories", ""), n, "histories", in.counts());
    if (out.formatVersion == 4) {
        const json& depths = in.member(root, "sphereDepthsCm", "");
        // The depths array must equal the constants exactly, element by element.
        if (depths != json(kCompanionDepthsCm)) in.fail("sphereDepthsCm", "is not " + json(kCompanionDepthsCm).dump());
        for (std::size_t j = 0; j < out.spheres.size(); ++j) out.spheres[j].depthCm = kCompanionDepthsCm[j];
        out.provenance = readProvenance(in, root);
        // This must come before readTallies, which requires dosimetric tallies exactly when this
        // member was read.
        if (root.contains("dosimetry")) out.dosimetry = readDosimetry(in, root, n, false);
        readTallies(in, root, out);
        // Fluence is derived before the sums are checked.
        deriveCompanionFluence(out);
        if (const auto fault = companionSumsFault(out)) in.fail(fault->key, fault->problem);
        return out;
    }
    out.incidentCounts = in.batches(in.member(root, "incidentCounts", ""), n, "incidentCounts", in.counts());

    const json& spheres = in.member(root, "spheres", "");
    if (!spheres.is_array() || spheres.size() != static_cast<std::size_t>(kCompanionSpheres)) {
        in.fail("spheres", "is not an array of " + std::to_string(kCompanionSpheres) + " spheres");
    }
    for (std::size_t j = 0; j < out.spheres.size(); ++j) {
        const std::string where = "spheres[" + std::to_string(j) + "]";
        const json& sphere = spheres[j];
        CompanionSphere& s = out.spheres[j];
        s.depthCm = in.number(in.member(sphere, "depthCm", where), where + ".depthCm");
        if (s.depthCm != kCompanionDepthsCm[j]) in.fail(where + ".depthCm", "is not " + std::to_string(kCompanionDepthsCm[j]));
        for (int component = 0; component < 2; ++component) {
            const std::string at = where + "." + componentKey(component);
            const json& tally = in.member(sphere, componentKey(component), where);
            CompanionTally& t = component == 0 ? s.primary : s.scatter;
            t.counts = in.batches(in.member(tally, "counts", at), n, at + ".counts", in.counts());
            if (v2) {
                t.trackUnits = in.batches(in.member(tally, "trackUnits", at), n, at + ".trackUnits", in.counts());
            } else {
                // Version 1 stores fluence itself, and each value must be non-negative.
                t.fluence = in.batches(in.member(tally, "fluence", at), n, at + ".fluence", in.fluences());
            }
        }
    }
    if (v2) {
        out.provenance = readProvenance(in, root);
        deriveCompanionFluence(out);
    }
    if (out.formatVersion == 3) out.dosimetry = readDosimetry(in, root, n, true);
    if (const auto fault = companionSumsFault(out)) in.fail(fault->key, fault->problem);
    return out;
}

CompanionFile readCompanionFile(const std::filesystem::path& path) {
    const std::string shown = path.string();
    // The path is also the name shown in messages. The read is capped at the same size limit
    // parseBounded checks.
    return parseCompanionFile(readBoundedFile(path, kCompanionSizeLimit, shown), shown);
}

}  // namespace corvane
