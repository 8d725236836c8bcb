/*
 * Copies the engine's six columns out of a coefficient table into single-precision arrays indexed
 * by the same bin, rows 1..kBins.
 */
#include "files/attenuation_table.h"

#include <string>

namespace corvane {

AttenuationTable attenuationColumns(const CoefficientTable& table) {
    // The copy takes one table row per energy bin, so the two counts must match; if either
    // changes, the build stops here.
    static_assert(kBins == kCoefficientRows);
    AttenuationTable columns;
    for (int row = 1; row <= kBins; ++row) {
        // Index c of `single` is the table's column c + 1, as the header's column numbers give.
        columns.muTarget[row] = table.single[row][1];
        columns.muAluminium[row] = table.single[row][2];
        columns.muCopper[row] = table.single[row][3];
        columns.muEnAir[row] = table.single[row][4];
        columns.muEnTissue[row] = table.single[row][5];
        columns.muEnWater[row] = table.single[row][6];
    }
    return columns;
}

AttenuationTable readAttenuationTable(const std::filesystem::path& file) {
    return attenuationColumns(readCoefficientTable(file, CoefficientDialect::FixedColumns, file.filename().string()));
}

}  // namespace corvane
