/*
 * Loads the coefficient table for the front-end. loadCoefficientTable finds the file in the folder
 * or, failing that, as an installed copy, and reads it once through readTable. It then copies two
 * columns into the shared Module1 state and, when asked, derives the analysis columns from that
 * same reading. loadAnalysisCoefficients does only the analysis part and searches only the folder.
 * Load failures become a two-line message and a false return, while analysis failures travel in
 * AnalysisCoefficients.error. State is written only after a successful read.
 */
#include "shell/coefficient_table.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

#include "record/bounded_file.h"
#include "record/coefficient_table.h"

#include "shell/file_lookup.h"

namespace tessaray {

namespace {

// Field positions are counted from 1; the row index used below is the position minus one.
constexpr int kAirField = 5;
constexpr int kTissueField = 6;

// The error box of a table that cannot be loaded: a Japanese first line, the
// file, place and reason on the second.
const char* const kTableMissing = QT_TRANSLATE_NOOP("tessaray::CoefficientTable", "係数ファイル %1 が見つかりません");
// Used for both kinds of read error below, which differ only in the detail line.
const char* const kTableUnreadable = QT_TRANSLATE_NOOP("tessaray::CoefficientTable", "係数ファイル %1 を正しく読み込めません");

// `error` is written without a null check, so callers must pass a QString. The return of false
// lets a caller write `return fail(...)`.
bool fail(QString* error, const QString& heading, const QString& detail) {
    *error = heading.arg(kCoefficientTableName) + u'\n' + detail;
    return false;
}

// The one reading: the viewer's rules, the file named as the user sees it.
corvane::CoefficientTable readTable(const QString& path) {
    // The first argument is the path in the file system's encoding, used for opening. The third is
    // the name used in messages.
    return corvane::readCoefficientTable(QFile::encodeName(path).toStdString(),
                                         corvane::CoefficientDialect::NumberStream,
                                         QDir::toNativeSeparators(path).toStdString());
}

// An AnalysisError becomes the error text and leaves `table` empty. Any other exception passes on
// to the caller.
AnalysisCoefficients analysisColumnsOf(const corvane::CoefficientTable& table, const QString& path) {
    AnalysisCoefficients columns;
    try {
        columns.table = analysis::coefficientColumns(table, path.toStdString());
    } catch (const analysis::AnalysisError& e) {
        columns.error = QString::fromStdString(e.what());
    }
    return columns;
}

}  // namespace

bool loadCoefficientTable(Module1& state, QString* error, const QDir& folder, AnalysisCoefficients* analysisColumns) {
    bool installed = false;
    const QString path = findDataFile(folder, kCoefficientTableName, &installed);
    // An empty path means either no file or several case variants with no exact match. Both cases
    // report "file not found" in the folder.
    if (path.isEmpty()) {
        return fail(error, QCoreApplication::translate("tessaray::CoefficientTable", kTableMissing),
                    QStringLiteral("%1: file not found in %2")
                        .arg(kCoefficientTableName, QDir::toNativeSeparators(folder.absolutePath())));
    }
    corvane::CoefficientTable table;
    try {
        // `table` is replaced only if the read returns, so a failed read leaves nothing
        // half-copied into `state`.
        table = readTable(path);
    } catch (const corvane::InputFileError& e) {
        return fail(error, QCoreApplication::translate("tessaray::CoefficientTable", kTableUnreadable),
                    QStringLiteral("%1: %2").arg(QString::fromStdString(e.file()), QString::fromStdString(e.problem())));
    } catch (const corvane::EngineError& e) {
        return fail(error, QCoreApplication::translate("tessaray::CoefficientTable", kTableUnreadable), QString::fromStdString(e.message()));
    }
    // The installed copy is announced only once it has been read without error.
    if (installed) {
        qInfo().noquote() << QCoreApplication::translate("tessaray::CoefficientTable", "Tessaray: %1 は作業フォルダにないため、インストール先の %2 を使用します")
                                 .arg(kCoefficientTableName, QDir::toNativeSeparators(path));
    }
    // An air coefficient of zero is stored as it stands: the table loads, and
    // every later result read fails on its division.
    for (int r = 1; r <= kBins; ++r) {
        // Rows 1..300 are copied and index 0 is left at zero. For example, row 1's 5th number,
        // value[1][4], becomes AirCoefficient[1].
        state.AirCoefficient[static_cast<std::size_t>(r)] = table.value[static_cast<std::size_t>(r)][kAirField - 1];
        state.TissueCoefficient[static_cast<std::size_t>(r)] = table.value[static_cast<std::size_t>(r)][kTissueField - 1];
    }
    // Written only when a pointer is given. A failure here is carried in its error and does not
    // change the true return.
    if (analysisColumns) *analysisColumns = analysisColumnsOf(table, path);
    return true;
}

AnalysisCoefficients loadAnalysisCoefficients(const QDir& folder) {
    const QString path = findFileIgnoringCase(folder, kCoefficientTableName);
    // Unlike loadCoefficientTable, this searches only `folder`, with no installed fallback.
    if (path.isEmpty()) return {std::nullopt, kCoefficientTableName + QStringLiteral(": cannot open: no such file")};
    try {
        return analysisColumnsOf(readTable(path), path);
    } catch (const corvane::InputFileError& e) {
        // The same "file: problem" form as the detail line of loadCoefficientTable's message.
        return {std::nullopt, QString::fromStdString(e.file() + ": " + e.problem())};
    } catch (const corvane::EngineError& e) {
        return {std::nullopt, QString::fromStdString(e.message())};
    }
}

}  // namespace tessaray
