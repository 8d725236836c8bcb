#pragma once
// File names of the system are matched without regard to letter case, as on
// the platform the programs were first written for: "Att_coeff2023.dat" and
// "Att_Coeff2023.dat" name one file.

#include <QDir>
#include <QString>
#include <filesystem>

#include "record/data_files.h"

namespace tessaray {

// The path of the file `name` in `folder`: the exact name when such a file
// exists, otherwise the single file whose name equals it ignoring case.
// Empty when there is none, or when several files match and none exactly.
QString findFileIgnoringCase(const QDir& folder, const QString& name);

// A data file of the system ("Att_Coeff2023.dat", "water.dat",
// "ICRUSoft.dat"): the one findFileIgnoringCase finds in `folder`, else the
// installed copy (record/data_files.h; `installed` then set). Empty when
// neither is there or the name is ambiguous in `folder`.
QString findDataFile(const QDir& folder, const QString& name, bool* installed = nullptr,
                     const std::filesystem::path& installedFolder = corvane::installedDataFolder());

}  // namespace tessaray
