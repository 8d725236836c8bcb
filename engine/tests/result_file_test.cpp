/*
 * Tests how the result file is written: formatResultFile turns run parameters and tallies into
 * CRLF text, and writeResultFile puts that text under the run's result name in a folder. The tests
 * split the text back into lines and comma fields to check the header lines, the column labels and
 * one row per half-kilovolt bin, with primary, scatter and their sum at each depth. Other tests
 * check that a write replaces an old file whole, and that a failed or interrupted write, or a FIFO
 * at the name, raises EngineError with WriteFailed and leaves only what was there before.
 */
#include "files/result_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <ctime>
#include <memory>
#include <vector>

#include "core_test_support.h"
#include "record/engine_error.h"

namespace corvane {
namespace {

using testing::ScratchFolder;
using testing::readFile;
using testing::writeFile;

RunParameters run80kV(const std::string& name = "test.csv") { return testing::conditions80kV(0.1f, name); }

// Splits on CRLF only, so a bare LF stays inside a line. A text ending in CRLF gives no empty last
// line, and a last piece without CRLF is marked "<no line end>" so that an equality check shows
// the missing terminator.
std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Keeps empty fields and always returns at least one: "a,,b" gives three fields and "" gives one
// empty field.
std::vector<std::string> splitCommas(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = row.find(',', start);
        fields.push_back(row.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

TEST(ResultFile, WritesConditionsLabelsAndOneRowPerBin) {
    ScratchFolder folder;
    const RunParameters p = run80kV();
    auto tallies = std::make_unique<Tallies>();
    // The rows hold the sums over the batches, and primary plus scatter.
    tallies->at(Estimator::Incident, 0, 0, 1, 0) = 5;
    // Bin 160 is the last row, 80.0 keV, since the row of bin b is line index 10 + b (bin 1 at
    // line index 11 is 0.5 keV).
    tallies->at(Estimator::Incident, 0, 0, 160, 4) = 123;
    tallies->at(Estimator::Counts, 0, kPrimary, 3, 0) = 7;
    tallies->at(Estimator::Counts, 0, kScattered, 3, 2) = 3;
    tallies->at(Estimator::Counts, 0, kScattered, 3, 9) = 1;
    tallies->at(Estimator::Counts, 5, kPrimary, 160, 0) = 16777216;  // with batch 9, beyond the float counter's reach
    tallies->at(Estimator::Counts, 5, kPrimary, 160, 9) = 1;
    tallies->at(Estimator::Counts, 5, kScattered, 160, 1) = 1;
    // Depth index 2 is the 5 cm group, fields 8 to 10 of row bin 100; it feeds the
    // primary-plus-scatter check at the end.
    tallies->at(Estimator::Counts, 2, kScattered, 100, 5) = 9;
    writeResultFile(folder.path(), p, *tallies);

    const std::string text = readFile(folder / "test.csv");
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::vector<std::string> lines = splitCrLf(text);
    // Eleven header lines, ten of conditions and one of labels, then one row for each of the 160
    // bins of 80 kV.
    ASSERT_EQ(lines.size(), 11u + 160u);
    const std::vector<std::string> header = {
        " Constant potential rectification",
        " Tube potential =   80.0 [kV]",
        " Target angle   =   12.0 [deg]",
        " Inherent filtration =  1.000 [mmAl eq.]",
        " Aliminum filter =  0.000 [mm]",
        " Copper filter   =  0.100 [mm]",
        " Field diameter  =   10.0 [cm]",
        " Incident photons/cm2  =    1000000.",
        " by Birch formula",
        " in water phantom",
        " keV,incident,0cm P,0cm S,0cm P+S,2cm P,2cm S,2cm P+S,  5cm P,5cm S,5cm P+S,10cm P,10cm S,10cm P+S,"
        "15cm P,15cm S,15cm P+S,20cm P,20cm S,20cm P+S",
    };
    for (std::size_t i = 0; i < header.size(); ++i) EXPECT_EQ(lines[i], header[i]) << "line " << i + 1;

    // Each number is right-aligned in a field of ten characters, ending in a point; an untouched
    // depth group shows as three zeros.
    const std::string zeros = ",        0.,        0.,        0.";
    EXPECT_EQ(lines[11], "   0.5,        5." + zeros + zeros + zeros + zeros + zeros + zeros);
    // Bin 3 at depth index 0: primary 7, scatter 3 + 1 = 4 summed over batches, and their sum 11.
    EXPECT_EQ(lines[13], "   1.5,        0.,        7.,        4.,       11." + zeros + zeros + zeros + zeros + zeros);
    const std::vector<std::string> last = splitCommas(lines.back());
    ASSERT_EQ(last.size(), 20u);
    EXPECT_EQ(last[0], "  80.0");
    EXPECT_EQ(last[1], "      123.");
    // 16777216 + 1 from batches 0 and 9 written exactly as 16777217, then scatter 1 and the sum
    // 16777218 in the 20 cm group.
    EXPECT_EQ(last[17], " 16777217.");
    EXPECT_EQ(last[18], "        1.");
    EXPECT_EQ(last[19], " 16777218.");
    // Fields 5, 8, ..., 20 are primary plus scatter, in every row.
    for (std::size_t r = 11; r < lines.size(); ++r) {
        const std::vector<std::string> f = splitCommas(lines[r]);
        ASSERT_EQ(f.size(), 20u) << r;
        // Indices 4, 7, ..., 19 are the P+S fields; each must equal the two fields before it,
        // parsed back from the text.
        for (int c = 4; c < 20; c += 3) EXPECT_EQ(std::stod(f[c]), std::stod(f[c - 2]) + std::stod(f[c - 1])) << r;
    }
}

TEST(ResultFile, FieldsTooWideShowAsterisks) {
    const RunParameters p = run80kV();
    auto tallies = std::make_unique<Tallies>();
    // 1000000000. needs eleven characters, one more than the field, so the whole field turns to
    // ten asterisks.
    tallies->at(Estimator::Incident, 0, 0, 2, 0) = 1000000000LL;  // 11 characters with its point
    // Depth index 1 lands at field 5, the 2 cm primary; 999999999. fills the ten characters
    // exactly and is written in full.
    tallies->at(Estimator::Counts, 1, kPrimary, 2, 0) = 999999999LL;
    // formatResultFile gives the text without touching a folder, so no scratch folder is needed
    // here.
    const std::vector<std::string> lines = splitCrLf(formatResultFile(p, *tallies));
    const std::vector<std::string> row = splitCommas(lines[12]);
    EXPECT_EQ(row[1], "**********");
    EXPECT_EQ(row[5], "999999999.");
}

TEST(ResultFile, LabelsFollowTheCodes) {
    const struct {
        int rectification, formula, material;
        const char* line1;
        const char* line9;
        const char* line10;
    } cases[] = {
        {2, 2, 2, " Three-phase full-wave rectification 12-peak", " by Tucker formula", " in ICRU Soft-tissue phantom"},
        {3, 9, 0, " Single-phase full-wave rectification", " by Tucker formula", " in ICRU Soft-tissue phantom"},
        {7, 1, 1, " Single-phase full-wave rectification", " by Birch formula", " in water phantom"},
    };
    for (const auto& c : cases) {
        RunParameters p = run80kV();
        // Rectification codes 3 and 7 give the same label, as do formula codes 2 and 9 and
        // material codes 0 and 2.
        p.rectification = rectificationOfCode(c.rectification);
        p.formula = formulaOfCode(c.formula);
        p.material = materialOfCode(c.material);
        const std::vector<std::string> lines = splitCrLf(formatResultFile(p, Tallies{}));
        EXPECT_EQ(lines[0], c.line1);
        EXPECT_EQ(lines[8], c.line9);
        EXPECT_EQ(lines[9], c.line10);
    }
}

TEST(ResultFile, HeaderOnlyBelowHalfAKilovolt) {
    ScratchFolder folder;
    RunParameters p = run80kV("low.csv");
    p.tubePotential = 0.4f;
    // Rederives the values that follow from the voltage; 0.4 kV gives no bin, so only the eleven
    // header lines are written.
    deriveRunValues(p);
    Tallies tallies;
    writeResultFile(folder.path(), p, tallies);
    const std::vector<std::string> lines = splitCrLf(readFile(folder / "low.csv"));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[1], " Tube potential =    0.4 [kV]");
}

TEST(ResultFile, ReplacesAnExistingFileWhole) {
    ScratchFolder folder;
    // The old file is far longer than the result, so comparing the whole text shows that no tail
    // of it is left.
    writeFile(folder / "old.csv", std::string(100000, 'x'));
    Tallies tallies;
    // Trailing blanks of the name line are not part of the name.
    writeResultFile(folder.path(), run80kV("old.csv"), tallies);
    const std::string text = readFile(folder / "old.csv");
    // The name is padded with blanks in RunParameters, yet the file is named "old.csv" and holds
    // exactly what formatResultFile gives.
    EXPECT_EQ(text, formatResultFile(run80kV("old.csv"), tallies));
    // Nothing but the result is left in the folder.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "old.csv");
    }
    EXPECT_EQ(entries, 1);
}

TEST(ResultFile, AFailedWriteLeavesNothingBehind) {
    ScratchFolder folder;
    // A folder sits at the first name and the second name's folder does not exist, so neither
    // write can succeed.
    std::filesystem::create_directory(folder / "taken.csv");
    Tallies tallies;
    const struct {
        const char* name;
    } cases[] = {{"taken.csv"}, {"no-such-folder/r.csv"}};
    for (const auto& c : cases) {
        try {
            writeResultFile(folder.path(), run80kV(c.name), tallies);
            ADD_FAILURE() << "wrote " << c.name;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.status(), ExitStatus::WriteFailed);
            EXPECT_NE(std::string(e.what()).find(std::string("write error: ") + c.name), std::string::npos) << e.what();
        }
    }
    // The folder of that name is untouched and no temporary file remains.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.csv"));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
    // Only the folder "taken.csv" remains: no partial or temporary file from either attempt.
    EXPECT_EQ(entries, 1);
}

// The names a folder holds, sorted.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // directory_iterator gives no set order, so the names are sorted for a stable comparison.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ResultFile, ASignalDuringTheWriteLeavesTheOldFileAndNoTemporary) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchFolder folder;
        writeFile(folder / "old.csv", "old result\r\n");
        // The signal arrives while the result is being written: held back by
        // the caller here, so that this test lives to look at the folder.
        sigset_t only, previous;
        sigemptyset(&only);
        sigaddset(&only, signal);
        // Blocked, the raised signal stays pending instead of ending the test process, and
        // writeResultFile must find it and refuse to save.
        pthread_sigmask(SIG_BLOCK, &only, &previous);
        raise(signal);
        Tallies tallies;
        try {
            writeResultFile(folder.path(), run80kV("old.csv"), tallies);
            ADD_FAILURE() << "saved despite signal " << signal;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.status(), ExitStatus::WriteFailed);
            EXPECT_NE(e.message().find("interrupted"), std::string::npos) << e.message();
        }
        // The signal is still there for the process to end by.
        const timespec now{0, 0};
        // A zero timeout takes the pending signal without waiting; this both checks that it was
        // left pending and clears it, since unblocking it below would otherwise deliver it, and
        // SIGINT, SIGTERM and SIGHUP end the process by default.
        EXPECT_EQ(sigtimedwait(&only, nullptr, &now), signal);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"old.csv"});
        EXPECT_EQ(readFile(folder / "old.csv"), "old result\r\n");
    }
}

TEST(ResultFile, NeverReplacesAFifoThatTookTheNameDuringTheRun) {
    ScratchFolder folder;
    // The FIFO takes the result name before the write, as if another program had created it there.
    ASSERT_EQ(::mkfifo((folder / "r.csv").c_str(), 0600), 0);
    Tallies tallies;
    try {
        writeResultFile(folder.path(), run80kV("r.csv"), tallies);
        ADD_FAILURE() << "wrote over a FIFO";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.status(), ExitStatus::WriteFailed);
        EXPECT_NE(e.message().find("write error: r.csv: the name now points at a FIFO"), std::string::npos)
            << e.message();
    }
    // The FIFO is neither removed nor replaced, and no temporary file is left next to it.
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "r.csv"));
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"r.csv"});
}

}  // namespace
}  // namespace corvane
