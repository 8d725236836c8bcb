/*
 * Finds files by name without regard to letter case. findDataFile tries findFileIgnoringCase in
 * the folder first, then falls back to corvane::locateDataFile for an installed copy.
 */
#include "shell/file_lookup.h"

#include <QFile>
#include <QFileInfo>

#include "record/engine_error.h"

namespace tessaray {

QString findFileIgnoringCase(const QDir& folder, const QString& name) {
    const QFileInfo exact(folder.filePath(name));
    // An exact name wins even when other case variants sit beside it.
    if (exact.exists() && !exact.isDir()) return exact.filePath();
    QString found;
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) != 0) continue;
        // For example, with "a.DAT" and "A.dat" but no exact "a.dat", the second match returns
        // empty.
        if (!found.isEmpty()) return QString();  // ambiguous
        found = folder.filePath(entry);
    }
    return found;
}

QString findDataFile(const QDir& folder, const QString& name, bool* installed,
                     const std::filesystem::path& installedFolder) {
    // Reset first, so that every empty return leaves it false.
    if (installed) *installed = false;
    const QString here = findFileIgnoringCase(folder, name);
    if (!here.isEmpty()) return here;
    corvane::DataFileLocation located;
    try {
        located = corvane::locateDataFile(QFile::encodeName(folder.path()).toStdString(), name.toStdString(),
                                          installedFolder);
    } catch (const corvane::EngineError&) {
        return QString();  // ambiguous in the working folder
    }
    // Any origin other than the installed folder yields empty.
    if (located.origin != corvane::DataFileOrigin::InstalledFolder) return QString();
    if (installed) *installed = true;
    return QFile::decodeName(located.path.string().c_str());
}

}  // namespace tessaray
