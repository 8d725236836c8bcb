/*
 * Reads result files for the viewer through the engine's reader. readResultFile parses by the
 * tolerant rules and computes the conversion factors; its outcome is ok only when both succeed.
 * readLeadingLines reads the same size-limited bytes and splits them as the reader does, for the
 * preview.
 */
#include "viewer/result_reader.h"

#include <QFile>

#include <filesystem>
#include <string>

#include "record/bounded_file.h"
#include "record/result_file.h"

namespace tessaray {

namespace {

// QFile::encodeName gives the path's bytes in the local file-system encoding, as std::filesystem
// expects.
std::filesystem::path localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

ResultReadOutcome readResultFile(const QString& path, const Module1& coefficients) {
    static_assert(kResultFileLimit == 4 * 1024 * 1024);
    ResultReadOutcome outcome;
    corvane::ResultFile file;
    try {
        file = corvane::readResultFile(localPath(path), corvane::ResultDialect::Tolerant);
    } catch (const corvane::EngineError&) {
        return outcome;
    }
    const std::optional<SpectraConversionFactors> factors = computeConversionFactors(file, coefficients);
    // Factors that cannot be formed fail the whole read, so the outcome keeps nothing.
    if (!factors) return outcome;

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
        // A count of 0 or less gives no lines. Each line is decoded as UTF-8.
        if (lines.size() >= count) break;
        lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }
    return lines;
}

}  // namespace tessaray
