/*
 * Turns one run's result file into the figures a sweep reports. It reads the coefficient table
 * from the first data file beside the result and analyses the result with it. It then collects the
 * beam's half-value layers and mean energy, the counts factors per spectrum, the beam quality, the
 * dosimetry and any surface ratio.
 */
#include "figures.h"

#include "analysis/figure_table.h"
#include "analysis/result_analysis.h"
#include "rows.h"

namespace sweep {

RunFigures figuresOfRun(const std::filesystem::path& resultFile) {
    const analysis::CoefficientColumns table =
        analysis::readCoefficientTable(resultFile.parent_path() / kDataFiles[0]);
    const analysis::ResultAnalysis a = analysis::analyseResult(resultFile, table);
    RunFigures f;
    f.hvl1 = a.incidentBeam.hvl1MmAl;
    f.hvl2 = a.incidentBeam.hvl2MmAl;
    f.meanEnergy = a.incidentBeam.meanEnergyKeV;
    // The factors are the ratio-of-sums cells of the figure table's rows by the counts.
    const analysis::FigureColumn& factor = analysis::figureColumn("ratio_of_sums");
    for (const analysis::FigureRow& row : analysis::figureRows(a)) {
        if (row.estimator != analysis::FluenceEstimate::Counts) continue;
        // factor.figure is a pointer to a member of the row's figures, so this picks the
        // ratio-of-sums estimate; the spectrum's enum value indexes both factor and uFactor.
        const analysis::Estimate& e = row.figures->*factor.figure;
        f.factor[static_cast<std::size_t>(row.spectrum)] = e.value;
        f.uFactor[static_cast<std::size_t>(row.spectrum)] = e.uncertainty;
    }
    f.beam = a.incidentQuality;
    f.dose = a.dosimetry;
    if (const auto surface = a.surfaceRatio()) {
        f.surfaceRatio = surface->value;
        f.uSurfaceRatio = surface->uncertainty;
    }
    return f;
}

}  // namespace sweep
