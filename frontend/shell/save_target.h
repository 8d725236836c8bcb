#pragma once
// Asking before a save replaces a file. Every save dialog of Tessaray asks
// here, in the interface's language, before an existing file is replaced (Qt's
// own question is switched off with QFileDialog::DontConfirmOverwrite). A file the
// engine wrote or reads (a result file, its companion, "B2F.dat", a data file)
// is replaced only after a second question that names it and says what it is.

#include <QDir>
#include <QString>

class QWidget;

namespace tessaray {

class MessageSink;

// What the engine made of the existing file `path` ("計算結果ファイル ..."),
// empty when it is none of its files or does not exist. The name is matched
// without regard to letter case, as every file name of the system.
QString engineFileDescription(const QString& path);

// True when `path` may be written: it does not exist, or the user agreed to
// replace it (and, for a file of the engine, agreed again to the question
// that names it). No answers false.
bool confirmReplacing(QWidget* parent, MessageSink& messages, const QString& path);

// The name a save dialog proposes: `<result>_<tag>.<extension>` beside the
// result file read (or "<tag>.<extension>" in `fallbackFolder` when none was
// read); never the name of a result or its companion.
QString proposedSaveName(const QString& resultPath, const QString& tag, const QString& extension,
                         const QDir& fallbackFolder);

}  // namespace tessaray
