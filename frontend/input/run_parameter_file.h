#pragma once
// Writing of the run-parameter file "B2F.dat" that the engine reads at start.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <array>

#include "record/conditions.h"

namespace tessaray {

inline const QString kRunParameterFileName = QStringLiteral("B2F.dat");

// The conditions of one run as the condition input window read them: the
// conditions with their enums and the name in UTF-8, and the seven reals as
// typed (tube potential to incident fluence), in double precision, from which
// the masks are written so that a typed 2.0005 is written 02.001.
struct TypedConditions {
    corvane::Conditions conditions;
    std::array<double, 7> realsAsTyped{};
};

// The eleven lines of the file, each ended by CR LF, numbers written with the
// masks "0000.0", "00.000" (x4), "0000.0", "0000000000.", "00" (x3)
// (corvane::formatConditionsFile).
QByteArray formatRunParameters(const TypedConditions& conditions);

// Replaces "B2F.dat" in `folder` as a whole (corvane::replaceFileWhole): the
// lines go to a temporary file that is renamed over the old one, so the
// engine never reads half a file.
// On failure returns false with a message naming the file and the reason.
bool saveRunParameterFile(const QDir& folder, const TypedConditions& conditions, QString* error);

// Deletes "B2F.dat" in `folder`; a missing file or any other failure is ignored.
void deleteRunParameterFile(const QDir& folder);

}  // namespace tessaray
