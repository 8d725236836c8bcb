#include "files/run_parameters.h"

#include "model/arithmetic.h"

namespace corvane {

void deriveRunValues(RunParameters& p) {
    p.inherentFiltrationCm = storeFloat(asDouble(p.inherentFiltration) * 0.1f);
    p.aluminiumFilterCm = storeFloat(asDouble(p.aluminiumFilter) * 0.1f);
    p.copperFilterCm = storeFloat(asDouble(p.copperFilter) * 0.1f);
    const double halfDiameter = asDouble(p.fieldDiameter) * 0.5f;
    p.totalPhotons = storeFloat(halfDiameter * halfDiameter * kPi * p.incidentFluence);
    // Truncation toward zero; a value outside the integer range (refused later
    // as outside the data model) is held at the range's end.
    const double twice = 2.0 * p.tubePotential;
    if (twice >= 2147483647.0) p.binCount = 2147483647;
    else if (twice <= -2147483648.0) p.binCount = -2147483647 - 1;
    else p.binCount = truncateToInt(twice);
}

RunParameters readRunParameters(const std::filesystem::path& file) {
    RunParameters p;
    static_cast<Conditions&>(p) = readConditions(file);
    deriveRunValues(p);
    return p;
}

}  // namespace corvane
