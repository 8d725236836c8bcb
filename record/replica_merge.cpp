#include "record/replica_merge.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <set>

#include "record/run_files.h"
#include "record/engine_error.h"
#include "record/message_text.h"
#include "record/sha256.h"

namespace corvane {
namespace {

// A single-precision value as the shortest decimal that reads back as it.
double shortestOf(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double result = 0;
    std::from_chars(text, end, result);
    return result;
}

// K times a value the replicas ran with: the product in double, rounded once
// to single precision.
double timesReplicas(double written, std::size_t replicas) {
    const auto single = static_cast<float>(written);  // the float the companion's shortest decimal stands for
    return shortestOf(static_cast<float>(static_cast<double>(replicas) * static_cast<double>(single)));
}

class Merger {
public:
    explicit Merger(std::string shownName) : shownName_(std::move(shownName)) {}

    [[noreturn]] void fail(const std::string& problem) const { throw readError(shownName_, problem); }

    void add(std::int64_t& into, std::int64_t value) const {
        if (__builtin_add_overflow(into, value, &into)) fail("a merged tally would pass 2^63 - 1");
    }
    void add(std::vector<std::int64_t>& into, const std::vector<std::int64_t>& values) const {
        for (std::size_t i = 0; i < into.size(); ++i) add(into[i], values[i]);
    }
    // Every tally of `values` into `into`, cell by cell, walking the layout.
    void add(CompanionFile& into, const CompanionFile& values) const {
        for (const EstimatorShape& shape : kEstimators) {
            const Estimator e = shape.estimator;
            if (shape.batches == 1) {
                addComputed(into, values, e);
                continue;
            }
            if (companionHolds(into, e) != companionHolds(values, e)) {
                fail(std::string(companionHolds(values, e) ? "holds" : "lacks") + " the tally \"" + shape.key +
                     "\", unlike the first replica");
            }
            if (!companionHolds(into, e)) continue;
            forEachCompanionCell(e, into.binCount, [&](int place, int component, int bin, int batch) {
                add(companionCell(into, e, place, component, bin, batch),
                    companionCell(values, e, place, component, bin, batch));
            });
        }
    }

private:
    // A row of one batch is computed by the engine, not sampled (the exact
    // primary of each replica's photons): it adds up as the others do, but
    // where a replica lacks it (run by an earlier engine) or its sum would
    // pass 2^63 - 1 the merge keeps none of it, rather than refuse replicas
    // that merged before it existed.
    static void addComputed(CompanionFile& into, const CompanionFile& values, Estimator e) {
        if (!companionHolds(into, e)) return;
        std::vector<std::int64_t> sums;
        bool overflow = !companionHolds(values, e);
        forEachCompanionCell(e, into.binCount, [&](int place, int component, int bin, int batch) {
            std::int64_t sum = 0;
            overflow = overflow || __builtin_add_overflow(companionCell(into, e, place, component, bin, batch),
                                                          companionCell(values, e, place, component, bin, batch), &sum);
            sums.push_back(sum);
        });
        if (overflow) {
            into.laterTallies[e].clear();  // held no more
            return;
        }
        std::size_t i = 0;
        forEachCompanionCell(e, into.binCount, [&](int place, int component, int bin, int batch) {
            companionCell(into, e, place, component, bin, batch) = sums[i++];
        });
    }

