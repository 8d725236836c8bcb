/*
 * Writes a run's result file and its companion as one pair through replaceFilesWhole, handing it
 * every name under which an old companion may sit so that the old companion can be removed before
 * the new result arrives.
 */
#include "record/run_files.h"

#include <vector>

#include "record/atomic_file.h"
#include "record/file_names.h"

namespace corvane {

void writeResultAndCompanion(const std::filesystem::path& folder, const std::string& resultName,
                             const std::string& resultText, const CompanionFile& companion) {
    const std::string companionName = companionNameFor(folder, resultName);
    // The old companion in every spelling of its name goes before the new
    // result arrives.
    const std::filesystem::path written(companionName);
    std::vector<std::filesystem::path> oldCompanions{written};
    // Each letter-case spelling that caseVariants finds for the companion's file name is added to
    // the list, under the written name's parent path.
    for (const std::filesystem::path& variant : caseVariants(folderOf(folder / written), written.filename().string())) {
        oldCompanions.push_back(written.parent_path() / variant.filename());
    }
    replaceFilesWhole(folder,
                      {WholeFile{resultName, resultText, NameMatch::IgnoringCase},
                       WholeFile{companionName, formatCompanionFile(companion), NameMatch::Exact}},
                      oldCompanions);
}

}  // namespace corvane
