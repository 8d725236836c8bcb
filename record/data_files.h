#pragma once
// Where the data files ("Att_Coeff2023.dat", "water.dat", "ICRUSoft.dat") are
// read from: the working folder first, its names matched without regard to
// letter case; a file missing there is taken from the folder the data files
// were installed in (<prefix>/share/corvane, fixed when the programs were
// built), so that an installed program runs in an empty folder. The
// environment variable CORVANE_NO_INSTALLED_DATA (any value but empty or 0)
// switches the installed folder off: the tests set it, so that a data file
// they leave out stays missing on a machine where the programs are installed.
//
//   const DataFileLocation water = locateDataFile(".", "water.dat");
//   if (water.origin == DataFileOrigin::InstalledFolder) ...say so...
//   readMaterialTable(water.path);

#include <filesystem>
#include <string_view>

namespace corvane {

enum class DataFileOrigin { WorkingFolder, InstalledFolder };

struct DataFileLocation {
    std::filesystem::path path;
    DataFileOrigin origin = DataFileOrigin::WorkingFolder;
};

// The folder the data files are installed in (CMake's install prefix with
// share/corvane); empty in a build that knows of none, and while
// CORVANE_NO_INSTALLED_DATA is set.
std::filesystem::path installedDataFolder();

// The environment variable that switches the installed folder off.
inline constexpr const char* kNoInstalledDataVariable = "CORVANE_NO_INSTALLED_DATA";

// The file `name` to open: the entry of `folder` that resolveFileName gives
// when there is one (a dangling link included, so that opening it says why);
// otherwise the file of that name in `installed` (also matched without regard
// to letter case) when it exists; otherwise folder / name, so
// that opening it reports the file missing from the working folder. Throws
// EngineError (open) when the name is ambiguous in `folder`, as
// resolveFileName does, whatever the installed folder holds.
DataFileLocation locateDataFile(const std::filesystem::path& folder, std::string_view name,
                                const std::filesystem::path& installed = installedDataFolder());

}  // namespace corvane