    std::string shownName_;
};

// The counts of a companion summed over its batches, as its result file holds them.
ResultCounts countsOf(const CompanionFile& c) {
    ResultCounts counts;
    counts.binCount = c.binCount;
    for (int k = 1; k <= c.binCount; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        for (int b = 0; b < kCompanionBatches; ++b) {
            counts.incident[k] += c.incidentCounts[b][i];
            for (int s = 0; s < kCompanionSpheres; ++s) {
                const std::int64_t p = c.spheres[s].primary.counts[b][i];
                const std::int64_t q = c.spheres[s].scatter.counts[b][i];
                counts.depth[s][0][k] += p;
                counts.depth[s][1][k] += q;
                counts.depth[s][2][k] += p + q;
            }
        }
    }
    return counts;
}

// The conditions a companion states, as the engine held them.
Conditions conditionsOf(const CompanionConditions& c) {
    Conditions out;
    out.tubePotential = static_cast<float>(c.tubePotential);
    out.targetAngle = static_cast<float>(c.targetAngle);
    out.inherentFiltration = static_cast<float>(c.inherentFiltration);
    out.aluminiumFilter = static_cast<float>(c.aluminiumFilter);
    out.copperFilter = static_cast<float>(c.copperFilter);
    out.fieldDiameter = static_cast<float>(c.fieldDiameter);
    out.incidentFluence = static_cast<float>(c.incidentFluence);
    const auto code = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    out.formula = formulaOfCode(code(c.formulaCode));
    out.rectification = rectificationOfCode(code(c.rectificationCode));
    out.material = materialOfCode(code(c.materialCode));
    out.codesAsRead = FileCodes{code(c.formulaCode), code(c.rectificationCode), code(c.materialCode)};
    out.resultFileName = c.resultFileName;
    return out;
}

// What must be the same in every replica of one run.
void checkSameRun(const Merger& in, const CompanionFile& first, const ResultFile& firstResult,
                  const CompanionFile& c, const ResultFile& result) {
    if (result.headerLines != firstResult.headerLines) in.fail("its condition lines are not those of the first replica");
    if (c.conditions != first.conditions) in.fail("\"conditions\" are not those of the first replica");
    if (c.binCount != first.binCount) {
        in.fail("holds " + std::to_string(c.binCount) + " bins, the first replica " + std::to_string(first.binCount));
    }
    if (c.photonsPerCm2 != first.photonsPerCm2 || c.totalPhotons != first.totalPhotons) {
        in.fail("\"photonsPerCm2\" or \"totalPhotons\" is not the first replica's");
    }
    if (c.histories != first.histories) in.fail("\"histories\" are not the first replica's");
    if (c.incidentSpectrum != first.incidentSpectrum) in.fail("\"incidentSpectrum\" is not the first replica's");
    if (c.provenance->engineVersion != first.provenance->engineVersion) {
        in.fail("was run by engine version \"" + safeText(c.provenance->engineVersion) + "\", the first replica by \"" +
                safeText(first.provenance->engineVersion) + "\"");
    }
    if (c.provenance->coefficients != first.provenance->coefficients ||
        c.provenance->material != first.provenance->material) {
        in.fail("was run from other data files than the first replica");
    }
    if (c.dosimetry.has_value() != first.dosimetry.has_value() ||
        (c.dosimetry && c.dosimetry->grazingCosine != first.dosimetry->grazingCosine)) {
        in.fail("\"dosimetry\" is not of the first replica's kind");
    }
    // The same data files leave the same kerma without coefficients.
    if (c.dosimetry && c.dosimetry->unavailable != first.dosimetry->unavailable) {
        in.fail("\"dosimetry.unavailable\" is not the first replica's");
    }
}

// Whether a replica holds the track of a scattered photon in some sphere: a
// length in units of 1e-9 cm that follows from random directions and
// distances, which two stretches of the random stream do not repeat. (A run of
// a handful of histories in a 0 cm field may hold only source rays along the
// axis, the same in every replica.)
bool holdsScatteredTrack(const CompanionFile& c) {
    for (const CompanionSphere& s : c.spheres) {
        for (const auto& bins : s.scatter.trackUnits) {
            for (const std::int64_t units : bins) {
                if (units != 0) return true;
            }
        }
    }
    return false;
}

// A digest of every tally a replica holds (counts, track units, the
// dosimetric sums and the disc's spectrum), nothing of its provenance: two
// replicas of one run on different stretches of the random stream that hold
// a scattered track never agree in all of them, a copy of one replica with
// its replica number edited always does.
std::string talliesDigest(const CompanionFile& c) {
    std::string bytes;
    const auto put = [&bytes](const std::vector<std::int64_t>& values) {
        bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(std::int64_t));
        bytes.push_back(';');
    };
    const auto putBatches = [&put](const CompanionBatches<std::int64_t>& batches) {
        for (const auto& bins : batches) put(bins);
    };
    for (const EstimatorShape& shape : kEstimators) {
        if (!companionHolds(c, shape.estimator)) continue;
        std::vector<std::int64_t> cells;
        forEachCompanionCell(shape.estimator, c.binCount, [&](int place, int component, int bin, int batch) {
            cells.push_back(companionCell(c, shape.estimator, place, component, bin, batch));
        });
        put(cells);
    }
    return sha256Hex(bytes);
}

}  // namespace

