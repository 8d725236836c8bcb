#pragma once
// Watching a run of the engine started in a terminal until its result is
// there. The run is complete when the terminal process started has ended and
// the result file is present, a regular file that can be read, and not the
// file that lay there before the start (another file, size or modification
// time): a run that failed leaves an old result of that name as it was and
// is not reported. A terminal that hands its window to a server and ends at
// once (gnome-terminal) ends before the run does; the watch then goes on
// until a fresh result appears, or until it is stopped.
//
//   RunCompletion completion;
//   completion.expect(QDir::current(), "run.csv");   // before the start
//   startEngine(&error, &pid);
//   completion.watch(pid);
//   connect(&completion, &RunCompletion::finished, ...);   // "…/run.csv"

#include <QDir>
#include <QObject>
#include <QString>
#include <QTimer>

namespace tessaray {

// What identifies the file of a name at one moment.
struct FileState {
    bool exists = false;
    quint64 device = 0, inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileState&) const = default;
};

// The state of `path` now (exists false when it does not).
FileState fileStateOf(const QString& path);

// Whether the process `pid` still runs (a zombie has ended).
bool processRunning(qint64 pid);

class RunCompletion : public QObject {
    Q_OBJECT
public:
    explicit RunCompletion(QObject* parent = nullptr);

    // Notes the result file `resultName` of `folder` (matched without regard
    // to letter case) as it is now, before the run starts.
    void expect(const QDir& folder, const QString& resultName);
    // Watches the terminal process `pid` started for the run expected.
    void watch(qint64 pid);
    void stop();
    bool watching() const { return timer_.isActive(); }
    // How often the process and the file are looked at.
    void setInterval(int milliseconds) { timer_.setInterval(milliseconds); }

signals:
    // The run is complete; `resultPath` is the result file's path as written.
    void finished(const QString& resultPath);

private:
    void poll();
    QString freshResult() const;

    QDir folder_;
    QString resultName_;
    FileState before_;
    qint64 pid_ = 0;
    bool processEnded_ = false;
    QTimer timer_;
};

}  // namespace tessaray
