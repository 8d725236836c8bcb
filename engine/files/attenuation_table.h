#pragma once
// The engine's columns of the coefficient table "Att_Coeff2023.dat" by
// energy bin k = 1..300 (0.5 k keV), index 0 unused: the linear attenuation
// coefficients (1/cm) of tungsten, aluminium and copper for the tube
// spectrum, and the mass energy-absorption coefficients (cm2/g) of air, soft
// tissue and liquid water for the kerma the spheres and the entrance disc
// score.

#include <array>
#include <filesystem>

#include "model/energy_grid.h"
#include "record/coefficient_table.h"

namespace corvane {

struct AttenuationTable {
    std::array<float, kBins + 1> muTarget{};
    std::array<float, kBins + 1> muAluminium{};
    std::array<float, kBins + 1> muCopper{};
    std::array<float, kBins + 1> muEnAir{};     // column 5
    std::array<float, kBins + 1> muEnTissue{};  // column 6
    std::array<float, kBins + 1> muEnWater{};   // column 7
};

// Columns 2 to 7 of a table read by the engine's rules, in single precision.
AttenuationTable attenuationColumns(const CoefficientTable& table);

// Reads the 300 rows by fixed columns (CoefficientDialect::FixedColumns).
// Throws EngineError (open, read or data).
AttenuationTable readAttenuationTable(const std::filesystem::path& file);

}  // namespace corvane
