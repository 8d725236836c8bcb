#pragma once
// The table of a run's figures, as the analysis window shows it and as every
// file of figures writes it: one description of the columns (the figures of
// a spectrum), one of the rows (the incident spectrum and each depth, by the
// counting rule and, with a companion, by the true fluence), one number
// format for files and one CSV writer.
//
//   const ResultAnalysis a = analyseResult("run.csv", table);
//   for (const FigureRow& row : figureRows(a))
//       for (const FigureColumn& c : kFigureColumns)
//           use(row.figures->*c.figure);                // an Estimate
//   std::string csv = figureTableCsv(a);                 // CR LF
//   fileNumber(1.0 / 3)                                  // "0.3333333333333333"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "result_analysis.h"

namespace analysis {

// One column of the table: its key in files ("ratio_of_sums"; its standard
// uncertainty is "u_" + key), its caption on screen (UTF-8, three lines:
// Japanese, then English), and the figure of a spectrum it shows.
struct FigureColumn {
    const char* key;
    const char* caption;
    Estimate SpectrumFigures::*figure;
};

inline constexpr std::array<FigureColumn, 6> kFigureColumns{{
    {"ratio_of_sums", "換算係数\n(比の和)\nratio of sums", &SpectrumFigures::ratioOfSums},
    {"mean_of_ratios", "換算係数\n(比の平均)\nmean of ratios", &SpectrumFigures::meanOfRatios},
    {"air_kerma_relative", "空気カーマ\n(入射に対する比)\nK / K incident", &SpectrumFigures::airKermaRelative},
    {"scatter_to_primary_kerma", "散乱/一次\nカーマ比\nS/P", &SpectrumFigures::scatterToPrimaryKerma},
    {"total_to_primary_kerma", "(一次+散乱)/一次\nカーマ比\n(P+S)/P", &SpectrumFigures::totalToPrimaryKerma},
    {"mean_energy_keV", "平均エネルギー\n(フルエンス)\nkeV", &SpectrumFigures::meanEnergyKeV},
}};

// The column of a key; throws AnalysisError for a key that names none.
const FigureColumn& figureColumn(std::string_view key);

// The estimate of the fluence spectrum a row of figures is formed from: the
// counting rule's counts, or the true fluence (track length).
enum class FluenceEstimate { Counts, TrueFluence };

// "counts" or "true_fluence" in files; "計数 counts" or "真のフルエンス true" on screen.
const char* estimatorKey(FluenceEstimate estimator);
const char* estimatorCaption(FluenceEstimate estimator);

// One row: spectrum 0 the incident spectrum, 1..6 the spheres at 0, 2, 5,
// 10, 15 and 20 cm; the figures it shows live in the analysis it was taken from.
struct FigureRow {
    int spectrum = 0;
    FluenceEstimate estimator = FluenceEstimate::Counts;
    const SpectrumFigures* figures = nullptr;

    bool incident() const { return spectrum == 0; }
    int depthCm() const { return incident() ? 0 : kDepthsCm[static_cast<std::size_t>(spectrum - 1)]; }
    // "入射 Incident" or "5 cm", then two blanks and the estimator's caption.
    std::string caption() const;
};

// The seven rows by the counts, then, with a companion, the seven by the true
// fluence. The rows point into `a`, which must outlive them.
std::vector<FigureRow> figureRows(const ResultAnalysis& a);

// A figure as files write it: the shortest text that reads back as the same
// double; empty for a figure that cannot be formed (NaN or infinite).
std::string fileNumber(double value);

// A text as one CSV field: as it is, or in double quotes (a quote doubled)
// when it holds a comma, a quote or a line end.
std::string csvField(const std::string& text);

// The table as CSV, CR LF: a header line, then one line per row —
// spectrum ("incident" or "depth"), depth_cm (empty for the incident),
// estimator, the uncertainty method ("batches_1sd" or "poisson_1sd"), each
// column's value and uncertainty, and on the incident rows the beam quality
// of the incident spectrum (hvl1_mm_al, hvl2_mm_al, homogeneity,
// effective_energy_keV; empty on the depth rows).
std::string figureTableCsv(const ResultAnalysis& a);

}  // namespace analysis
