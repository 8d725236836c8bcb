#pragma once
// The run as one call: conditions and data tables in, the record of the run
// out (the incident spectrum, the histories of each bin, the tallies, what
// the transport did and how long it took). Corvane's run sequence, the
// benchmark and the tests run the engine through it.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "files/attenuation_table.h"
#include "files/companion_file.h"
#include "files/material_table.h"
#include "files/run_parameters.h"
#include "model/tallies.h"
#include "transport/histories.h"

namespace corvane {

// The data tables a run reads, read and checked by the caller
// (checkMaterialTable) before the call.
struct RunData {
    const AttenuationTable& attenuation;
    const MaterialTable& material;
};

struct SimulationOptions {
    // The threads the histories run on; 0: the processors this process may
    // run on (availableCores). The tallies are the same for any number.
    int threads = 0;
    // The replica of the run: 0 the stream from its start, R the same stream
    // from R x kReplicaStride draws further on (record/replica_merge.h).
    int replica = 0;
    // The plain reading of the transport rules, on one core: slow, the
    // reference the fast run reproduces (of the analog tallies only: it
    // scores no forced detection).
    bool reference = false;
    // Forced detection at every collision (transport/forced_detection.h),
    // into the forced rows of the tallies; the analog tallies are the same.
    bool forced = false;
    // The cosine below which a crossing of the entrance disc weighs
    // 2 / grazingCosine (KermaTable); changed only to measure its bias.
    double grazingCosine = KermaTable::kDefaultGrazingCosine;
    // Called once the spectrum and the histories of every bin are known,
    // before the first history; the bin lines " --- k / binCount" go to the
    // stream it returns. Without it the lines are dropped.
    std::function<std::ostream&(const RunSpectrum& planned)> progress;
    // A request to stop the run, set from another thread: the histories end
    // at the transport's next look (histories.h) and simulate throws
    // RunStopped. The tallies of a run that is not stopped are unchanged.
    const StopRequest* stop = nullptr;
};

// A run stopped on request before its last history; nothing of it is kept.
struct RunStopped : std::runtime_error {
    RunStopped() : std::runtime_error("the run was stopped before its last history") {}
};

struct RunRecord {
    RunSpectrum spectrum;              // the incident spectrum and the histories of each bin
    std::unique_ptr<Tallies> tallies;  // every cell, formed by the histories of bins 1..binCount
    bool forced = false;               // the forced rows hold forced detection
    HistoryStatistics statistics;
    std::uint64_t draws = 0;           // random numbers the run took from the stream (warm-up included)
    int cores = 1;                     // the cores the histories ran on
    double wallSeconds = 0;            // the histories' time, by the wall clock
    double processorSeconds = 0;       // and in processor time of the whole process
    // The dosimetric sums the coefficient table left without coefficients
    // (KermaTable::unavailable), by their key in the companion, with the
    // reason; their cells hold zeros.
    UnavailableSums unavailable;
};

// The incident spectrum and the histories of each bin of the conditions,
// refused (EngineError, InvalidConditions) when a spectrum does not compute or
// a bin's history count would reach 2^31.
RunSpectrum planRun(const RunParameters& conditions, const AttenuationTable& attenuation);

// The sums `kerma` cannot score, by their key in the companion.
UnavailableSums unavailableSums(const KermaTable& kerma);

// Runs every history of the conditions and returns the record. Throws
// EngineError as planRun does, before the first history, and RunStopped when
// options.stop ended the run.
RunRecord simulate(const RunParameters& conditions, const RunData& data, const SimulationOptions& options = {});

}  // namespace corvane
