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

// Computes the filter thicknesses in cm, totalPhotons and binCount from the
// conditions.
void deriveRunValues(RunParameters& parameters);

}  // namespace corvane
