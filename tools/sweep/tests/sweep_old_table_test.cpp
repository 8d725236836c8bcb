// A sweep on the data of an old coefficient table (record/tests/fixtures/
// old_coefficient_table.dat: row 5 with its energy, its water coefficient and
// its last field blank, read as 0): every row runs as on the shipped table,
// its result file the same to the byte, and the summary shows the figures of
// the water kerma as not available ("n/a"), saying why in the row's message,
// while every other figure is a number.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "conditions.h"
#include "sweep_support.h"

namespace sweep {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::csvRows;
using testing::readFile;
using testing::writeFile;

// Runs a one-row sweep in `folder` on the data files of `data`; returns its
// exit status.
int sweepWith(const fs::path& folder, const fs::path& table) {
    const fs::path data = folder / "data";
    fs::create_directories(data);
    fs::copy_file(table, data / "Att_Coeff2023.dat");
    for (const char* name : {"water.dat", "ICRUSoft.dat"}) fs::copy_file(fs::path(SHIPPED_DATA) / name, data / name);
    writeFile(folder / "conditions.csv", std::string(kConditionsHeader) +
                                             "\r\n"
                                             "w60,60,12,1,0.5,0,10,300,birch,constant,water\r\n");
    const std::string command = "cd '" + folder.string() + "' && '" SWEEP_EXE
                                "' --threads 2 --data data conditions.csv out < /dev/null > /dev/null 2>&1";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(SweepOldTable, TheWaterKermaFiguresAreNotAvailableAndTheRestAsOnTheShippedTable) {
    ScratchFolder old, shipped;
    ASSERT_EQ(sweepWith(old.path(), fs::path(RECORD_FIXTURES) / "old_coefficient_table.dat"), 0);
    ASSERT_EQ(sweepWith(shipped.path(), fs::path(SHIPPED_DATA) / "Att_Coeff2023.dat"), 0);
    EXPECT_EQ(readFile(old / "out/w60/result.csv"), readFile(shipped / "out/w60/result.csv"));

    const auto rows = csvRows(readFile(old / "out/summary.csv"));
    const auto reference = csvRows(readFile(shipped / "out/summary.csv"));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(reference.size(), 1u);
    const auto& row = rows[0];
    EXPECT_EQ(row.at("status"), "ok");
    EXPECT_EQ(row.at("message"), "not available: waterKerma: Att_Coeff2023.dat: row 5: the energy-absorption "
                                 "coefficient of column 7 (water) is not a positive number");
    EXPECT_EQ(reference[0].at("message"), "");
    int notAvailable = 0;
    for (const auto& [column, text] : row) {
        if (column == "message" || column == "#fields") continue;
        const bool water = column.find("water") != std::string::npos;
        if (water) {
            EXPECT_EQ(text, "n/a") << column;
            EXPECT_NE(reference[0].at(column), "n/a") << column;
            notAvailable += text == "n/a";
        } else {
            EXPECT_EQ(text, reference[0].at(column)) << column;
        }
    }
    // backscatter_water_disc, u_backscatter_water_disc, water_to_air_kerma_* and
    // the rest: every water figure at every place it is formed at.
    EXPECT_GE(notAvailable, 40);
    EXPECT_NE(row.at("backscatter_air_disc"), "");
    EXPECT_NE(row.at("backscatter_air_disc"), "n/a");
}

}  // namespace
}  // namespace sweep
