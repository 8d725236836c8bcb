#pragma once
// The irradiation conditions of one run, read from "B2F.dat", with the values
// the engine derives from them.

#include <cstdint>
#include <filesystem>
#include <string>

#include "model/energy_grid.h"
#include "record/conditions.h"

namespace corvane {

struct RunParameters : Conditions {
    // The codes echoed in the companion file: as the file gave them, or those
    // of the enums for conditions made in a program. Set by deriveRunValues;
    // nothing decides by them.
    std::int32_t formulaCode = 0;
    std::int32_t rectificationCode = 0;
    std::int32_t materialCode = 0;

    // Derived right after reading.
    float inherentFiltrationCm = 0;
    float aluminiumFilterCm = 0;
    float copperFilterCm = 0;
    float totalPhotons = 0;          // (fieldDiameter*0.5)^2 * pi * incidentFluence
    std::int32_t binCount = 0;       // whole part of 2 * tubePotential
};

// Reads "B2F.dat" (readConditions) and computes the derived values. Throws
// EngineError (open or read).
RunParameters readRunParameters(const std::filesystem::path& file);

// Computes the filter thicknesses in cm, totalPhotons, binCount and the
// echoed codes from the conditions.
void deriveRunValues(RunParameters& parameters);

}  // namespace corvane
