#pragma once
// The front-end's one reading of the coefficient table, and the two sets of
// columns taken from it: the viewer's air and soft-tissue columns, kept in the
// shared state, and the analysis' weighting columns (aluminium, air, tissue,
// water) for the figures of the analysis window.

#include <QDir>
#include <QString>

#include <optional>

#include "analysis/beam_quality.h"
#include "shell/module1.h"

namespace tessaray {

// The name under which the front-end opens the coefficient table; the file on
// disk is spelt "Att_Coeff2023.dat" and is found whatever the letter case.
inline const QString kCoefficientTableName = QStringLiteral("Att_Coeff2023.dat");

// The coefficient columns the analysis weights with, as the front-end read
// them, or why they could not be had.
struct AnalysisCoefficients {
    std::optional<analysis::CoefficientColumns> table;
    QString error;
};

// Reads 300 rows of eight numbers from the coefficient table in `folder` (or,
// missing there, its installed copy, named in a line on standard error),
// counting numbers separated by blanks, tabs, commas and line ends alike
// (line boundaries are not checked; corvane::CoefficientDialect::NumberStream
// of record/coefficient_table.h, files of at most 4 MiB). The 5th number of row r goes to
// AirCoefficient[r], the 6th to TissueCoefficient[r]. On failure (file
// missing or unreadable, fewer than 2400 numbers, a field that is not a
// finite number) returns false with a message naming the file and the problem
// in `error`, and leaves `state` and `analysisColumns` unchanged. A zero air
// coefficient is loaded; the conversion factors of every result read then
// fail on it.
// With `analysisColumns`, the analysis' columns are taken from the same
// reading: a table whose air coefficient is not positive in some row leaves
// them empty, the error naming the file and the line.
bool loadCoefficientTable(Module1& state, QString* error, const QDir& folder = QDir::current(),
                          AnalysisCoefficients* analysisColumns = nullptr);

// The analysis' columns alone, read the same way from the table in `folder`
// (found whatever the letter case; no installed copy is looked for): empty
// with the reason ("Att_Coeff2023.dat: cannot open: no such file", or the
// file and the problem) when there is none or it cannot be read.
AnalysisCoefficients loadAnalysisCoefficients(const QDir& folder = QDir::current());

}  // namespace tessaray
