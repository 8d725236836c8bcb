#include "input/run_completion.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

#include "shell/file_lookup.h"

namespace tessaray {

FileState fileStateOf(const QString& path) {
    FileState state;
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) return state;
    state.exists = true;
    state.device = static_cast<quint64>(info.st_dev);
    state.inode = static_cast<quint64>(info.st_ino);
    state.size = static_cast<qint64>(info.st_size);
    state.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return state;
}

bool processRunning(qint64 pid) {
    if (pid <= 0) return false;
    // The detached terminal is not our child: once it ends its parent (init
    // or a subreaper) reaps it, or leaves it a zombie, which has ended too.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (QFileInfo::exists(QStringLiteral("/proc/self/stat"))) {
        if (!stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0 || close + 2 >= text.size()) return false;
        const char state = text[close + 2];
        return state != 'Z' && state != 'X';
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

RunCompletion::RunCompletion(QObject* parent) : QObject(parent) {
    timer_.setInterval(250);
    connect(&timer_, &QTimer::timeout, this, &RunCompletion::poll);
}

void RunCompletion::expect(const QDir& folder, const QString& resultName) {
    stop();
    folder_ = folder;
    resultName_ = resultName;
    before_ = fileStateOf(findFileIgnoringCase(folder_, resultName_));
}

void RunCompletion::watch(qint64 pid) {
    pid_ = pid;
    processEnded_ = false;
    timer_.start();
}

void RunCompletion::stop() {
    timer_.stop();
    pid_ = 0;
}

QString RunCompletion::freshResult() const {
    // The engine writes the result whole under its final name (a temporary
    // file renamed over it), so a file of that name is complete.
    const QString path = findFileIgnoringCase(folder_, resultName_);
    if (path.isEmpty()) return QString();
    const FileState now = fileStateOf(path);
    if (!now.exists || now == before_) return QString();
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return QString();
    return path;
}

void RunCompletion::poll() {
    if (!processEnded_) processEnded_ = !processRunning(pid_);
    if (!processEnded_) return;
    const QString path = freshResult();
    if (path.isEmpty()) return;
    stop();
    emit finished(path);
}

}  // namespace tessaray
