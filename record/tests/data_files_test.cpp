/*
 * Tests how a data file such as water.dat is found: locateDataFile looks first in the working
 * folder, matching the name in any letter case, and otherwise in the installed folder, which
 * installedDataFolder reports. Each case writes files into two ScratchFolder instances and checks
 * both the reported origin and the exact path taken. When no copy exists, the working folder path
 * with the asked spelling is returned, and two working entries that differ only in case make the
 * lookup throw.
 */
#include "record/data_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "record/engine_error.h"
#include "record_test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using record_test::ScratchFolder;

TEST(DataFiles, InstalledFolderIsTheBuildsPrefixWithShareCorvane) {
    // Held for the test's scope so the folder comes from the build's own prefix, not from the
    // setting CTest gives each test.
    const record_test::NoInstalledData unset(std::nullopt);  // CTest sets it for every test
    const fs::path installed = installedDataFolder();
    ASSERT_FALSE(installed.empty());
    EXPECT_TRUE(installed.is_absolute()) << installed;
    EXPECT_EQ(installed.filename(), "corvane");
    // The result is an absolute path ending in share/corvane.
    EXPECT_EQ(installed.parent_path().filename(), "share");
}

// Which file is taken, by what the working folder and the installed folder hold.
TEST(DataFiles, WorkingFolderFirstThenInstalledCopy) {
    struct Case {
        const char* what;
        std::vector<std::string> working;    // files in the working folder
        std::vector<std::string> installed;  // files in the installed folder
        bool withInstalledFolder;
        DataFileOrigin origin;
        const char* takenName;  // the entry taken, in the folder of its origin
    };
    // A match in the working folder in any letter case wins over an exact installed copy, and the
    // installed folder is searched in any case too. With no copy anywhere, or with no installed
    // folder, the working folder path spelled as asked is returned.
    const Case cases[] = {
        {"exact name in the working folder", {"water.dat"}, {"water.dat"}, true, DataFileOrigin::WorkingFolder, "water.dat"},
        {"other letter case in the working folder", {"WATER.DAT"}, {"water.dat"}, true, DataFileOrigin::WorkingFolder, "WATER.DAT"},
        {"missing in the working folder", {"ICRUSoft.dat"}, {"water.dat"}, true, DataFileOrigin::InstalledFolder, "water.dat"},
        {"other letter case asked of the installed folder", {}, {"WATER.dat"}, true, DataFileOrigin::InstalledFolder, "WATER.dat"},
        {"missing in both", {}, {"ICRUSoft.dat"}, true, DataFileOrigin::WorkingFolder, "water.dat"},
        {"no installed folder known", {}, {}, false, DataFileOrigin::WorkingFolder, "water.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchFolder working;
        const ScratchFolder installed;
        for (const std::string& name : c.working) working.write(name, "w");
        for (const std::string& name : c.installed) installed.write(name, "i");
        // An empty path means no installed folder is known.
        const fs::path installedFolder = c.withInstalledFolder ? installed.path() : fs::path();
        const DataFileLocation located = locateDataFile(working.path(), "water.dat", installedFolder);
        EXPECT_EQ(located.origin, c.origin);
        // takenName is relative to the folder its origin names.
        const fs::path& home = c.origin == DataFileOrigin::InstalledFolder ? installed.path() : working.path();
        EXPECT_EQ(located.path, home / c.takenName);
    }
}

TEST(DataFiles, DanglingLinkInTheWorkingFolderIsStillTheWorkingFolders) {
    const ScratchFolder working;
    const ScratchFolder installed;
    installed.write("water.dat", "i");
    // create_symlink(target, link) makes water.dat point at a file that does not exist; the entry
    // still counts as present in the working folder, so the installed copy is not taken.
    fs::create_symlink(working / "gone.dat", working / "water.dat");
    const DataFileLocation located = locateDataFile(working.path(), "water.dat", installed.path());
    EXPECT_EQ(located.origin, DataFileOrigin::WorkingFolder);
    EXPECT_EQ(located.path, working / "water.dat");
}

// Water.dat and WATER.dat both match water.dat, so the lookup throws OpenFailed with "ambiguous"
// in the message before the installed folder is tried.
TEST(DataFiles, AmbiguousNameInTheWorkingFolderIsRefusedDespiteTheInstalledCopy) {
    const ScratchFolder working;
    const ScratchFolder installed;
    working.write("Water.dat", "a");
    working.write("WATER.dat", "b");
    installed.write("water.dat", "i");
    try {
        locateDataFile(working.path(), "water.dat", installed.path());
        FAIL() << "an ambiguous name was accepted";
    } catch (const EngineError& e) {
        EXPECT_NE(e.message().find("ambiguous"), std::string::npos) << e.message();
        EXPECT_EQ(e.status(), ExitStatus::OpenFailed);
    }
}

}  // namespace
}  // namespace corvane
