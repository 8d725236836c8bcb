/*
 * Reads and writes one user-scoped native settings value: rememberedFolder returns the stored path
 * only while it still names an existing directory, and rememberFolder writes only when the stored
 * value differs.
 */
#include "viewer/last_folder.h"

#include <QFileInfo>
#include <QSettings>

namespace tessaray {

namespace {

const QString kKey = QStringLiteral("viewer/lastFolder");
const QString kName = QStringLiteral("Tessaray");

}  // namespace

QString rememberedFolder() {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kName, kName);
    const QString folder = settings.value(kKey).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void rememberFolder(const QString& folder) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kName, kName);
    if (settings.value(kKey).toString() != folder) settings.setValue(kKey, folder);
}

}  // namespace tessaray
