#pragma once
// The engine's three columns of the coefficient table "Att_Coeff2023.dat":
// linear attenuation coefficients (1/cm) of tungsten, aluminium and copper by
// energy bin k = 1..300 (0.5 k keV). Index 0 is unused.

#include <array>
#include <filesystem>

#include "model/energy_grid.h"
#include "record/coefficient_table.h"

namespace corvane {

struct AttenuationTable {
    std::array<float, kBins + 1> muTarget{};
    std::array<float, kBins + 1> muAluminium{};
    std::array<float, kBins + 1> muCopper{};
};

// Columns 2, 3 and 4 of a table read by the engine's rules, in single
// precision.
AttenuationTable attenuationColumns(const CoefficientTable& table);

// Reads the 300 rows by fixed columns (CoefficientDialect::FixedColumns).
// Throws EngineError (open, read or data).
AttenuationTable readAttenuationTable(const std::filesystem::path& file);

}  // namespace corvane
