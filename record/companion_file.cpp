#include "record/companion_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include <nlohmann/json.hpp>

#include "record/atomic_file.h"
#include "record/engine_error.h"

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

// The whole of a regular file of at most kCompanionSizeLimit bytes; a FIFO or
// device is refused without waiting on it.
std::string readBounded(const std::filesystem::path& path) {
    const std::string shown = path.string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw openError(shown, std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw readError(shown, std::strerror(errno));
    if (!S_ISREG(status.st_mode)) throw openError(shown, "not a regular file");
    if (static_cast<std::uintmax_t>(status.st_size) > kCompanionSizeLimit) {
        throw readError(shown, std::to_string(status.st_size) + " bytes, more than the " +
                                   std::to_string(kCompanionSizeLimit) + " a companion file can hold");
    }
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw readError(shown, std::strerror(errno));
        }
        if (got == 0) return text;
        if (text.size() + static_cast<std::size_t>(got) > kCompanionSizeLimit) {
            throw readError(shown, "more than the " + std::to_string(kCompanionSizeLimit) +
                                       " bytes a companion file can hold");
        }
        text.append(buffer, static_cast<std::size_t>(got));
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

double companionSphereVolumeCm3() {
    const double r = kCompanionSphereRadiusCm;
    return 4.0 / 3.0 * std::numbers::pi * r * r * r;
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
        {"format", kCompanionFormat},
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
    }
    return document.dump(-1, ' ', false, json::error_handler_t::replace) + "\r\n";
}

void writeCompanionFile(const std::filesystem::path& folder, const std::string& name, const CompanionFile& companion) {
    replaceFileWhole(folder, name, formatCompanionFile(companion));
}

CompanionFile parseCompanionFile(std::string_view text, const std::string& shownName) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& error) {
        throw readError(shownName, std::string("is not valid JSON: ") + error.what());
    }
    const Reader in(shownName);
    if (!root.is_object()) in.fail("", "is not a JSON object at its top");
    CompanionFile out;
    const std::string format = in.text(in.member(root, "format", ""), "format");
    if (format == kCompanionFormat) {
        out.formatVersion = 2;
    } else if (format == kCompanionFormatV1) {
        out.formatVersion = 1;
    } else {
        in.fail("format", std::string("is not \"") + kCompanionFormat + "\" nor \"" + kCompanionFormatV1 + "\"");
    }
    const bool v2 = out.formatVersion == 2;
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
    return out;
}

CompanionFile readCompanionFile(const std::filesystem::path& path) {
    return parseCompanionFile(readBounded(path), path.string());
}

}  // namespace corvane
