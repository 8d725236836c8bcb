#pragma once
// Reading a whole input file safely: only a regular file (a FIFO, a device or
// a folder is refused at once, also behind a link), never more than its size
// limit and one byte, whatever size the file claims; and the one way its text
// is split into lines (CR LF, LF or a lone CR).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "record/engine_error.h"

namespace corvane {

// A file that cannot be read, or whose content is not what its format
// requires. The report is the engine's ("read error: <file>: <problem>"),
// and the file and the problem are kept apart for programs that word their
// reports otherwise.
class InputFileError : public EngineError {
public:
    InputFileError(ExitStatus status, std::string file, std::string problem);
    const std::string& file() const { return file_; }
    const std::string& problem() const { return problem_; }

private:
    std::string file_;
    std::string problem_;
};

// An open error (ExitStatus::OpenFailed), a read error (ReadFailed) or a data
// error (InvalidData) of `file`.
InputFileError inputOpenError(const std::string& file, const std::string& problem);
InputFileError inputReadError(const std::string& file, const std::string& problem);
InputFileError inputDataError(const std::string& file, const std::string& problem);

// The whole content of the regular file `path` of at most `limit` bytes. The
// file is opened without blocking (a FIFO without writer cannot hold the
// caller) and its kind is taken from the open descriptor. Throws
// InputFileError naming `shownName`: "cannot open: no such file", "cannot
// open: <reason>", "cannot read: not a regular file (<kind>)", "cannot read:
// more than the <limit> bytes such a file can hold" or "read error: <reason>".
std::string readBoundedFile(const std::filesystem::path& path, std::uintmax_t limit,
                            const std::string& shownName);

// The same, the file named by its path as given.
std::string readBoundedFile(const std::filesystem::path& path, std::uintmax_t limit);

// The lines of a text without their ends: CR LF, LF or a lone CR ends a line.
// A text ending in a line end gives no empty line after it; an empty text
// gives no line.
std::vector<std::string_view> splitLines(std::string_view text);

}  // namespace corvane
