#pragma once
// The Monte Carlo run: photon histories bin by bin through the phantom.

#include <atomic>
#include <cstdint>
#include <ostream>

#include "files/material_table.h"
#include "model/phantom.h"
#include "files/run_parameters.h"
#include "tube/tungsten_target.h"
#include "transport/kerma_table.h"
#include "transport/random_generator.h"
#include "transport/tallies.h"

namespace corvane {

// What a run did, for the benchmark and for tests.
struct HistoryStatistics {
    std::int64_t histories = 0;
    std::int64_t flights = 0;
    // Histories computed at the joins of several cores' pieces, on the
    // first core: the true histories a guessed piece missed at its start
    // and its end (the guessed histories in their place are taken back out
    // by their logs, and wasted).
    std::int64_t joinHistories = 0;
    // Histories the guessed pieces ran and the joins took back out: those
    // before a piece met the true sequence and past its end (its tail).
    // Work of the helpers one core would not have done.
    std::int64_t takenOutHistories = 0;
    // Histories of the pilot that measures the draws per history of each
    // bin before the first guess (on several cores), on copies of the
    // generator: also work one core would not have done.
    std::int64_t pilotHistories = 0;
    // On several cores, the histories along the run's longest path: per
    // round, the most any one core computed (this thread's joins of the
    // round before and its own piece, or a helper's piece), and the most
    // pilot histories one core ran. The run's histories over it are the
    // speed-up the schedule allows if every history took the same time.
    std::int64_t pathHistories = 0;
    // The time the cores spent scoring forced detection (s), summed over
    // them; 0 without it.
    double forcedSeconds = 0;
};

// Refuses, before the first history, a run in which some bin's history count
// IncidentSpectrum[k] x totalPhotons would reach 2^31. Throws EngineError
// (InvalidConditions) with advice on lowering the photon number.
void checkHistoryCounts(const RunParameters& parameters, const IncidentSpectrum& spectrum);

// The number of histories of bin k: the whole part of
// IncidentSpectrum[k] x totalPhotons.
std::int32_t historyCount(const RunParameters& parameters, const IncidentSpectrum& spectrum, int k);

// The progress line of bin k, " --- k / binCount", flushed to the console.
void writeProgressLine(std::ostream& progress, int k, const RunParameters& parameters);

// A request to stop a run before its end, set from another thread (the
// Python module's, on Ctrl+C). The transport looks at it only between
// stretches of kStopCheckHistories histories of a bin and between rounds on
// several cores, never within a history; a run it stops leaves its tallies
// part-filled, to be thrown away.
using StopRequest = std::atomic<bool>;
inline constexpr std::int32_t kStopCheckHistories = 1 << 16;

inline bool stopRequested(const StopRequest* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Runs every history of bins 1..binCount on this thread, writing one
// progress line per bin (" --- k / binCount") to `progress` and flushing it
// as the bin's histories begin; fills the counts, track lengths and incident
// counts of the tallies. (The run as a whole, shared among the cores, is
// simulate in run/simulation.h.) Returns early when `stop` is set.
// With `forced`, forced detection is scored at every collision too
// (transport/forced_detection.h); the analog tallies are the same.
void runHistories(const RunParameters& parameters, const IncidentSpectrum& spectrum,
                  const MaterialTable& material, const KermaTable& kerma, RandomGenerator& random, Tallies& tallies,
                  std::ostream& progress, HistoryStatistics* statistics = nullptr,
                  const StopRequest* stop = nullptr, bool forced = false);

// How the run is shared among processor cores, for tests and the benchmark:
// the number of cores, the most histories a core takes in one round, and a
// shift of every guessed stream position (in draws) to try guesses off
// either way. The tallies do not depend on any of them.
struct ParallelSettings {
    int cores = 2;
    std::int32_t pieceHistories = 1 << 15;
    std::int64_t guessOffset = 0;
    // Looked at before each round; when set the run returns early.
    const StopRequest* stop = nullptr;
    // Forced detection at every collision, as runHistories' `forced`.
    bool forced = false;
};

// runHistories on settings.cores cores: begins each round's bin lines as
// the round starts; the same tallies to the bit.
void runHistoriesInParallel(const RunParameters& parameters, const IncidentSpectrum& spectrum,
                            const MaterialTable& material, const KermaTable& kerma, RandomGenerator& random, Tallies& tallies,
                            std::ostream& progress, HistoryStatistics* statistics, const ParallelSettings& settings);

// The cores a run takes unless told otherwise: the processors this process may run on (its
// affinity and its control group's CPU quota), at most 64.
int availableCores();

// The same run computed by the plain reading of the transport rules: every
// lookup searches its table and recomputes its logarithms, every angle is
// computed from its draw. Slow; kept as the reference the fast run must
// reproduce bit for bit.
void runHistoriesReference(const RunParameters& parameters, const IncidentSpectrum& spectrum,
                           const MaterialTable& material, const KermaTable& kerma, RandomGenerator& random, Tallies& tallies,
                           std::ostream& progress, HistoryStatistics* statistics = nullptr);

}  // namespace corvane
