#pragma once
// The engine's side of the companion file (record/companion_file.h): the
// record's model filled from a run's conditions, spectrum, tallies and
// provenance, and written beside the result file.

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "files/run_parameters.h"
#include "model/tallies.h"
#include "record/companion_file.h"

namespace corvane {

// What a run adds to its tallies: the normalised incident spectrum by bin
// (index 0 unused) and the number of histories run in each bin.
struct RunSpectrum {
    std::array<float, kBins + 1> incident{};
    std::array<std::int32_t, kBins + 1> histories{};
};

// The file the engine opened at `path` with the SHA-256 of its bytes, under
// its own name. Throws EngineError (open or read) naming it.
CompanionSource dataFileSource(const std::filesystem::path& path, const std::string& name);

// A local time as ISO 8601 with its offset from UTC: 2024-05-01T09:30:00+09:00.
std::string isoLocalTime(std::time_t time);

// The clocks around the histories: started when made, read by stop.
class RunTimer {
public:
    RunTimer();
    // Sets the start and end time, the wall and processor seconds since the
    // timer was made and the threads of `provenance`.
    void stop(CompanionProvenance& provenance, int threads) const;

private:
    std::chrono::system_clock::time_point startTime_;
    std::chrono::steady_clock::time_point startWall_;
    double startProcessor_;
};

// The companion of a run: the conditions as written, the spectrum, every
// tally per batch with the track length in whole units, and the provenance
// (its histories per second formed here from the histories run), with the
// dosimetric sums the run could not form and why (RunRecord::unavailable).
// The forced rows are written only for a run that scored forced detection
// (`forced`), so that an analog run's companion is what it always was.
CompanionFile companionOfRun(const RunParameters& parameters, const RunSpectrum& spectrum, const Tallies& tallies,
                             const CompanionProvenance& provenance, const UnavailableSums& unavailable,
                             bool forced = false);

// Writes the run's result file and its companion beside it into `folder` as
// one pair (record/run_files.h): both written in full first, then the old
// companion removed, the result renamed over the old one and the companion
// last, so that no interruption leaves a companion beside a result of another
// run. The companion states the dosimetric sums the run could not form
// (RunRecord::unavailable). Throws EngineError (write) naming the file at fault.
void writeRunPair(const std::filesystem::path& folder, const RunParameters& parameters, const RunSpectrum& spectrum,
                  const Tallies& tallies, const CompanionProvenance& provenance, const UnavailableSums& unavailable,
                  bool forced = false);

}  // namespace corvane
