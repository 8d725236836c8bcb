#pragma once
// The checks of a run's conditions, as the record's readers report a
// failure (EngineError, InvalidConditions). The engine's face (run/engine.h)
// runs them and hands their reports on as RunError.

#include <filesystem>

#include "files/companion_file.h"
#include "files/run_parameters.h"

namespace corvane {

// Refuses conditions outside what the engine can compute or write: a tube
// voltage above 150 kV or negative, a target angle not strictly between 0 and
// 90 degrees, a negative filter thickness, field diameter or photon number, a
// photon total beyond single precision, a run of energy bins with no photon
// in the field (checkRunHasHistories), and a result file name that is blank
// or could not be created (missing or unwritable folder, a folder of that
// name). The file itself is neither created nor touched. Throws EngineError
// (InvalidConditions) naming the field, its value and the limit.
void checkRunConditions(const RunParameters& parameters, const std::filesystem::path& folder);

// The same checks of the values alone, for a run that writes no result file
// and for the tube spectrum alone: nothing of the file system is looked at,
// and a run without photons is left to checkRunHasHistories.
void checkConditionValues(const RunParameters& parameters);

// Refuses a run of one energy bin or more whose histories would all be zero
// (it would tally nothing, and with no photon in the field no reader takes
// its files): with no plan, when the photons in the field (totalPhotons) are
// 0, which checkRunConditions refuses; with the plan of the run (planRun),
// when no bin has a whole history. A run of no energy bin (below 0.5 kV,
// the result's header alone) is not refused. Throws EngineError
// (InvalidConditions).
void checkRunHasHistories(const RunParameters& parameters, const RunSpectrum* planned = nullptr);

}  // namespace corvane
