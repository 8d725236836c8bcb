#include "record/atomic_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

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
constexpr const char* kTemporaryPattern = ".corvane-result-XXXXXX";

// The temporary file being written, for a signal taken by another thread of
// the process (one that does not hold the signals back, as the helper threads
// of a run or of a window system do): it is removed before the signal ends
// the process. Set only while a file is written; files are written from one
// thread at a time.
char g_temporary[4096];
std::atomic<bool> g_temporaryWatched{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

extern "C" void removeTemporaryAndEnd(int signal) {
    if (g_temporaryWatched.load(std::memory_order_acquire)) ::unlink(g_temporary);
    // SA_RESETHAND gave the signal back its default action; raised again, it
    // ends the process as soon as this handler returns.
    ::raise(signal);
}

// Holds back the signals that end a run from the keyboard or the session
// (Ctrl+C, a kill, a closed terminal) while a file is written and renamed,
// so that the temporary file can be removed before the process ends. The
// calling thread holds them back; where a signal still has its default
// action, another thread that takes it removes the temporary file first.
class HeldSignals {
public:
    HeldSignals() {
        sigemptyset(&held_);
        for (int signal : kEndingSignals) sigaddset(&held_, signal);
        pthread_sigmask(SIG_BLOCK, &held_, &previous_);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            struct sigaction current {};
            if (::sigaction(kEndingSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction removing {};
            removing.sa_handler = removeTemporaryAndEnd;
            removing.sa_flags = SA_RESETHAND;
            sigemptyset(&removing.sa_mask);
            replaced_[i] = ::sigaction(kEndingSignals[i], &removing, &previousActions_[i]) == 0;
        }
    }
    // Creates the temporary file beside the target as createTemporaryBeside
    // does, its name watched from before the file exists: mkstemp makes the
    // name in the watched place and only then the file, so a signal taken
    // elsewhere at any moment finds the name of any file there is.
    int createWatchedTemporary(const std::filesystem::path& dir, std::string& path) {
        const std::string pattern = (dir / kTemporaryPattern).string();
        if (pattern.size() >= sizeof g_temporary) return createTemporaryBeside(dir, path);
        std::memcpy(g_temporary, pattern.c_str(), pattern.size() + 1);
        g_temporaryWatched.store(true, std::memory_order_release);
        const int fd = ::mkstemp(g_temporary);
        if (fd < 0) {
            const int error = errno;
            unwatch();
            errno = error;
            return fd;
        }
        path = g_temporary;
        return fd;
    }
    void unwatch() { g_temporaryWatched.store(false, std::memory_order_release); }
    // Whether one of them arrived since.
    bool arrived() const {
        sigset_t pending;
        sigpending(&pending);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            if (sigismember(&pending, signal) == 1) return true;
        }
        return false;
    }
    // Lets a held signal take its course: with its default action it ends the
    // process here.
    ~HeldSignals() {
        unwatch();
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            if (replaced_[i]) ::sigaction(kEndingSignals[i], &previousActions_[i], nullptr);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t held_;
    sigset_t previous_;
    struct sigaction previousActions_[std::size(kEndingSignals)] {};
    bool replaced_[std::size(kEndingSignals)] = {};
};

}  // namespace

std::filesystem::path folderOf(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    return dir.empty() ? "." : dir;
}

int createTemporaryBeside(const std::filesystem::path& dir, std::string& path) {
    std::string pattern = (dir / kTemporaryPattern).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) path = pattern;
    return fd;
}

void replaceFileWhole(const std::filesystem::path& folder, const std::string& name, const std::string& text,
                      NameMatch match) {
    const std::string shownName = safeText(name);
    const bool exact = match == NameMatch::Exact;
    if (const std::string ambiguity = exact ? std::string() : nameAmbiguity(folder, name); !ambiguity.empty()) {
        throw writeError(shownName, ambiguity);
    }
    const std::filesystem::path target = exact ? folder / name : resolveFileName(folder, name);
    if (const std::string kind = specialFileKind(target); !kind.empty()) {
        throw writeError(shownName, "the name now points at " + kind + ", which is never replaced");
    }
    // A file that replaces a regular file keeps that file's permissions.
    struct stat existing {};
    const bool replacesFile = ::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    const mode_t mode = replacesFile ? static_cast<mode_t>(existing.st_mode & 0777) : newFileMode();

    HeldSignals held;
    std::string temporary;
    const int fd = held.createWatchedTemporary(folderOf(target), temporary);
    if (fd < 0) {
        throw writeError(shownName, std::string("cannot create a file in its folder: ") + std::strerror(errno));
    }
    const auto fail = [&](const char* what, int error) {
        ::unlink(temporary.c_str());
        return writeError(shownName, std::string(what) + std::strerror(error));
    };
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, text) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        throw fail("", error);
    }
    if (::close(fd) != 0) throw fail("", errno);
    if (held.arrived()) {
        // Stopped while writing: the old file stays as it was.
        ::unlink(temporary.c_str());
        throw writeError(shownName, "the run was interrupted while its result was written; nothing was saved");
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) throw fail("cannot replace the file: ", errno);
    held.unwatch();
}

}  // namespace corvane
