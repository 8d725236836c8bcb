#pragma once
// The library's error reports of its input files, the record's reports among them.

#include <filesystem>
#include <string>

namespace corvane {
class InputFileError;
}

namespace analysis::detail {

// The record's report of a file as an AnalysisError: "file: problem".
[[noreturn]] void rethrow(const corvane::InputFileError& error);

// "file: problem" as the message of an AnalysisError.
[[noreturn]] void fail(const std::filesystem::path& path, const std::string& problem);

}  // namespace analysis::detail
