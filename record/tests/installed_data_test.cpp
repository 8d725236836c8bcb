// The installed data folder as a program built for a prefix takes it: this
// test program has its own copy of the lookup, configured with a folder of
// the build tree that it fills itself, so that the fallback is tried on a
// machine where nothing is installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "record/data_files.h"
#include "record_test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using record_test::NoInstalledData;
using record_test::ScratchFolder;

// CTest sets the switch for every test, so that no test sees an installed copy.
TEST(InstalledData, EveryTestRunsWithTheInstalledFolderSwitchedOff) {
    const char* value = std::getenv(kNoInstalledDataVariable);
    ASSERT_NE(value, nullptr) << "run through ctest, which sets " << kNoInstalledDataVariable << "=1";
    EXPECT_STREQ(value, "1");
    EXPECT_TRUE(installedDataFolder().empty()) << installedDataFolder();
}

// A data file missing from the working folder is taken from the installed
// folder, unless the switch is set.
TEST(InstalledData, MissingFileIsTakenFromTheInstalledFolderUnlessSwitchedOff) {
    const fs::path installed = CORVANE_DATA_DIR;
    // The prefix the build was configured with, filled as an installation would.
    const fs::path prefix = installed.parent_path().parent_path();
    fs::remove_all(prefix);
    fs::create_directories(installed);
    std::ofstream(installed / "water.dat") << "i";
    const ScratchFolder working;
    const struct {
        std::optional<std::string> value;
        bool fallback;
    } cases[] = {{std::nullopt, true}, {"", true}, {"0", true}, {"1", false}, {"yes", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : "unset");
        const NoInstalledData setting(c.value);
        EXPECT_EQ(installedDataFolder(), c.fallback ? installed : fs::path());
        // The lookup's own default, as Corvane, Tessaray, corvane-sweep and
        // the Python module call it.
        const DataFileLocation located = locateDataFile(working.path(), "water.dat");
        EXPECT_EQ(located.origin, c.fallback ? DataFileOrigin::InstalledFolder : DataFileOrigin::WorkingFolder);
        EXPECT_EQ(located.path, (c.fallback ? installed : working.path()) / "water.dat");
    }
    fs::remove_all(prefix);
}

}  // namespace
}  // namespace corvane
