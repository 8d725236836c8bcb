#pragma once
// What every fuzz target shares: a private folder for the files a reader
// takes by path, and the one rule of an outcome. A reader that refuses its
// input with its documented error has done its job; any other exception is
// a finding, reported with its message before the target aborts (libFuzzer
// then keeps the input that caused it). Crashes, sanitizer reports, leaks,
// timeouts and running out of memory are findings by themselves.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

// A folder of this process alone, made once under $TMPDIR (or /tmp) and
// removed when the process ends.
const std::filesystem::path& scratchFolder();

// Writes `bytes` as the whole content of `name` inside scratchFolder() (or of
// the folder below it that `name` names), replacing what the last input left,
// and returns its path.
std::filesystem::path writeInput(const std::filesystem::path& name, std::string_view bytes);

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Reports an exception the reader does not document and ends the process.
[[noreturn]] void undocumentedException(const char* what);

}  // namespace fuzz

// Runs `statement`; the exceptions listed after it are the reader's normal
// refusals, anything else is a finding.
#define FUZZ_READER(statement, ...)                                  \
    try {                                                            \
        statement;                                                   \
    } __VA_ARGS__ catch (const std::exception& e) {                  \
        fuzz::undocumentedException(e.what());                       \
    } catch (...) {                                                  \
        fuzz::undocumentedException("an exception of unknown type"); \
    }

#define FUZZ_REFUSAL(type) catch (const type&) {}
