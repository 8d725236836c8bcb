// The companion file as the analysis takes it: the record's model, read by the
// record's one reader.

#include "record/companion_file.h"
#include "record/engine_error.h"
#include "input_text.h"
#include "result_analysis.h"

namespace analysis {

BatchTable batchTable(const corvane::CompanionBatches<std::int64_t>& cells) {
    BatchTable table;
    // Each batch's 64-bit cells are copied into the table's own element type. The loop runs over
    // the table's batches, so `cells` must hold at least as many.
    for (std::size_t b = 0; b < table.size(); ++b) table[b].assign(cells[b].begin(), cells[b].end());
    return table;
}

Companion companionOf(corvane::CompanionFile file, const std::filesystem::path& path) {
    Companion companion;
    // Companion derives from CompanionFile: the moved file fills its base part, and the path is
    // kept for the error messages of detail::fail.
    static_cast<corvane::CompanionFile&>(companion) = std::move(file);
    companion.path = path;
    return companion;
}

Companion readCompanion(const std::filesystem::path& path) {
    try {
        return companionOf(corvane::readCompanionFile(path), path);
    } catch (const corvane::EngineError& error) {
        // Only EngineError is converted here; its message passes unchanged into AnalysisError.
        throw AnalysisError(error.message());
    }
}

void checkCompanionMatches(const Companion& companion, const ResultFile& result) {
    // The bin counts are compared first so that the per-bin loops below index within both files.
    if (companion.binCount != result.binCount) {
        detail::fail(companion.path, "holds " + std::to_string(companion.binCount) + " bins, its result file " +
                                         result.path.filename().string() + " " + std::to_string(result.binCount));
    }
    const auto check = [&](const corvane::CompanionBatches<std::int64_t>& batches, const BinValues& column,
                           const std::string& what) {
        for (int k = 0; k < companion.binCount; ++k) {
            double sum = 0;
            for (const auto& batch : batches) sum += static_cast<double>(batch[static_cast<std::size_t>(k)]);
            // Batch sums are compared exactly against the result's 1-based column. Integer sums up
            // to 2^53 add exactly in double, so a mismatch is a real difference in counts.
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
        check(sphere.primary.counts, result.depth[d][0], "the " + depth + " primary counts");
        check(sphere.scatter.counts, result.depth[d][1], "the " + depth + " scatter counts");
    }
}

}  // namespace analysis
