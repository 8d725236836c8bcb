#pragma once
// The result file the viewer has read: made once when the viewer reads a
// file, then shared and never changed. The viewer's plot, cursor read-out and
// conversion factors and the analysis window all take what they show from it;
// none of them reads the file again.
//
//   AnalysisCoefficients coefficients;   // at start, from the one reading of the table:
//   loadCoefficientTable(state, &error, QDir::current(), &coefficients);
//   auto doc = readResultDocument(path, state, coefficients);  // null: the viewer refuses the file
//   doc->tables.depth[3][2][40]     // scatter at 5 cm, bin 40 (20 keV)
//   doc->factors.RatioOfSums[0]     // the incident spectrum's factor, ratio of sums
//   doc->analysis->counted[3]       // the figures at 5 cm with their uncertainties

#include <QDir>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

#include "analysis/result_analysis.h"
#include "record/result_file.h"
#include "shell/coefficient_table.h"
#include "shell/module1.h"
#include "viewer/conversion_factors.h"

namespace tessaray {

// The viewer's tables of one result file, by bin 1..300 (index 0 unused;
// bins beyond the last row are zero).
struct ResultTables {
    int rowCount = 0;
    std::array<double, kBins + 1> energy{};
    std::array<double, kBins + 1> incident{};
    // depth[1..6][component 1..3][bin]: 1 primary, 2 scatter, 3 total, at 0, 2, 5, 10, 15, 20 cm.
    std::array<std::array<std::array<double, kBins + 1>, 4>, kDepths + 1> depth{};
    double largestTotal = 0;  // the largest total of any depth
};

// The tables of a result file as read: row r in bin r, the file's own total
// columns, and the largest of them over every depth and row.
ResultTables makeResultTables(const corvane::ResultFile& file);

struct ResultDocument {
    QString path;
    QStringList headerLines;    // lines 1..11
    ResultTables tables;
    SpectraConversionFactors factors;  // ratio of sums and mean of ratios
    // The figures with their uncertainties, with the companion when one lies
    // beside the file; empty when they cannot be formed, `analysisError` says why.
    std::optional<analysis::ResultAnalysis> analysis;
    QString analysisError;

    const analysis::Companion* companion() const {
        return analysis && analysis->companion ? &*analysis->companion : nullptr;
    }
};

// Reads a result file as the viewer reads it, then analyses that reading (not
// the file again) with the coefficient table given (the companion beside it
// included). Null when the
// viewer refuses the file; an analysis that fails leaves the document
// without one, not unread. The coefficient columns of `state` weight the
// conversion factors; nothing of `state` is changed.
std::shared_ptr<const ResultDocument> readResultDocument(const QString& path, const Module1& state,
                                                         const AnalysisCoefficients& coefficients);

}  // namespace tessaray
