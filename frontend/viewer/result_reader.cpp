#include "viewer/result_reader.h"

#include <QFile>

#include <filesystem>
#include <memory>
#include <string>

#include "record/bounded_file.h"
#include "record/result_file.h"

namespace tessaray {

namespace {

std::filesystem::path localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

ResultReadOutcome readResultFile(const QString& path, Module1& state) {
    static_assert(kResultFileLimit == 4 * 1024 * 1024);
    ResultReadOutcome outcome;
    corvane::ResultFile file;
    try {
        file = corvane::readResultFile(localPath(path), corvane::ResultDialect::Tolerant);
    } catch (const corvane::EngineError&) {
        return outcome;
    }

    // The tables are built in a copy and take effect only when the whole
    // read, factors included, has succeeded.
    const auto copy = std::make_unique<Module1>(state);
    Module1& next = *copy;
    next.ResultRowCount = file.binCount;
    next.ResultEnergy = file.energy;
    next.ResultIncident = file.incident;
    next.LargestTotal = 0.0;
    for (int depth = 1; depth <= kDepths; ++depth) {
        next.DepthSpectra[depth][0].fill(0.0);
        for (int component = 1; component <= 3; ++component) {
            next.DepthSpectra[depth][component] = file.depth[depth - 1][component - 1];
        }
    }
    next.DepthSpectra[0] = {};
    for (int row = 1; row <= file.binCount; ++row) {
        for (int depth = 1; depth <= kDepths; ++depth) {
            if (next.DepthSpectra[depth][3][row] > next.LargestTotal) next.LargestTotal = next.DepthSpectra[depth][3][row];
        }
    }

    const std::optional<ConversionFactors> factors = computeConversionFactors(next);
    if (!factors) return outcome;

    state.ResultRowCount = next.ResultRowCount;
    state.ResultEnergy = next.ResultEnergy;
    state.ResultIncident = next.ResultIncident;
    state.DepthSpectra = next.DepthSpectra;
    state.LargestTotal = next.LargestTotal;
    state.ConversionFactor = factors->MeanOfRatios;
    outcome.ok = true;
    for (const std::string& line : file.headerLines) outcome.headerLines << QString::fromStdString(line);
    outcome.factors = *factors;
    outcome.file = std::move(file);
    return outcome;
}

QStringList readLeadingLines(const QString& path, int count) {
    QStringList lines;
    std::string text;
    try {
        text = corvane::readBoundedFile(localPath(path), kResultFileLimit);
    } catch (const corvane::EngineError&) {
        return lines;
    }
    // The same line splitting as the reader's, so that the preview shows the
    // lines the reader takes as the header.
    for (const std::string_view line : corvane::splitLines(text)) {
        if (lines.size() >= count) break;
        lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }
    return lines;
}

}  // namespace tessaray
