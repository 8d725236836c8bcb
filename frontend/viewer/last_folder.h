#pragma once
// The folder the result viewer showed last, kept from one start of Tessaray
// to the next in the user's settings (QSettings, organisation and application
// "Tessaray", key "viewer/lastFolder"). Tests keep it away from the user's
// real settings with QStandardPaths::setTestModeEnabled(true).

#include <QString>

namespace tessaray {

// The folder remembered, empty when none is or it is no longer a folder.
QString rememberedFolder();
void rememberFolder(const QString& folder);

}  // namespace tessaray
