// The companion file as the analysis takes it: read by the record's one
// reader, its integer tallies and fluence laid out as tables of doubles.

#include "record/companion_file.h"
#include "record/engine_error.h"
#include "input_text.h"
#include "result_analysis.h"

namespace analysis {

namespace {

static_assert(kBatchCount == corvane::kCompanionBatches && kDepthCount == corvane::kCompanionSpheres);

template <class T>
BatchTable tableOf(const corvane::CompanionBatches<T>& batches) {
    BatchTable table;
    for (std::size_t b = 0; b < table.size(); ++b) table[b].assign(batches[b].begin(), batches[b].end());
    return table;
}

}  // namespace

Companion companionOf(const corvane::CompanionFile& file, const std::filesystem::path& path) {
    Companion companion;
    companion.path = path;
    companion.formatVersion = file.formatVersion;
    companion.binCount = file.binCount;
    companion.photonsPerCm2 = file.photonsPerCm2;
    companion.totalPhotons = file.totalPhotons;
    companion.incidentSpectrum = file.incidentSpectrum;
    companion.histories.assign(file.histories.begin(), file.histories.end());
    companion.incidentCounts = tableOf(file.incidentCounts);
    for (std::size_t d = 0; d < companion.spheres.size(); ++d) {
        const corvane::CompanionSphere& in = file.spheres[d];
        CompanionSphere& out = companion.spheres[d];
        out.depthCm = in.depthCm;
        out.primaryCounts = tableOf(in.primary.counts);
        out.scatterCounts = tableOf(in.scatter.counts);
        out.primaryFluence = tableOf(in.primary.fluence);
        out.scatterFluence = tableOf(in.scatter.fluence);
    }
    companion.provenance = file.provenance;
    companion.dosimetry = file.dosimetry;
    return companion;
}

Companion readCompanion(const std::filesystem::path& path) {
    try {
        return companionOf(corvane::readCompanionFile(path), path);
    } catch (const corvane::EngineError& error) {
        throw AnalysisError(error.message());
    }
}

void checkCompanionMatches(const Companion& companion, const ResultFile& result) {
    if (companion.binCount != result.binCount) {
        detail::fail(companion.path, "holds " + std::to_string(companion.binCount) + " bins, its result file " +
                                         result.path.filename().string() + " " + std::to_string(result.binCount));
    }
    const auto check = [&](const BatchTable& batches, const BinValues& column, const std::string& what) {
        for (int k = 0; k < companion.binCount; ++k) {
            double sum = 0;
            for (const auto& batch : batches) sum += batch[static_cast<std::size_t>(k)];
            if (sum != column[k + 1]) {
                detail::fail(companion.path, what + " of bin " + std::to_string(k + 1) + " sum to " +
                                                 std::to_string(sum) + ", not to the result file's " +
                                                 std::to_string(column[k + 1]) + ": it belongs to another run");
            }
        }
    };
    check(companion.incidentCounts, result.incident, "the incident counts");
    for (int d = 0; d < kDepthCount; ++d) {
        const auto& sphere = companion.spheres[static_cast<std::size_t>(d)];
        const std::string depth = std::to_string(kDepthsCm[static_cast<std::size_t>(d)]) + " cm";
        check(sphere.primaryCounts, result.depth[d][0], "the " + depth + " primary counts");
        check(sphere.scatterCounts, result.depth[d][1], "the " + depth + " scatter counts");
    }
}

}  // namespace analysis
