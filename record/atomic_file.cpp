#include "record/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>

#include "record/engine_error.h"
#include "record/file_names.h"
#include "record/message_text.h"
#include "record/text_file.h"

namespace corvane {
namespace {

// Writes the whole text to a file descriptor, retrying short writes.
bool writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr const char* kTemporaryPrefix = ".corvane-result-";
constexpr const char* kTemporaryPattern = ".corvane-result-XXXXXX";

std::atomic<WriteStepHook> g_stepHook{nullptr};

void reachStep(int step) {
    if (const WriteStepHook hook = g_stepHook.load(std::memory_order_acquire)) hook(step);
}

// The temporary files being written, for a signal taken by another thread of
// the process (one that does not hold the signals back, as the helper threads
// of a run or of a window system do): they are removed before the signal ends
// the process. A fixed table, so that the handler reads it without locks or
// allocation; a slot is free, claimed by a writer that fills in its name, or
// watched.
enum SlotState : int { kFree = 0, kClaimed = 1, kWatched = 2 };
struct WatchedSlot {
    std::atomic<int> state{kFree};
    char path[4096];
};
WatchedSlot g_watched[kWatchedTemporaries];
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void removeTemporariesAndEnd(int signal) {
    for (WatchedSlot& slot : g_watched) {
        if (slot.state.load(std::memory_order_acquire) == kWatched) ::unlink(slot.path);
    }
    // SA_RESETHAND gave the signal back its default action; raised again, it
    // ends the process as soon as this handler returns.
    ::raise(signal);
}

// The handler is installed by the first of the writes running at once and
// the previous actions are given back by the last, so that writes in several
// threads neither take the handler from each other nor leave it behind.
std::mutex g_handlerMutex;
int g_writesRunning = 0;
struct sigaction g_previousActions[std::size(kEndingSignals)];
bool g_replaced[std::size(kEndingSignals)] = {};

void installHandler() {
    const std::lock_guard<std::mutex> lock(g_handlerMutex);
    if (g_writesRunning++ > 0) return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        g_replaced[i] = false;
        struct sigaction current {};
        if (::sigaction(kEndingSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction removing {};
        removing.sa_handler = removeTemporariesAndEnd;
        removing.sa_flags = SA_RESETHAND;
        sigemptyset(&removing.sa_mask);
        g_replaced[i] = ::sigaction(kEndingSignals[i], &removing, &g_previousActions[i]) == 0;
    }
}

void restoreHandler() {
    const std::lock_guard<std::mutex> lock(g_handlerMutex);
    if (--g_writesRunning > 0) return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (!g_replaced[i]) continue;
        // A handler that fired once has reset itself; only ours is put back.
        struct sigaction current {};
        if (::sigaction(kEndingSignals[i], nullptr, &current) == 0 && current.sa_handler == removeTemporariesAndEnd) {
            ::sigaction(kEndingSignals[i], &g_previousActions[i], nullptr);
        }
        g_replaced[i] = false;
    }
}

// A temporary file of this process: its descriptor (open, and locked, until
// it is renamed or removed), its path, and the slot that watches it.
struct Temporary {
    int fd = -1;
    std::string path;
    WatchedSlot* slot = nullptr;
    bool renamed = false;

