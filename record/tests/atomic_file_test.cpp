// The whole-file writer when a signal ends the process in the middle of a
// write and another thread of the process, not the writing one, takes it;
// writes of several threads at once; temporaries a killed process left.

#include "record/atomic_file.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "record_test_support.h"

namespace {

using record_test::ScratchFolder;

std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool holdsTemporary(const std::filesystem::path& folder) {
    for (const std::string& name : entriesOf(folder)) {
        if (name.rfind(".corvane-result-", 0) == 0) return true;
    }
    return false;
}

// A program with helper threads (the cores of a run, a window system's
// threads) gets a kill while it writes a large file: the kernel hands the
// signal to a thread that does not hold it back. The process still ends by
// the signal, the old file stays whole and no temporary file is left.
TEST(ReplaceFileWhole, ASignalTakenByAnotherThreadLeavesTheOldFileAndNoTemporary) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        ScratchFolder folder;
        folder.write("r.csv", "old result\r\n");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::thread idle([] { std::this_thread::sleep_for(std::chrono::seconds(60)); });
            idle.detach();
            const std::string text(256u << 20, 'x');
            try {
                corvane::replaceFileWhole(folder.path(), "r.csv", text);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        // The signal comes once the temporary file exists, while it is written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!holdsTemporary(folder.path()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const bool seen = holdsTemporary(folder.path());
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(seen) << "the write never began";
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"r.csv"});
        EXPECT_EQ(contentOf(folder / "r.csv"), "old result\r\n");
    }
}

// Runs of the engine in several threads of one process (the Python module
// does) write their files at once: each write has its own temporary file, so
// none renames another's, and every file ends whole.
TEST(ReplaceFileWhole, WritesFromManyThreadsAtOnceAreIndependent) {
    ScratchFolder folder;
    constexpr int kThreads = 8, kWrites = 150;
    const auto textOf = [](int thread, int write) {
        return "thread " + std::to_string(thread) + " write " + std::to_string(write) + "\r\n" +
               std::string(static_cast<std::size_t>(100 + 997 * write % 5000), static_cast<char>('a' + thread));
    };
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int w = 0; w < kWrites && failures[t].empty(); ++w) {
                try {
                    corvane::replaceFileWhole(folder.path(), "r" + std::to_string(t) + ".csv", textOf(t, w));
                } catch (const std::exception& e) {
                    failures[t] = e.what();
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], "") << "thread " << t;
        EXPECT_EQ(contentOf(folder / ("r" + std::to_string(t) + ".csv")), textOf(t, kWrites - 1)) << "thread " << t;
        expected.push_back("r" + std::to_string(t) + ".csv");
    }
    EXPECT_EQ(entriesOf(folder.path()), expected) << "no temporary file is left";
}

// The signal handler knows the temporaries of every write running at once:
// a kill taken by an idle thread while two threads write removes both. The
// two writes stop once their temporaries are written (the step hook), so
// that the kill comes while both are under way, however the threads are
// scheduled.
std::atomic<int> g_writesUnderWay{0};
int g_bothUnderWay = -1;
void holdBothWrites(int step) {
    if (step != 0) return;
    if (g_writesUnderWay.fetch_add(1) + 1 == 2) {
        const char byte = 1;
        if (::write(g_bothUnderWay, &byte, 1) != 1) ::_exit(4);
    }
    for (;;) ::pause();
}

TEST(ReplaceFileWhole, ASignalDuringTwoWritesInTwoThreadsRemovesBothTemporaries) {
    ScratchFolder folder;
    folder.write("a.csv", "old a\r\n");
    folder.write("b.csv", "old b\r\n");
    int underWay[2];
    ASSERT_EQ(::pipe(underWay), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(underWay[0]);
        g_bothUnderWay = underWay[1];
        corvane::setWriteStepHook(holdBothWrites);
        std::thread idle([] { std::this_thread::sleep_for(std::chrono::seconds(60)); });
        idle.detach();
        const std::string text(1u << 20, 'x');
        std::thread a([&] {
            try {
                corvane::replaceFileWhole(folder.path(), "a.csv", text);
            } catch (...) {
            }
        });
        try {
            corvane::replaceFileWhole(folder.path(), "b.csv", text);
        } catch (...) {
        }
        a.join();
        ::_exit(0);
    }
    ::close(underWay[1]);
    pollfd waiting{underWay[0], POLLIN, 0};
    const bool both = ::poll(&waiting, 1, 60000) == 1;
    ::close(underWay[0]);
    const auto temporaries = [&] {
        int n = 0;
        for (const std::string& name : entriesOf(folder.path())) n += name.rfind(".corvane-result-", 0) == 0;
        return n;
    };
    const int seen = temporaries();
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(both) << "the two writes did not both get under way within 60 s";
    ASSERT_EQ(seen, 2);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"a.csv", "b.csv"}));
    EXPECT_EQ(contentOf(folder / "a.csv"), "old a\r\n");
    EXPECT_EQ(contentOf(folder / "b.csv"), "old b\r\n");
}

// Ends the process with SIGKILL once the temporary files are written: what a
// kill -9, an out-of-memory kill or a power cut leaves behind.
void killAtStep(int step) {
    if (step == 0) ::raise(SIGKILL);
}

// Writes `name` in a child process and returns once its temporary file is
// written and locked; the child then waits until `release` is written to.
struct WriterInProgress {
    pid_t pid = -1;
    int release[2] = {-1, -1};
};
int g_stepReached = -1, g_waitOn = -1;
void reportAndWait(int step) {
    if (step != 0) return;
    char byte = 1;
    if (::write(g_stepReached, &byte, 1) != 1) ::_exit(4);
    if (::read(g_waitOn, &byte, 1) < 0) ::_exit(4);
}

// A temporary left by a process killed with SIGKILL (whose handlers never
// run) is removed by the next write into its folder; the temporary of a write
// still under way in another process, older than that write too, is not.
TEST(ReplaceFileWhole, TheNextWriteRemovesTemporariesOfKilledWritersOnly) {
    ScratchFolder folder;
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        corvane::setWriteStepHook(killAtStep);
        try {
            corvane::replaceFileWhole(folder.path(), "killed.csv", "never whole\r\n");
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(holdsTemporary(folder.path())) << "the killed write left no temporary";
    const std::vector<std::string> leftByKill = entriesOf(folder.path());

    int reached[2], release[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t live = ::fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        g_stepReached = reached[1];
        g_waitOn = release[0];
        corvane::setWriteStepHook(reportAndWait);
        try {
            corvane::replaceFileWhole(folder.path(), "live.csv", "written whole\r\n");
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(reached[0], &byte, 1), 1) << "the live write never wrote its temporary";
    std::vector<std::string> live2;
    for (const std::string& name : entriesOf(folder.path())) {
        if (name.rfind(".corvane-result-", 0) == 0 && name != leftByKill.front()) live2.push_back(name);
    }
    ASSERT_EQ(live2.size(), 1u);

    corvane::replaceFileWhole(folder.path(), "next.csv", "next\r\n");
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{live2.front(), "next.csv"}))
        << "the killed write's temporary is gone, the live one's kept";

    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    ASSERT_EQ(::waitpid(live, &status, 0), live);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(contentOf(folder / "live.csv"), "written whole\r\n");
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"live.csv", "next.csv"}));
    for (int fd : {reached[0], reached[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
