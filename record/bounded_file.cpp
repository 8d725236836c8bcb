/*
 * Reads an input file whole, within a byte limit, and splits text into lines. readBoundedFile
 * opens without blocking and checks the open descriptor for a regular file. It compares the
 * claimed size with the limit, then clears O_NONBLOCK and reads at most limit + 1 bytes, so a file
 * that grew past its stat size still fails. Every failure is an InputFileError from the three
 * input...Error helpers, whose report prefix follows its status.
 */
#include "record/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record/text_file.h"

namespace corvane {
namespace {

// OpenFailed and InvalidData have their own prefixes; ReadFailed and any other status read "read
// error: ".
std::string prefixOf(ExitStatus status) {
    switch (status) {
        case ExitStatus::OpenFailed: return "open error: ";
        case ExitStatus::InvalidData: return "data error: ";
        default: return "read error: ";
    }
}

// Closes the descriptor when the read ends, whichever way.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// The report joins prefix, file and problem: OpenFailed, "a.dat", "cannot open: no such file"
// gives "open error: a.dat: cannot open: no such file".
InputFileError::InputFileError(ExitStatus status, std::string file, std::string problem)
    : EngineError(status, prefixOf(status) + file + ": " + problem), file_(std::move(file)),
      problem_(std::move(problem)) {}

InputFileError inputOpenError(const std::string& file, const std::string& problem) {
    return InputFileError(ExitStatus::OpenFailed, file, problem);
}
InputFileError inputReadError(const std::string& file, const std::string& problem) {
    return InputFileError(ExitStatus::ReadFailed, file, problem);
}
InputFileError inputDataError(const std::string& file, const std::string& problem) {
    return InputFileError(ExitStatus::InvalidData, file, problem);
}

std::string readBoundedFile(const std::filesystem::path& path, std::uintmax_t limit, const std::string& shownName) {
    const Descriptor in{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (in.fd < 0) {
        const int error = errno;
        if (error == ENOENT) throw inputOpenError(shownName, "cannot open: no such file");
        throw inputOpenError(shownName, std::string("cannot open: ") + std::strerror(error));
    }
    struct stat status {};
    if (::fstat(in.fd, &status) != 0) throw inputOpenError(shownName, std::string("cannot open: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) {
        throw inputOpenError(shownName, "cannot read: not a regular file (" + fileKindText(status.st_mode) + ")");
    }
    const auto tooLarge = [&] {
        return inputReadError(shownName, "cannot read: more than the " + std::to_string(limit) +
                                             " bytes such a file can hold");
    };
    // A size already past the limit fails before any byte is read.
    if (static_cast<std::uintmax_t>(status.st_size) > limit) throw tooLarge();
    ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);
    // The claimed size is not trusted: at most one byte past the limit is
    // read, which is enough to tell that the file is too large.
    std::string text;
    // Reserving the claimed size is only a hint; the loop below, not this figure, bounds the text.
    text.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    // Each read is capped by room = limit + 1 - size, so text never exceeds limit + 1. With limit
    // 10 and a 20-byte file, the first read asks 11, the text reaches 11 and the loop ends in
    // tooLarge.
    while (text.size() <= limit) {
        const std::uintmax_t room = limit + 1 - text.size();
        const std::size_t wanted = room < sizeof buffer ? static_cast<std::size_t>(room) : sizeof buffer;
        ssize_t n;
        do {
            n = ::read(in.fd, buffer, wanted);
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw inputReadError(shownName, std::string("read error: ") + std::strerror(errno));
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.size() > limit) throw tooLarge();
    return text;
}

std::string readBoundedFile(const std::filesystem::path& path, std::uintmax_t limit) {
    return readBoundedFile(path, limit, path.string());
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF skips two characters, a lone CR or LF one: "a\r\nb\rc\n" gives "a", "b", "c".
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

}  // namespace corvane
