#pragma once
// Replicas of one run merged into one run: the result files and companions of
// K runs of the same conditions, each on its own stretch of the engine's
// random stream (Corvane --replica R), added cell by cell.
//
//   MergedReplicas m = mergeReplicas({"r0/out.csv", "r1/out.csv", "r2/out.csv"});
//   writeMergedReplicas(m, folder, "out.csv");   // result and companion as one pair
//
// Every tally is a whole number and adds exactly: batch b of the merge is the
// sum of batch b of every replica (the counts, the track units, the
// dosimetric sums of dose batch b, the disc's spectra: every estimator of
// the tally layout the companions hold, walked row by row), so the batch method
// gives the merged run's uncertainty as it gives a single run's. The histories
// of each bin add; the photons per cm2 and the run's photon number are K times
// one replica's, each formed in double from the single-precision value the
// replicas ran with and rounded once to single precision (as the engine stores
// its reals), written as the shortest decimal of that float. The result file's
// condition lines are those of the replicas' "B2F.dat" (the same for all).
// The provenance is the first replica's, with `replicas` listing the replicas
// held in the order given, the wall
// and processor seconds summed, the histories per second the merged histories
// over those wall seconds, the threads the most any replica ran on, the start
// time the first replica's and the end time the last's.

#include <filesystem>
#include <string>
#include <vector>

#include "record/companion_file.h"
#include "record/result_file.h"

namespace corvane {

struct MergedReplicas {
    std::string resultText;   // the merged result file, as formatResultFile writes it
    CompanionFile companion;  // the merged companion
};

// Merges the runs whose result files are `resultFiles` (each read Strict, its
// companion the one beside it, companionFileBeside). Throws EngineError naming
// the file at fault when a result or companion does not read, a companion has
// no provenance, the two files of a replica disagree on a count, a replica's
// conditions, data files, bins, planned histories or incident spectrum differ
// from the first's, a replica number comes twice, a companion is itself a
// merge (its photon number is not one replica's), no file or more than
// kLargestMerge replicas are given, or a merged cell would pass 2^63 - 1.
MergedReplicas mergeReplicas(const std::vector<std::filesystem::path>& resultFiles);

// Writes the merge into `folder`: the result file under `resultName` and its
// companion beside it (companionNameFor) as one pair (record/run_files.h), so
// that an interruption never leaves the merged result beside the old
// companion. Throws EngineError (write).
void writeMergedReplicas(const MergedReplicas& merged, const std::filesystem::path& folder,
                         const std::string& resultName);

}  // namespace corvane