MergedReplicas mergeReplicas(const std::vector<std::filesystem::path>& resultFiles) {
    if (resultFiles.empty()) throw readError("replicas", "no result file to merge");
    MergedReplicas merged;
    CompanionFile& m = merged.companion;
    CompanionFile first;  // the first replica as read
    ResultFile firstResult;
    std::set<std::int64_t> seen;
    std::map<std::string, std::string> digests;  // the tallies' digest, the companion that holds them
    std::vector<std::int64_t> replicas;
    double wall = 0, processor = 0, forcedTime = 0;
    std::int64_t threads = 0;
    std::string endTime;
    for (std::size_t r = 0; r < resultFiles.size(); ++r) {
        const std::filesystem::path& resultPath = resultFiles[r];
        const ResultFile result = readResultFile(resultPath, ResultDialect::Strict);
        const std::filesystem::path companionPath = companionFileBeside(resultPath);
        const CompanionFile c = readCompanionFile(companionPath);
        const Merger in(companionPath.string());
        // A version 1 companion has neither provenance nor track units.
        if (!c.provenance) in.fail("\"provenance\" is missing: its replica is not known");
        if (result.binCount != c.binCount) {
            throw readError(resultPath.string(), "holds " + std::to_string(result.binCount) +
                                                                   " bins, its companion " + std::to_string(c.binCount));
        }
        const ResultCounts counts = countsOf(c);
        for (int k = 1; k <= c.binCount; ++k) {
            bool same = result.incident[k] == static_cast<double>(counts.incident[k]);
            for (int s = 0; s < kResultSpheres; ++s) {
                for (int q = 0; q < 3; ++q) same = same && result.depth[s][q][k] == static_cast<double>(counts.depth[s][q][k]);
            }
            if (!same) {
                throw readError(resultPath.string(),
                                "the counts of bin " + std::to_string(k) + " are not those of its companion");
            }
        }
        if (!c.provenance->replicas.empty()) in.fail("is itself a merge of replicas; merge the replicas it holds");
        const std::int64_t replica = c.provenance->replica;
        if (!seen.insert(replica).second) in.fail("replica " + std::to_string(replica) + " is merged twice");
        if (holdsScatteredTrack(c)) {
            const auto [at, fresh] = digests.emplace(talliesDigest(c), companionPath.string());
            if (!fresh) {
                in.fail("holds the same tallies as " + at->second +
                        ": one replica's files copied, not a run of its own");
            }
        }
        replicas.push_back(replica);
        if (replicas.size() > static_cast<std::size_t>(kLargestMerge)) {
            in.fail("more than " + std::to_string(kLargestMerge) + " replicas in one merge");
        }
        wall += c.provenance->wallSeconds;
        processor += c.provenance->processorSeconds;
        forcedTime += c.provenance->forcedSeconds;
        threads = std::max(threads, c.provenance->threads);
        endTime = c.provenance->endTime;
        if (r == 0) {
            m = first = c;
            firstResult = result;
            continue;
        }
        checkSameRun(in, first, firstResult, c, result);
        in.add(m.histories, c.histories);
        in.add(m, c);
    }
    const std::size_t k = replicas.size();
    // The fluence per unit incident fluence is formed anew from the summed
    // units and the merged photons per cm2.
    m.photonsPerCm2 = timesReplicas(m.photonsPerCm2, k);
    m.totalPhotons = timesReplicas(m.totalPhotons, k);
    deriveCompanionFluence(m);
    CompanionProvenance& p = *m.provenance;
    p.replica = 0;
    p.replicas = replicas;
    p.wallSeconds = wall;
    p.processorSeconds = processor;
    p.forcedSeconds = forcedTime;
    p.threads = threads;
    p.endTime = endTime;
    std::int64_t histories = 0;
    for (const std::int64_t n : m.histories) histories += n;
    p.historiesPerSecond = wall > 0 ? static_cast<double>(histories) / wall : 0.0;
    merged.resultText = formatResultFile(conditionsOf(m.conditions), countsOf(m));
    return merged;
}

void writeMergedReplicas(const MergedReplicas& merged, const std::filesystem::path& folder,
                         const std::string& resultName) {
    writeResultAndCompanion(folder, resultName, merged.resultText, merged.companion);
}

}  // namespace corvane
