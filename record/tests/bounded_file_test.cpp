/*
 * Tests readBoundedFile and splitLines. `refusal` runs a read expected to fail, checks that the
 * thrown InputFileError carries the shown name and a message of the form "open error: shown.csv: "
 * or "read error: shown.csv: " followed by its problem, and returns the status and problem; the
 * tests compare those against fixed texts. The cases cover the byte limit, files that are not
 * regular, and the three kinds of line end.
 */
#include "record/bounded_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "record_test_support.h"

namespace corvane {
namespace {

using record_test::ScratchFolder;

// The status and the problem of a refused read, or "read" when it was not.
std::pair<ExitStatus, std::string> refusal(const std::filesystem::path& path, std::uintmax_t limit) {
    try {
        readBoundedFile(path, limit, "shown.csv");
    } catch (const InputFileError& e) {
        EXPECT_EQ(e.file(), "shown.csv");
        EXPECT_EQ(e.message().find(std::string(e.status() == ExitStatus::OpenFailed ? "open" : "read") +
                                   " error: shown.csv: " + e.problem()),
                  0u)
            << e.message();
        return {e.status(), e.problem()};
    }
    // No exception: Success paired with "read" makes any expected refusal fail its comparison.
    return {ExitStatus::Success, "read"};
}

TEST(BoundedFile, TheLimitCountsTheBytesRead) {
    ScratchFolder folder;
    const auto four = folder.write("four.csv", "abcd");
    // A file exactly as long as the limit is read; only a longer one is refused, as the limit of 3
    // shows next.
    EXPECT_EQ(readBoundedFile(four, 4), "abcd");
    EXPECT_EQ(refusal(four, 3).second, "cannot read: more than the 3 bytes such a file can hold");
    EXPECT_EQ(readBoundedFile(folder.write("empty.csv", ""), 4), "");
    // A file of the kernel claims a size of 0 and holds more: the limit and
    // one byte are read, then the read is refused.
    ASSERT_EQ(std::filesystem::file_size("/proc/self/status"), 0u);
    EXPECT_EQ(refusal("/proc/self/status", 16).second, "cannot read: more than the 16 bytes such a file can hold");
    // With a 1 MiB limit the same file yields more than 16 bytes, so its size of 0 cannot have
    // been trusted.
    EXPECT_GT(readBoundedFile("/proc/self/status", 1u << 20).size(), 16u);
}

TEST(BoundedFile, OnlyARegularFileIsRead) {
    ScratchFolder folder;
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder");
    // The link is followed: its target, a character device, decides the refusal.
    std::filesystem::create_symlink("/dev/zero", folder / "zero");
    const struct {
        const char* name;
        ExitStatus status;
        const char* problem;
    } cases[] = {
        {"pipe", ExitStatus::OpenFailed, "cannot read: not a regular file (a FIFO)"},
        {"folder", ExitStatus::OpenFailed, "cannot read: not a regular file (a folder)"},
        {"zero", ExitStatus::OpenFailed, "cannot read: not a regular file (a character device)"},
        {"absent", ExitStatus::OpenFailed, "cannot open: no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, problem] = refusal(folder / c.name, 1024);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(BoundedFile, LinesEndAtCrLfLfOrALoneCr) {
    using Lines = std::vector<std::string_view>;
    const struct {
        const char* text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
        {"one\r\n", {"one"}},
        {"one\r", {"one"}},
        {"\r\n\n\r", {"", "", ""}},
        {"one\n\rtwo", {"one", "", "two"}},  // LF then a lone CR: an empty line between
        {"a,b\r\r\nc", {"a,b", "", "c"}},
    };
    // Each CR LF, LF or lone CR ends one line, and a last line end adds no empty line, so
    // "\r\n\n\r" gives three.
    for (const auto& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace corvane
