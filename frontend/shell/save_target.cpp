/*
 * Decides whether a save may replace an existing file, and says what an existing file means to the
 * engine. engineFileDescription first resolves the path to the file actually on disk, whatever its
 * letter case, then classifies it by fixed engine data names, by a .json or .csv sibling, or by a
 * result-file header. confirmReplacing asks once for any existing file and asks a second time only
 * when engineFileDescription gives a non-empty description. proposedSaveName builds the default
 * dialog name beside the result read.
 */
#include "shell/save_target.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "shell/file_lookup.h"
#include "shell/message_sink.h"

namespace tessaray {

namespace {

// The first lines of a result file as the engine writes it: the
// rectification, then the tube potential.
bool looksLikeResultFile(const QString& path) {
    // At most 512 bytes are read, enough for the two header lines; a file that cannot be opened
    // counts as no result file.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray head = file.read(512);
    // CRLF must be joined before lone CR is turned into LF; in the other order each CRLF becomes
    // two line ends and lines[1] would be empty.
    head.replace("\r\n", "\n");
    head.replace('\r', '\n');
    const QList<QByteArray> lines = head.split('\n');
    // The first line is compared lower-cased and need only end with the word; the second must
    // start with "Tube potential" in exactly that case.
    return lines.size() >= 2 && lines[0].trimmed().toLower().endsWith("rectification") &&
           lines[1].trimmed().startsWith("Tube potential");
}

QString sibling(const QFileInfo& info, const char* extension) {
    return findFileIgnoringCase(info.dir(), info.completeBaseName() + QLatin1String(extension));
}

}  // namespace

QString engineFileDescription(const QString& path) {
    const QFileInfo given(path);
    const QString existing = findFileIgnoringCase(given.dir(), given.fileName());
    if (existing.isEmpty()) return QString();
    const QFileInfo info(existing);
    const QString name = info.fileName();
    // The first name that matches decides: B2F.dat is described as the conditions file, the other
    // three as data files.
    for (const char* engineName : {"B2F.dat", "Att_Coeff2023.dat", "water.dat", "ICRUSoft.dat"}) {
        if (name.compare(QLatin1String(engineName), Qt::CaseInsensitive) != 0) continue;
        return name.compare(QLatin1String("B2F.dat"), Qt::CaseInsensitive) == 0
                   ? QCoreApplication::translate("tessaray::SaveTarget", "計算条件ファイル")
                   : QCoreApplication::translate("tessaray::SaveTarget", "データファイル");
    }
    const QString suffix = info.suffix().toLower();
    // A .csv with a .json companion is described as a result whatever its header; without one,
    // only the header decides, as for lone.csv.
    if (suffix == QLatin1String("csv")) {
        const QString companion = sibling(info, ".json");
        if (!companion.isEmpty()) {
            return QCoreApplication::translate("tessaray::SaveTarget", "計算結果ファイル（付随ファイル %1 があります）").arg(QFileInfo(companion).fileName());
        }
        if (looksLikeResultFile(existing)) return QCoreApplication::translate("tessaray::SaveTarget", "計算結果ファイル");
    } else if (suffix == QLatin1String("json")) {
        // A .json alone is no engine file; only a .csv of the same base name makes it a companion.
        const QString result = sibling(info, ".csv");
        if (!result.isEmpty()) {
            return QCoreApplication::translate("tessaray::SaveTarget", "計算結果 %1 の付随ファイル").arg(QFileInfo(result).fileName());
        }
    }
    return QString();
}

bool confirmReplacing(QWidget* parent, MessageSink& messages, const QString& path) {
    const QFileInfo given(path);
    const QString existing = findFileIgnoringCase(given.dir(), given.fileName());
    if (existing.isEmpty()) return true;
    const QString name = QFileInfo(existing).fileName();
    if (!messages.ask(parent, QCoreApplication::translate("tessaray::SaveTarget", "%1 は既にあります。置き換えますか？\n%2 already exists. Replace it?")
                                  .arg(name, QDir::toNativeSeparators(existing)))) {
        return false;
    }
    // The existing path is passed rather than the typed one, so a name typed in another case is
    // still described.
    const QString engineFile = engineFileDescription(existing);
    if (engineFile.isEmpty()) return true;
    return messages.ask(parent,
                        QCoreApplication::translate("tessaray::SaveTarget", "%1 は Corvane の%2です。\n置き換えると元に戻せません。本当に %1 を置き換えますか？\n"
                                       "%1 was written or is read by the engine. Really replace %1?")
                            .arg(name, engineFile));
}

QString proposedSaveName(const QString& resultPath, const QString& tag, const QString& extension,
                         const QDir& fallbackFolder) {
    // With resultPath "/d/tiny.csv", tag "analysis" and extension "csv" this gives
    // "/d/tiny_analysis.csv"; completeBaseName keeps all before the last dot, so "a.b.csv" gives
    // "a.b_analysis.csv".
    if (resultPath.isEmpty()) return fallbackFolder.filePath(tag + QLatin1Char('.') + extension);
    const QFileInfo result(resultPath);
    return result.dir().filePath(result.completeBaseName() + QLatin1Char('_') + tag + QLatin1Char('.') + extension);
}

}  // namespace tessaray
