#pragma once
// The front-end's files written whole, through the run record's one writer
// (corvane::replaceFileWhole, record/atomic_file.h): a temporary file beside
// the target, flushed to disk and renamed over it, so that a failed or
// interrupted write leaves the old file as it was. A replaced regular file
// keeps its permission bits, a device node, FIFO or socket of that name is
// refused, and Ctrl+C, a kill or a closed terminal during the write remove the
// temporary file. The name is matched in its folder without regard to letter
// case, as every file name of the system.

#include <QByteArray>
#include <QString>

namespace tessaray {

// Writes `bytes` as the file `path`. On failure returns false with `reason`
// set to why (the record's reason, without the file name the caller shows).
bool writeFileWhole(const QString& path, const QByteArray& bytes, QString* reason);

}  // namespace tessaray
