#include "input/run_parameter_file.h"

#include <QCoreApplication>
#include <QFile>

#include "shell/whole_file.h"

namespace tessaray {

namespace {
// The error box when "B2F.dat" cannot be written: Japanese first, then the
// file and the reason.
const char* const kCannotWrite = QT_TRANSLATE_NOOP("tessaray::RunParameterFile", "条件ファイル B2F.dat を書き込めません");
}  // namespace

QByteArray formatRunParameters(const TypedConditions& c) {
    return QByteArray::fromStdString(corvane::formatConditionsFile(c.conditions, c.realsAsTyped));
}

bool saveRunParameterFile(const QDir& folder, const TypedConditions& conditions, QString* error) {
    const QString path = folder.filePath(kRunParameterFileName);
    // The engine of an earlier launch may be reading the old file: it keeps
    // its open copy, the new one takes its name.
    QString reason;
    if (!writeFileWhole(path, formatRunParameters(conditions), &reason)) {
        *error = QCoreApplication::translate("tessaray::RunParameterFile", kCannotWrite) + u'\n' +
                 QStringLiteral("%1: cannot create the file: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    return true;
}

void deleteRunParameterFile(const QDir& folder) {
    QFile::remove(folder.filePath(kRunParameterFileName));
}

}  // namespace tessaray
