// An old coefficient table in the fixed columns, as stored tables hold it: row
// 5 with its energy and its last two fields blank (read as 0), D exponents and
// numbers split by blanks in other rows. The engine has always run on it: its
// result file is the shipped table's to the byte (the two tables hold the same
// numbers wherever the transport reads them), and only the water kerma, whose
// column 7 is blank in row 5, cannot be scored. That is said in one line on
// standard error and marked in the companion; every other tally is the same.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "core_test_support.h"
#include "record/companion_file.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::ScratchFolder;
using testing::readFile;
using testing::runParameterText;
using testing::writeFile;

const fs::path kOldTable = fs::path(RECORD_FIXTURES) / "old_coefficient_table.dat";
const std::string kReason =
    "Att_Coeff2023.dat: row 5: the energy-absorption coefficient of column 7 (water) is not a positive number";

// A small run of 60 kV in water with the shipped material tables and the
// given coefficient table.
ProgramRun runWith(const fs::path& folder, const fs::path& table) {
    writeFile(folder / "B2F.dat", runParameterText("0060.0", "12.000", "01.000", "00.500", "00.000", "0010.0",
                                                   "0000000300.", "01", "01", "01", "old.csv"));
    fs::copy_file(table, folder / "Att_Coeff2023.dat");
    fs::copy_file(fs::path(SHIPPED_DATA) / "water.dat", folder / "water.dat");
    return testing::runCorvaneProgram(folder, nullptr, "--batch --threads 2");
}

TEST(OldCoefficientTable, RunsAsAlwaysAndMarksTheWaterKermaUnavailable) {
    ScratchFolder shipped, old;
    const ProgramRun reference = runWith(shipped.path(), fs::path(SHIPPED_DATA) / "Att_Coeff2023.dat");
    const ProgramRun run = runWith(old.path(), kOldTable);
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(reference.err, "");
    EXPECT_EQ(run.err, "data warning: " + kReason +
                           "; the dosimetric figures formed from it are marked unavailable in the companion file, "
                           "the run and its result file go on\n");
    // The same dialogue, but for the clock times of the start and the end.
    const std::regex clock("(計算(開始|終了)時刻 =)[ 0-9]{2}:[ 0-9]{2}:[ 0-9]{2}");
    const std::string dialogue = std::regex_replace(run.out, clock, "$1HH:MM:SS");
    EXPECT_NE(dialogue.find("計算開始時刻 =HH:MM:SS"), std::string::npos) << dialogue;
    EXPECT_NE(dialogue.find("計算終了時刻 =HH:MM:SS"), std::string::npos) << dialogue;
    EXPECT_EQ(dialogue, std::regex_replace(reference.out, clock, "$1HH:MM:SS"));

    // The counting rule's result file, to the byte.
    EXPECT_EQ(readFile(old.path() / "old.csv"), readFile(shipped.path() / "old.csv"));

    // The companion: the water kerma unavailable, with its reason, and zero;
    // everything else the shipped table's.
    CompanionFile companion = readCompanionFile(old.path() / "old.json");
    CompanionFile expected = readCompanionFile(shipped.path() / "old.json");
    ASSERT_TRUE(companion.dosimetry && expected.dosimetry);
    EXPECT_EQ(companion.dosimetry->unavailable, (UnavailableSums{{"waterKerma", kReason}}));
    EXPECT_TRUE(expected.dosimetry->unavailable.empty());
    bool scored = false;
    const auto compare = [&](CompanionDosePlace& place, CompanionDosePlace& reference) {
        for (auto [dose, shippedDose] : {std::pair{&place.primary, &reference.primary},
                                         std::pair{&place.scatter, &reference.scatter}}) {
            for (const std::int64_t units : dose->waterKermaUnits) EXPECT_EQ(units, 0);
            for (const std::int64_t units : shippedDose->waterKermaUnits) scored = scored || units > 0;
            dose->waterKermaUnits = shippedDose->waterKermaUnits;
        }
    };
    for (std::size_t s = 0; s < companion.dosimetry->spheres.size(); ++s) {
        compare(companion.dosimetry->spheres[s], expected.dosimetry->spheres[s]);
    }
    compare(companion.dosimetry->disc, expected.dosimetry->disc);
    EXPECT_TRUE(scored) << "the shipped table's run scored no water kerma to compare with";
    companion.dosimetry->unavailable.clear();
    companion.provenance.reset();
    expected.provenance.reset();
    EXPECT_TRUE(companion == expected) << "a tally besides the water kerma differs";
}

}  // namespace
}  // namespace corvane
