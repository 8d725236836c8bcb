// The whole-file writer when a signal ends the process in the middle of a
// write and another thread of the process, not the writing one, takes it.

#include "record/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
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

}  // namespace
