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

std::string lowerTail(std::string_view name, std::size_t size) {
    std::string tail(name.substr(name.size() - size));
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return tail;
}

const char* componentKey(int c) { return c == 0 ? "primary" : "scatter"; }

template <class T>
json perBatch(const CompanionBatches<T>& batches) {
    json out = json::array();
    for (const auto& bins : batches) out.push_back(bins);
    return out;
}

json source(const CompanionSource& s) { return {{"name", s.name}, {"sha256", s.sha256}}; }

constexpr const auto& kDoseKeys = kCompanionDoseKeys;

std::array<std::vector<std::int64_t>*, 5> doseSums(CompanionDose& d) {
    return {&d.fluenceUnits, &d.energyFluenceUnits, &d.airKermaUnits, &d.waterKermaUnits, &d.tissueKermaUnits};
}
std::array<const std::vector<std::int64_t>*, 5> doseSums(const CompanionDose& d) {
    return {&d.fluenceUnits, &d.energyFluenceUnits, &d.airKermaUnits, &d.waterKermaUnits, &d.tissueKermaUnits};
}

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

    [[noreturn]] void fail(const std::string& where, const std::string& problem) const {
        throw readError(shownName_, "\"" + where + "\" " + problem);
    }

    const json& member(const json& object, const std::string& key, const std::string& where) const {
        if (!object.is_object()) fail(where, "is not an object");
        const auto it = object.find(key);
        if (it == object.end()) fail(where.empty() ? key : where + "." + key, "is missing");
        return *it;
    }

    double number(const json& value, const std::string& where) const {
        if (!value.is_number()) fail(where, "is not a number");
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
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail(where, "is too large");
            }
            return value.get<std::int64_t>();
        }
        if (value.is_number_integer()) return value.get<std::int64_t>();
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
        if (!value.is_array() || value.size() != static_cast<std::size_t>(n)) {
            fail(where, "is not an array of " + std::to_string(n) + " numbers");
        }
        std::vector<decltype(cell(value[0], where))> out;
        out.reserve(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < value.size(); ++i) out.push_back(cell(value[i], where + "[" + std::to_string(i) + "]"));
        return out;
    }

    template <class Cell>
    auto batches(const json& value, int n, const std::string& where, Cell cell) const {
        if (!value.is_array() || value.size() != static_cast<std::size_t>(kCompanionBatches)) {
            fail(where, "is not an array of " + std::to_string(kCompanionBatches) + " batches");
        }
        CompanionBatches<decltype(cell(value[0], where))> table;
        for (std::size_t b = 0; b < table.size(); ++b) {
            table[b] = array(value[b], n, where + "[" + std::to_string(b) + "]", cell);
        }
        return table;
    }

    auto counts() const {
        return [this](const json& v, const std::string& w) { return count(v, w); };
    }
    auto fluences() const {
        return [this](const json& v, const std::string& w) { return nonNegative(v, w); };
    }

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
    // Older companions name no replica: they ran the stream from its start.
    const auto replica = [&](const json& value, const std::string& where) {
        const std::int64_t r = in.count(value, where);
        if (r > kLargestReplica) in.fail(where, "is above the largest replica, " + std::to_string(kLargestReplica));
        return r;
    };
    if (p.contains("replica")) out.replica = replica(p["replica"], "provenance.replica");
    if (p.contains("replicas")) {
        const json& list = p["replicas"];
        if (!list.is_array() || list.empty()) in.fail("provenance.replicas", "is not an array of replica numbers");
        for (std::size_t i = 0; i < list.size(); ++i) {
            out.replicas.push_back(replica(list[i], "provenance.replicas[" + std::to_string(i) + "]"));
        }
    }
    return out;
}

CompanionDosimetry readDosimetry(const Reader& in, const json& root, int bins) {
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
    if (!(out.grazingCosine > 0 && out.grazingCosine < 1)) in.fail("dosimetry.grazingCosine", "is not between 0 and 1");
    const json& spheres = in.member(d, "spheres", "dosimetry");
    if (!spheres.is_array() || spheres.size() != static_cast<std::size_t>(kCompanionSpheres)) {
        in.fail("dosimetry.spheres", "is not an array of " + std::to_string(kCompanionSpheres) + " spheres");
    }
    for (std::size_t j = 0; j < out.spheres.size(); ++j) {
        const std::string where = "dosimetry.spheres[" + std::to_string(j) + "]";
        if (in.number(in.member(spheres[j], "depthCm", where), where + ".depthCm") != kCompanionDepthsCm[j]) {
            in.fail(where + ".depthCm", "is not " + std::to_string(kCompanionDepthsCm[j]));
        }
        out.spheres[j] = in.dosePlace(spheres[j], where);
    }
    const json& disc = in.member(d, "disc", "dosimetry");
    out.disc = in.dosePlace(disc, "dosimetry.disc");
    const json& spectrum = in.member(disc, "spectrum", "dosimetry.disc");
    out.discPrimary = in.batches(in.member(spectrum, "primary", "dosimetry.disc.spectrum"), bins,
                                 "dosimetry.disc.spectrum.primary", in.counts());
    out.discScatter = in.batches(in.member(spectrum, "scatter", "dosimetry.disc.spectrum"), bins,
                                 "dosimetry.disc.spectrum.scatter", in.counts());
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

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(number_integer_t) { return value(); }
    bool number_unsigned(number_unsigned_t) { return value(); }
    bool number_float(number_float_t, const string_t&) { return value(); }
    bool string(string_t&) { return value(); }
    bool binary(binary_t&) { return value(); }
    bool start_object(std::size_t) { return open(false); }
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
    bool parse_error(std::size_t, const std::string&, const json::exception& error) {
        problem_ = std::string("is not valid JSON: ") + error.what();
        return false;
    }

    const std::string& problem() const { return problem_; }

private:
    struct Frame {
        bool array;
        std::size_t members;
        std::string key;
    };

    // Every value takes a place in the container it stands in.
    bool value() {
        if (frames_.empty() || !frames_.back().array) return true;
        if (++frames_.back().members > static_cast<std::size_t>(kCompanionMaxBins)) {
            return refuse(pathTo(frames_.size() - 1),
                          "holds more than " + std::to_string(kCompanionMaxBins) + " entries");
        }
        return true;
    }
    bool open(bool array) {
        if (!value()) return false;
        if (frames_.size() >= static_cast<std::size_t>(kCompanionMaxDepth)) {
            return refuse(pathTo(frames_.size()),
                          "is nested deeper than " + std::to_string(kCompanionMaxDepth) + " levels");
        }
        frames_.push_back({array, 0, {}});
        return true;
    }
    bool close() {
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
                path.append(safeText(f.key));
            }
        }
        return path;
    }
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

}  // namespace