    void release() {
        if (slot) slot->state.store(kFree, std::memory_order_release);
        slot = nullptr;
    }
    // Removes the file unless it was renamed, and closes it.
    void discard() {
        if (fd >= 0 && !renamed) ::unlink(path.c_str());
        release();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Whether `fd` is still the file at `path` (not removed, nor replaced by
// another file of that name).
bool stillNamed(int fd, const char* path) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path, &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Creates a temporary file beside the target in `dir`, locked, its name
// watched from before the file exists: mkstemp makes the name in the watched
// place and only then the file, so a signal taken elsewhere at any moment
// finds the name of any file there is. The lock is taken at once; should
// another write's clean-up have taken the fresh file between its creation and
// the lock (it takes only files older than itself, so this is a clock step
// at most), a new one is made. Returns false with errno set.
bool createWatchedTemporary(const std::filesystem::path& dir, Temporary& t) {
    const std::string pattern = (dir / kTemporaryPattern).string();
    for (int attempt = 0; attempt < 8; ++attempt) {
        WatchedSlot* slot = nullptr;
        if (pattern.size() < sizeof g_watched[0].path) {
            for (WatchedSlot& candidate : g_watched) {
                int expected = kFree;
                if (candidate.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) {
                    slot = &candidate;
                    break;
                }
            }
        }
        std::string unwatched = pattern;
        char* name = unwatched.data();
        if (slot) {
            std::memcpy(slot->path, pattern.c_str(), pattern.size() + 1);
            slot->state.store(kWatched, std::memory_order_release);
            name = slot->path;
        }
        const int fd = ::mkostemp(name, O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (slot) slot->state.store(kFree, std::memory_order_release);
            errno = error;
            return false;
        }
        t.fd = fd;
        t.path = name;
        t.slot = slot;
        // A file system without locks (some network ones) leaves the file
        // unlocked; no other write can lock it either, so none takes it for
        // stale. Held by another, it is a clean-up's and is being removed.
        const int lockError = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        if (lockError != EWOULDBLOCK && stillNamed(fd, name)) return true;
        t.discard();
    }
    errno = EAGAIN;
    return false;
}

// Removes the temporary files of this writer's pattern in `dir` that a
// process ended without its handlers (SIGKILL, SIGQUIT, a power cut) left
// behind: those last modified before `began` that no process holds locked.
// What cannot be opened, locked or removed is left as it is.
void removeStaleTemporaries(const std::filesystem::path& dir, const timespec& began) {
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return;
    const std::size_t prefix = std::strlen(kTemporaryPrefix);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name.size() != prefix + 6 || name.substr(0, prefix) != kTemporaryPrefix) continue;
        const std::string path = (dir / std::string(name)).string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat s {};
        const bool old = ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode) &&
                         (s.st_mtim.tv_sec < began.tv_sec ||
                          (s.st_mtim.tv_sec == began.tv_sec && s.st_mtim.tv_nsec < began.tv_nsec));
        if (old && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path.c_str())) ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(folder);
}

// Holds back the signals that end a run from the keyboard or the session
// (Ctrl+C, a kill, a closed terminal) while files are written and renamed,
// so that the temporary files can be removed before the process ends. The
// calling thread holds them back; where a signal still has its default
// action, another thread that takes it removes the temporary files first.
class HeldSignals {
public:
    HeldSignals() {
        sigemptyset(&held_);
        for (int signal : kEndingSignals) sigaddset(&held_, signal);
        pthread_sigmask(SIG_BLOCK, &held_, &previous_);
        installHandler();
    }
    // Whether one of them arrived since.
    bool arrived() const {
        sigset_t pending;
        sigpending(&pending);
        for (int signal : kEndingSignals) {
            if (sigismember(&pending, signal) == 1) return true;
        }
        return false;
    }
    // Lets a held signal take its course: with its default action it ends the
    // process here.
    ~HeldSignals() {
        restoreHandler();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t held_;
    sigset_t previous_;
};

// A file of the set, its target resolved.
struct Target {
    std::string shownName;
    std::filesystem::path path;
    mode_t mode = 0;
};

Target resolveTarget(const std::filesystem::path& folder, const WholeFile& file) {
    Target t;
    t.shownName = safeText(file.name);
    const bool exact = file.match == NameMatch::Exact;
    if (const std::string ambiguity = exact ? std::string() : nameAmbiguity(folder, file.name); !ambiguity.empty()) {
        throw writeError(t.shownName, ambiguity);
    }
    t.path = exact ? folder / file.name : resolveFileName(folder, file.name);
    if (const std::string kind = specialFileKind(t.path); !kind.empty()) {
        throw writeError(t.shownName, "the name now points at " + kind + ", which is never replaced");
    }
    // A file that replaces a regular file keeps that file's permissions.
    struct stat existing {};
    const bool replacesFile = ::lstat(t.path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    t.mode = replacesFile ? static_cast<mode_t>(existing.st_mode & 0777) : newFileMode();
    return t;
}

// The temporaries of one set of files, removed unless renamed when the set
// ends early.
struct Temporaries {
    std::vector<Temporary> files;
    ~Temporaries() {
        for (Temporary& t : files) t.discard();
    }
};

}  // namespace

void setWriteStepHook(WriteStepHook hook) { g_stepHook.store(hook, std::memory_order_release); }

std::filesystem::path folderOf(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    return dir.empty() ? "." : dir;
}

int createTemporaryBeside(const std::filesystem::path& dir, std::string& path) {
    std::string pattern = (dir / kTemporaryPattern).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) path = pattern;
    return fd;
}

void replaceFileWhole(const std::filesystem::path& folder, const std::string& name, const std::string& text,
                      NameMatch match) {
    replaceFilesWhole(folder, {WholeFile{name, text, match}}, {});
}

void replaceFilesWhole(const std::filesystem::path& folder, const std::vector<WholeFile>& files,
                       const std::vector<std::filesystem::path>& removeFirst) {
    std::vector<Target> targets;
    for (const WholeFile& file : files) targets.push_back(resolveTarget(folder, file));
    timespec began{};
    ::clock_gettime(CLOCK_REALTIME, &began);
    std::set<std::filesystem::path> folders;
    for (const Target& t : targets) {
        if (folders.insert(folderOf(t.path)).second) removeStaleTemporaries(folderOf(t.path), began);
    }

    HeldSignals held;
    Temporaries temporaries;
    // Step 1: every new file in full on the disk, nothing replaced yet.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Target& target = targets[i];
        Temporary& t = temporaries.files.emplace_back();
        if (!createWatchedTemporary(folderOf(target.path), t)) {
            throw writeError(target.shownName, std::string("cannot create a file in its folder: ") + std::strerror(errno));
        }
        if (::fchmod(t.fd, target.mode) != 0 || !writeAll(t.fd, files[i].text) || ::fsync(t.fd) != 0) {
            throw writeError(target.shownName, std::strerror(errno));
        }
    }
    reachStep(0);
    if (held.arrived()) {
        // Stopped while writing: the old files stay as they were.
        throw writeError(targets.empty() ? std::string() : targets.front().shownName,
                         "the run was interrupted while its result was written; nothing was saved");
    }
    // Step 2: what must not outlive the old files.
    for (const std::filesystem::path& entry : removeFirst) {
        const std::filesystem::path path = folder / entry;
        struct stat s {};
        if (::lstat(path.c_str(), &s) != 0 || !(S_ISREG(s.st_mode) || S_ISLNK(s.st_mode))) continue;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            throw writeError(safeText(entry.filename().string()),
                             std::string("cannot remove the file before its replacement is saved: ") +
                                 std::strerror(errno));
        }
    }
    reachStep(1);
    // Step 3: the renames, in the order given. Each temporary stays open and
    // locked until its rename, so that no other write takes it for stale.
    for (std::size_t i = 0; i < files.size(); ++i) {
        Temporary& t = temporaries.files[i];
        if (std::rename(t.path.c_str(), targets[i].path.c_str()) != 0) {
            throw writeError(targets[i].shownName, std::string("cannot replace the file: ") + std::strerror(errno));
        }
        t.renamed = true;
        t.release();
        reachStep(2 + static_cast<int>(i));
    }
}

}  // namespace corvane
