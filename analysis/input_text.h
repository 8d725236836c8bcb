#pragma once
// Reading the library's input files safely, with the library's error reports.

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvane {
class InputFileError;
}

namespace analysis::detail {

// The whole content of a regular file of at most `limit` bytes, read by the
// record's bounded reader. Throws AnalysisError naming the file when it is
// missing, not a regular file, larger than the limit or unreadable.
std::string readBoundedFile(const std::filesystem::path& path, std::uintmax_t limit);

// The record's report of a file as an AnalysisError: "file: problem".
[[noreturn]] void rethrow(const corvane::InputFileError& error);

// "file: problem" as the message of an AnalysisError.
[[noreturn]] void fail(const std::filesystem::path& path, const std::string& problem);

}  // namespace analysis::detail
