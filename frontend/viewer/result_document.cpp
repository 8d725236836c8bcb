#include "viewer/result_document.h"

#include "shell/file_lookup.h"
#include "viewer/result_reader.h"

namespace tessaray {

namespace {

const QString kAnalysisTableName = QStringLiteral("Att_Coeff2023.dat");

}  // namespace

AnalysisCoefficients loadAnalysisCoefficients(const QDir& folder) {
    AnalysisCoefficients loaded;
    const QString path = findFileIgnoringCase(folder, kAnalysisTableName);
    if (path.isEmpty()) {
        loaded.error = kAnalysisTableName + QStringLiteral(": cannot open: no such file");
        return loaded;
    }
    try {
        loaded.table = analysis::readCoefficientTable(path.toStdString());
    } catch (const analysis::AnalysisError& error) {
        loaded.error = QString::fromStdString(error.what());
    }
    return loaded;
}

std::shared_ptr<const ResultDocument> readResultDocument(const QString& path, const Module1& state,
                                                         const AnalysisCoefficients& coefficients) {
    // The reader fills the tables of a working copy of the state; the
    // document keeps them.
    auto work = std::make_unique<Module1>(state);
    ResultReadOutcome outcome = readResultFile(path, *work);
    if (!outcome.ok) return nullptr;

    auto document = std::make_shared<ResultDocument>();
    document->path = path;
    document->headerLines = outcome.headerLines;
    document->factors = outcome.factors;
    ResultTables& t = document->tables;
    t.rowCount = work->ResultRowCount;
    t.energy = work->ResultEnergy;
    t.incident = work->ResultIncident;
    t.depth = work->DepthSpectra;
    t.largestTotal = work->LargestTotal;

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
