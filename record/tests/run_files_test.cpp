// A result and its companion written as one pair: what a reader finds when
// the write is interrupted or fails at each of its steps.

#include "record/run_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "record/atomic_file.h"
#include "record/engine_error.h"
#include "record_test_support.h"

namespace corvane {
namespace {

using record_test::ScratchFolder;
namespace fs = std::filesystem;

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> temporariesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".corvane-result-", 0) == 0) names.push_back(entry.path().filename());
    }
    return names;
}

// An old pair of one run in the folder, and the new pair of another.
struct Pairs {
    std::string oldResult = "old result\r\n";
    std::string oldCompanion = "{\"old\":\"companion\"}\r\n";
    CompanionFile newCompanion = readCompanionFile(fs::path(RECORD_FIXTURES) / "small25.json");
    std::string newResult = contentOf(fs::path(RECORD_FIXTURES) / "small25.csv");
    std::string newCompanionText = formatCompanionFile(newCompanion);

    void writeOld(const ScratchFolder& folder) const {
        folder.write("out.csv", oldResult);
        folder.write("out.json", oldCompanion);
    }
};

enum class Found { Old, New, None };

Found whichOf(const fs::path& file, const std::string& oldText, const std::string& newText) {
    if (!fs::exists(file)) return Found::None;
    const std::string text = contentOf(file);
    if (text == oldText) return Found::Old;
    if (text == newText) return Found::New;
    ADD_FAILURE() << file << " holds neither the old nor the new text: " << text.size() << " bytes";
    return Found::None;
}

int g_killAt = -1, g_killWith = 0;
void killAtStep(int step) {
    if (step == g_killAt) ::kill(::getpid(), g_killWith);
}

// The steps of the write, each ended by a kill: at every point the folder
// holds a pair that belongs together or a result alone. SIGKILL ends the
// process at once; SIGTERM (Ctrl+C and a closed terminal alike) is held back
// until both files are in place.
TEST(ResultAndCompanion, AKillAtEveryStepLeavesAPairThatBelongsTogetherOrAResultAlone) {
    const Pairs pairs;
    const struct {
        int step;
        int signal;
        Found result, companion;
    } cases[] = {
        {0, SIGKILL, Found::Old, Found::Old},    // both written, nothing replaced
        {1, SIGKILL, Found::Old, Found::None},   // the old companion removed
        {2, SIGKILL, Found::New, Found::None},   // the new result in place
        {3, SIGKILL, Found::New, Found::New},    // the new companion in place
        {0, SIGTERM, Found::Old, Found::Old},    // stopped before anything is replaced
        {2, SIGTERM, Found::New, Found::New},    // between the renames: held back until the pair is whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step) + " signal " + std::to_string(c.signal));
        ScratchFolder folder;
        pairs.writeOld(folder);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_killAt = c.step;
            g_killWith = c.signal;
            setWriteStepHook(killAtStep);
            try {
                writeResultAndCompanion(folder.path(), "out.csv", pairs.newResult, pairs.newCompanion);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(whichOf(folder / "out.csv", pairs.oldResult, pairs.newResult), c.result);
        EXPECT_EQ(whichOf(folder / "out.json", pairs.oldCompanion, pairs.newCompanionText), c.companion);
        if (c.signal == SIGTERM) {
            EXPECT_EQ(temporariesIn(folder.path()), std::vector<std::string>{});
        }
    }
}

// A disk that takes one of the new files but not the other (a file-size
// limit here), and a rename that fails: the write is refused naming the file,
// the old pair stays whole where nothing was replaced, and no temporary file
// is left.
TEST(ResultAndCompanion, AFailedWriteLeavesTheOldPairOrTheNewResultAloneAndNoTemporary) {
    const Pairs pairs;
    ASSERT_LT(pairs.newResult.size() + 4096, pairs.newCompanionText.size());
    const struct {
        const char* what;
        rlim_t sizeLimit;  // 0: none
        bool companionNameTaken;
        const char* named;
        Found result, companion;
    } cases[] = {
        {"no room for the result", 100, false, "write error: out.csv: ", Found::Old, Found::Old},
        {"room for the result only", pairs.newResult.size() + 1024, false, "write error: out.json: ", Found::Old,
         Found::Old},
        {"the companion's name taken by a folder at the last step", 0, true,
         "write error: out.json: cannot replace the file", Found::New, Found::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        pairs.writeOld(folder);
        int messages[2];
        ASSERT_EQ(::pipe(messages), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(messages[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            if (c.sizeLimit > 0) {
                const rlimit limit{c.sizeLimit, c.sizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
            }
            if (c.companionNameTaken) {
                // Between the result's rename and the companion's, another
                // program puts a folder with a file in it under the name.
                setWriteStepHook([](int step) {
                    if (step != 2) return;
                    fs::create_directory(fs::path("out.json"));
                    std::ofstream(fs::path("out.json") / "inside") << "x";
                });
                if (::chdir(folder.path().c_str()) != 0) ::_exit(4);
            }
            try {
                writeResultAndCompanion(c.companionNameTaken ? fs::path(".") : folder.path(), "out.csv",
                                        pairs.newResult, pairs.newCompanion);
            } catch (const EngineError& e) {
                const std::string message = e.message();
                if (::write(messages[1], message.data(), message.size()) < 0) ::_exit(4);
                ::_exit(6);
            }
            ::_exit(0);
        }
        ::close(messages[1]);
        std::string message;
        char buffer[512];
        for (ssize_t n; (n = ::read(messages[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
        ::close(messages[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 6) << "the write was not refused";
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        EXPECT_EQ(whichOf(folder / "out.csv", pairs.oldResult, pairs.newResult), c.result);
        if (c.companionNameTaken) {
            EXPECT_TRUE(fs::is_directory(folder / "out.json"));
        } else {
            EXPECT_EQ(whichOf(folder / "out.json", pairs.oldCompanion, pairs.newCompanionText), c.companion);
        }
        EXPECT_EQ(temporariesIn(folder.path()), std::vector<std::string>{});
    }
}

// Every spelling of the old companion's name goes before the new result
// arrives, and the new companion takes the name that follows the result's.
TEST(ResultAndCompanion, ReplacesTheOldCompanionInEverySpelling) {
    const Pairs pairs;
    ScratchFolder folder;
    folder.write("OUT.CSV", pairs.oldResult);
    folder.write("OUT.JSON", pairs.oldCompanion);
    folder.write("Out.Json", pairs.oldCompanion);
    writeResultAndCompanion(folder.path(), "out.csv", pairs.newResult, pairs.newCompanion);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"OUT.CSV", "OUT.json"}));
    EXPECT_EQ(contentOf(folder / "OUT.CSV"), pairs.newResult);
    EXPECT_EQ(contentOf(folder / "OUT.json"), pairs.newCompanionText);
}

}  // namespace
}  // namespace corvane
