#include "files/result_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "record/atomic_file.h"
#include "record/engine_error.h"
#include "record/file_names.h"
#include "record/result_file.h"
#include "record/message_text.h"
#include "record/text_file.h"

namespace corvane {

std::string resultFileName(const RunParameters& parameters) {
    std::string name = parameters.resultFileName;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    return name;
}

std::string formatResultFile(const RunParameters& p, const Tallies& tallies) {
    static_assert(kSpheres == kResultSpheres && kBins == kResultBins);
    ResultCounts counts;
    counts.binCount = binsInTables(p.binCount);
    for (int k = 1; k <= counts.binCount; ++k) {
        counts.incident[k] = tallies.incidentCount(k);
        for (int s = 0; s < kSpheres; ++s) {
            counts.depth[s][0][k] = tallies.count(s, kPrimary, k);
            counts.depth[s][1][k] = tallies.count(s, kScattered, k);
            counts.depth[s][2][k] = tallies.totalCount(s, k);
        }
    }
    return formatResultFile(static_cast<const Conditions&>(p), counts);
}

std::string resultTargetProblem(const std::filesystem::path& folder, const std::string& name, NameMatch match) {
    const bool exact = match == NameMatch::Exact;
    if (const std::string ambiguity = exact ? std::string() : nameAmbiguity(folder, name); !ambiguity.empty()) {
        return ": " + ambiguity;
    }
    const std::filesystem::path target = exact ? folder / name : resolveFileName(folder, name);
    std::error_code ec;
    if (exact) {
        // Older spellings of the name are removed after the write; one that is
        // not a file would stay beside the new one, so it is refused now.
        for (const std::filesystem::path& variant : caseVariants(folderOf(target), target.filename().string())) {
            using std::filesystem::file_type;
            const file_type type = std::filesystem::symlink_status(variant, ec).type();
            const std::string kind = type == file_type::directory ? "a folder"
                                     : type == file_type::character ? "a character device"
                                     : type == file_type::block ? "a block device"
                                     : type == file_type::fifo ? "a FIFO"
                                     : type == file_type::socket ? "a socket"
                                                                 : "";
            if (!kind.empty()) {
                return " differs only in letter case from " + quotedBytes(variant.filename().string()) + ", which is " +
                       kind + "; an older spelling of the name is removed after the write, and " + kind +
                       " never is";
            }
        }
    }
    if (std::filesystem::is_directory(target, ec)) return " is the name of a folder; it must name a file";
    if (const std::string kind = specialFileKind(target); !kind.empty()) {
        return " points at " + kind + "; only a regular file or a symbolic link is replaced by a result";
    }
    const std::filesystem::path dir = folderOf(target);
    const std::string shownDir = quotedBytes(dir.string());
    if (!std::filesystem::is_directory(dir, ec)) {
        return ": the folder " + shownDir + " does not exist; the result file could not be created";
    }
    // The same steps as the final write: a file created beside the target, then
    // removed again.
    std::string probe;
    const int fd = createTemporaryBeside(dir, probe);
    if (fd < 0) {
        const int error = errno;
        const bool denied = error == EACCES || error == EPERM || error == EROFS;
        return ": the folder " + shownDir + (denied ? " is not writable (" : " does not take a new file (") +
               std::strerror(error) + "); the result file could not be created";
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

void writeResultFile(const std::filesystem::path& folder, const RunParameters& p, const Tallies& tallies) {
    const std::string text = formatResultFile(p, tallies);

    const std::string name = resultFileName(p);
    if (name.empty()) throw writeError("(blank name)", "the result file name is blank");
    replaceFileWhole(folder, name, text);
}

}  // namespace corvane
