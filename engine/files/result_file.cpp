/*
 * Builds the run's result file and checks in advance whether it can be written. formatResultFile
 * copies the batch-summed tallies into the record's count layout and passes them, with the
 * conditions, to the record's formatter. resultTargetProblem checks name length part by part, then
 * ambiguity, the target's kind and the folder, and finally creates and removes a probe file the
 * way the real write would. writeResultFile formats the text, trims the name, refuses a blank one
 * and replaces the file whole.
 */
#include "files/result_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
    // The tally grid and the record's layout must agree, or the indices copied below would not
    // line up.
    static_assert(kSpheres == kResultSpheres && kBins == kResultBins);
    ResultCounts counts;
    // Bin 0 stays unused and the loop starts at 1; a binCount of 400 fills bins 1..300, and one of
    // 0 or below fills none.
    counts.binCount = binsInTables(p.binCount);
    for (int k = 1; k <= counts.binCount; ++k) {
        counts.incident[k] = tallies.incidentCount(k);
        for (int s = 0; s < kSpheres; ++s) {
            counts.depth[s][0][k] = tallies.count(s, kPrimary, k);
            counts.depth[s][1][k] = tallies.count(s, kScattered, k);
            counts.depth[s][2][k] = tallies.totalCount(s, k);
        }
    }
    // The cast picks the record's overload for the conditions alone, leaving out the derived
    // values.
    return formatResultFile(static_cast<const Conditions&>(p), counts);
}

namespace {

// A part of `name` (between slashes) longer than the folder it would lie in
// takes for a file name (pathconf _PC_NAME_MAX: 255 bytes on ext4), which
// no check that creates a file of another name beside it would see; a
// folder that does not exist yet takes the limit of the one it would lie in.
std::string nameLengthProblem(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::path dir = folder;
    // NAME_MAX is used until pathconf answers; for a folder that does not exist yet, the limit of
    // the last folder that answered carries over.
    long limit = NAME_MAX;
    for (std::size_t start = 0; start < name.size();) {
        // With no further slash, find returns npos and min clamps it to the size; for "a/b" the
        // parts are "a" (start becomes 2), then "b".
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        start = end + 1;
        // Leading, trailing or doubled slashes give empty parts, which are skipped.
        if (part.empty()) continue;
        if (const long own = ::pathconf(dir.c_str(), _PC_NAME_MAX); own > 0) limit = own;
        if (part.size() > static_cast<std::size_t>(limit)) {
            // A name of one part reads " is N bytes long"; a longer path quotes the offending
            // part.
            return (part.size() == name.size() ? std::string(" is ") : ": its part " + quotedBytes(part) + " is ") +
                   std::to_string(part.size()) + " bytes long; a file name in the folder " +
                   quotedBytes(dir.string()) + " may have at most " + std::to_string(limit) + " bytes";
        }
        // Descending means the next part is checked against the folder it would lie in.
        dir /= part;
    }
    return {};
}

}  // namespace

std::string resultTargetProblem(const std::filesystem::path& folder, const std::string& name, NameMatch match) {
    if (const std::string tooLong = nameLengthProblem(folder, name); !tooLong.empty()) return tooLong;
    const bool exact = match == NameMatch::Exact;
    // An ambiguity is only looked for when letter case is ignored.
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
            // symlink_status does not follow links, so a symbolic link here is not refused; a
            // missing entry or an error yields an empty kind and passes too.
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
    // is_directory follows links, so a link to a folder is refused as well.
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
        // errno is saved at once so that the string building below cannot change it.
        const int error = errno;
        // Only these three errors count as "not writable"; any other, such as a full disk, is
        // reported as the folder not taking a new file.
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
    // A blank name is refused here, before anything is created in the folder.
    if (name.empty()) throw writeError("(blank name)", "the result file name is blank");
    replaceFileWhole(folder, name, text);
}

}  // namespace corvane
