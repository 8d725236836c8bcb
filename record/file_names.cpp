/*
 * Matches file names to folder entries, folding only ASCII letter case. lookUp is the shared step:
 * it checks the exact name and scans the folder only when that name is absent. It returns the
 * case-insensitive matches in sorted order. nameAmbiguity and resolveFileName both read that
 * result. caseVariants runs its own scan for the other spellings.
 */
#include "record/file_names.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "record/engine_error.h"
#include "record/message_text.h"

namespace corvane {
namespace {

// Only A–Z are folded, byte by byte, and any other byte must match exactly. Texts of different
// lengths fail at once.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct Lookup {
    std::filesystem::path exact;
    bool exactExists = false;
    std::vector<std::filesystem::path> matches;  // when the exact name does not exist
};

Lookup lookUp(const std::filesystem::path& folder, std::string_view name) {
    Lookup lookup;
    lookup.exact = folder / std::filesystem::path(std::string(name));
    std::error_code ec;
    // A dangling symbolic link is an entry of that name too.
    lookup.exactExists = std::filesystem::exists(std::filesystem::symlink_status(lookup.exact, ec));
    if (lookup.exactExists) return lookup;
    // A folder that cannot be opened yields no matches, and an empty folder means the current
    // directory.
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
        if (equalIgnoringAsciiCase(entry.path().filename().string(), name)) lookup.matches.push_back(entry.path());
    }
    // Sorting makes the list in the ambiguity report independent of directory order.
    std::sort(lookup.matches.begin(), lookup.matches.end());
    return lookup;
}

}  // namespace

std::string nameAmbiguity(const std::filesystem::path& folder, std::string_view name) {
    const Lookup lookup = lookUp(folder, name);
    if (lookup.matches.size() < 2) return {};
    std::string list;
    for (std::size_t i = 0; i < lookup.matches.size(); ++i) {
        // Two matches give "\"A.dat\" and \"a.DAT\"" and three give "x, y and z", each name quoted
        // by quotedBytes.
        if (i > 0) list += i + 1 == lookup.matches.size() ? " and " : ", ";
        list += quotedBytes(lookup.matches[i].filename().string());
    }
    const bool two = lookup.matches.size() == 2;
    return "the name is ambiguous: " + list + (two ? " both" : " all") +
           " match it without regard to letter case; rename or remove " + (two ? "one of them" : "all but one");
}

std::filesystem::path resolveFileName(const std::filesystem::path& folder, std::string_view name) {
    const Lookup lookup = lookUp(folder, name);
    // When the exact name exists, matches is empty and the exact path is returned below.
    if (lookup.matches.size() == 1) return lookup.matches.front();
    // The folder is looked up a second time to build the reason.
    if (lookup.matches.size() > 1) throw openError(std::string(name), nameAmbiguity(folder, name));
    return lookup.exact;
}

std::vector<std::filesystem::path> caseVariants(const std::filesystem::path& folder, std::string_view name) {
    std::vector<std::filesystem::path> variants;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
        const std::string entryName = entry.path().filename().string();
        // Unlike lookUp, the exact spelling is skipped rather than ending the scan. Other
        // spellings are therefore listed even when the exact file exists.
        if (entryName != name && equalIgnoringAsciiCase(entryName, name)) variants.push_back(entry.path());
    }
    std::sort(variants.begin(), variants.end());
    return variants;
}

}  // namespace corvane
