/*
 * Builds the viewer's document from a single reading of a result file. readResultFile gives the
 * header, the factors and the parsed file; makeResultTables copies the file into 1-based tables;
 * the same parsed file goes to the analysis. A refused file gives null. A missing coefficient
 * table or a failed analysis still gives a document, with no analysis and analysisError set.
 */
#include "viewer/result_document.h"

#include <algorithm>

#include "viewer/result_reader.h"

namespace tessaray {

ResultTables makeResultTables(const corvane::ResultFile& file) {
    ResultTables t;
    t.rowCount = file.binCount;
    t.energy = file.energy;
    t.incident = file.incident;
    for (int depth = 1; depth <= kDepths; ++depth) {
        for (int component = 1; component <= 3; ++component) {
            // The file's arrays are 0-based; the tables shift depth and component by one, so index
            // 0 stays zero.
            t.depth[depth][component] = file.depth[depth - 1][component - 1];
        }
    }
    for (int row = 1; row <= file.binCount; ++row) {
        // Only component 3, the total, counts. Since the search starts from 0, totals that are all
        // negative leave largestTotal at 0.
        for (int depth = 1; depth <= kDepths; ++depth) t.largestTotal = std::max(t.largestTotal, t.depth[depth][3][row]);
    }
    return t;
}

std::shared_ptr<const ResultDocument> readResultDocument(const QString& path, const Module1& state,
                                                         const AnalysisCoefficients& coefficients) {
    const ResultReadOutcome outcome = readResultFile(path, state);
    if (!outcome.ok) return nullptr;

    auto document = std::make_shared<ResultDocument>();
    document->path = path;
    document->headerLines = outcome.headerLines;
    document->factors = outcome.factors;
    document->tables = makeResultTables(outcome.file);

    // Without a table, the coefficients' own error message is kept.
    if (!coefficients.table) {
        document->analysisError = coefficients.error;
        return document;
    }
    try {
        // The same reading of the file: the analysis takes what the viewer read.
        document->analysis = analysis::analyseResultFile(outcome.file, *coefficients.table);
    } catch (const analysis::AnalysisError& error) {
        document->analysisError = QString::fromStdString(error.what());
    }
    return document;
}

}  // namespace tessaray
