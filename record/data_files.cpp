/*
 * Finds the path a named data file is opened from. The working folder comes first, with its names
 * matched ignoring letter case. The installed folder is tried next, unless the environment
 * variable switches it off. Otherwise the working path is returned, so that opening it reports the
 * file missing.
 */
#include "record/data_files.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "record/file_names.h"

#ifndef CORVANE_DATA_DIR
// Without a folder fixed at build time the installed path is empty, and locateDataFile then skips
// that folder.
#define CORVANE_DATA_DIR ""
#endif

namespace corvane {

std::filesystem::path installedDataFolder() {
    const char* off = std::getenv(kNoInstalledDataVariable);
    // An unset variable, an empty value or "0" keeps the installed folder.
    if (off != nullptr && *off != '\0' && std::string_view(off) != "0") return {};
    return std::filesystem::path(CORVANE_DATA_DIR);
}

DataFileLocation locateDataFile(const std::filesystem::path& folder, std::string_view name,
                                const std::filesystem::path& installed) {
    const std::filesystem::path working = resolveFileName(folder, name);
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(working, ec))) {
        return {working, DataFileOrigin::WorkingFolder};
    }
    if (!installed.empty()) {
        // Matched without regard to letter case there too: the front-end
        // asks for "Att_coeff2023.dat".
        if (nameAmbiguity(installed, name).empty()) {
            const std::filesystem::path copy = resolveFileName(installed, name);
            // status follows links, so a dangling link in the installed folder does not count as
            // the file.
            if (std::filesystem::exists(std::filesystem::status(copy, ec))) return {copy, DataFileOrigin::InstalledFolder};
        }
    }
    return {working, DataFileOrigin::WorkingFolder};
}

}  // namespace corvane
