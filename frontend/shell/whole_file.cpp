/*
 * Writes a front-end file by handing its folder and name to corvane::replaceFileWhole, and turns
 * any exception into a false return with a reason.
 */
#include "shell/whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <string>

#include "record/atomic_file.h"
#include "record/engine_error.h"
#include "record/message_text.h"

namespace tessaray {

bool writeFileWhole(const QString& path, const QByteArray& bytes, QString* reason) {
    const QFileInfo info(path);
    // Both parts go through QFile::encodeName so the names reach the writer in the file system's
    // encoding.
    const std::string folder = QFile::encodeName(info.absolutePath()).toStdString();
    const std::string name = QFile::encodeName(info.fileName()).toStdString();
    try {
        corvane::replaceFileWhole(folder, name, bytes.toStdString());
        return true;
    } catch (const corvane::EngineError& error) {
        // "write error: <name>: <reason>": the caller names the file its own way.
        std::string text = error.message();
        const std::string prefix = "write error: " + corvane::safeText(name) + ": ";
        // The message is trimmed only when it starts with exactly this prefix; any other text is
        // kept whole.
        if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
        *reason = QString::fromStdString(text);
        return false;
    } catch (const std::exception& error) {
        *reason = QString::fromLocal8Bit(error.what());
        return false;
    }
}

}  // namespace tessaray