std::string companionFileName(const std::string& resultName) {
    constexpr std::size_t csv = 4;
    if (resultName.size() >= csv && lowerTail(resultName, csv) == ".csv") {
        return resultName.substr(0, resultName.size() - csv) + ".json";
    }
    return resultName + ".json";
}

std::filesystem::path companionFileName(const std::filesystem::path& resultFile) {
    return resultFile.parent_path() / companionFileName(resultFile.filename().string());
}

std::string companionNameFor(const std::filesystem::path& folder, const std::string& resultName) {
    const std::filesystem::path given(resultName);
    const std::filesystem::path actual = resolveFileName(folder, resultName);
    if (actual.filename() == given.filename()) return companionFileName(resultName);
    return companionFileName((given.parent_path() / actual.filename()).string());
}

std::filesystem::path companionFileBeside(const std::filesystem::path& resultFile) {
    return resolveFileName(resultFile.parent_path(), companionFileName(resultFile.filename().string()));
}

double companionSphereVolumeCm3() {
    const double r = kCompanionSphereRadiusCm;
    return 4.0 / 3.0 * std::numbers::pi * r * r * r;
}

double companionDiscAreaCm2() {
    const double r = kCompanionDiscRadiusCm;
    return std::numbers::pi * r * r;
}

double companionFluence(std::int64_t units, float photonsPerCm2) {
    const double perUnit = photonsPerCm2 > 0 ? 1.0 / static_cast<double>(kCompanionTrackUnitsPerCm) /
                                                   companionSphereVolumeCm3() / static_cast<double>(photonsPerCm2)
                                             : 0.0;
    return static_cast<double>(units) * perUnit;
}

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
        {"format", c.dosimetry ? kCompanionFormat : kCompanionFormatV2},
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
    }
    return document.dump(-1, ' ', false, json::error_handler_t::replace) + "\r\n";
}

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

CompanionFile parseCompanionFile(std::string_view text, const std::string& shownName) {
    const json root = parseBounded(text, shownName);
    const Reader in(shownName);
    if (!root.is_object()) in.fail("", "is not a JSON object at its top");
    CompanionFile out;
    const std::string format = in.text(in.member(root, "format", ""), "format");
    if (format == kCompanionFormat) {
        out.formatVersion = 3;
    } else if (format == kCompanionFormatV2) {
        out.formatVersion = 2;
    } else if (format == kCompanionFormatV1) {
        out.formatVersion = 1;
    } else {
        in.fail("format", std::string("is not \"") + kCompanionFormat + "\", \"" + kCompanionFormatV2 + "\" nor \"" +
                              kCompanionFormatV1 + "\"");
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
    if (bins < 0 || bins > kCompanionMaxBins || bins != std::floor(bins)) {
        in.fail("binCount", "is not a whole number of 0 to " + std::to_string(kCompanionMaxBins));
    }
    out.binCount = static_cast<int>(bins);
    const int n = out.binCount;
    out.conditions = readConditions(in, root);
    out.photonsPerCm2 = in.number(in.member(root, "photonsPerCm2", ""), "photonsPerCm2");
    out.totalPhotons = in.number(in.member(root, "totalPhotons", ""), "totalPhotons");
    if (!(out.totalPhotons > 0)) in.fail("totalPhotons", "is not positive");
    out.incidentSpectrum = in.array(in.member(root, "incidentSpectrum", ""), n, "incidentSpectrum", in.fluences());
    out.histories = in.array(in.member(root, "histories", ""), n, "histories", in.counts());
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
                t.fluence = in.batches(in.member(tally, "fluence", at), n, at + ".fluence", in.fluences());
            }
        }
    }
    if (v2) {
        out.provenance = readProvenance(in, root);
        deriveCompanionFluence(out);
    }
    if (out.formatVersion == 3) out.dosimetry = readDosimetry(in, root, n);
    if (const auto fault = companionSumsFault(out)) in.fail(fault->key, fault->problem);
    return out;
}

CompanionFile readCompanionFile(const std::filesystem::path& path) {
    const std::string shown = path.string();
    return parseCompanionFile(readBoundedFile(path, kCompanionSizeLimit, shown), shown);
}

}  // namespace corvane
