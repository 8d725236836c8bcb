/*
 * Reads one regular file through an 8 KB buffer, with peekByte refilling it only when it is empty
 * and nextByte consuming one byte and copying it to the keep sink. nextLine, skipByteOrderMark and
 * takeRest are all built on these two, so every byte they take is also kept. skipByteOrderMark
 * must come before the first nextLine.
 */
#include "record/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record/engine_error.h"

namespace corvane {
std::string fileKindText(unsigned mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "not a regular file";
}

std::string specialFileKind(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return {};
    // lstat does not follow a final link, so a link, even one to a FIFO, gives empty here, as does
    // a path lstat cannot reach.
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode)) return {};
    return fileKindText(status.st_mode);
}

TextFile::TextFile(const std::filesystem::path& path, std::string shownName) : shownName_(std::move(shownName)) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throw openError(shownName_, std::strerror(errno));
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        // errno is saved first because close may change it before the message is built.
        const int error = errno;
        ::close(fd_);
        throw openError(shownName_, std::strerror(error));
    }
    // The check uses fstat on the open descriptor, so it judges the file actually opened.
    if (!S_ISREG(status.st_mode)) {
        ::close(fd_);
        throw openError(shownName_, "the name points at " + fileKindText(status.st_mode) + "; only a regular file is read");
    }
}

TextFile::~TextFile() { ::close(fd_); }

int TextFile::peekByte() {
    // At the end of the file begin_ and end_ stay equal, so every later call reads again and
    // returns -1.
    if (begin_ == end_) {
        ssize_t n;
        do {
            n = ::read(fd_, buffer_, sizeof buffer_);
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw readError(shownName_, std::strerror(errno));
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
        if (n == 0) return -1;
    }
    return static_cast<unsigned char>(buffer_[begin_]);
}

int TextFile::nextByte() {
    const int byte = peekByte();
    if (byte >= 0) {
        if (kept_) kept_->push_back(buffer_[begin_]);
        ++begin_;
    }
    return byte;
}

void TextFile::skipByteOrderMark() {
    static const unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
    // The buffer is empty before the first line: fill it, then look.
    if (peekByte() < 0) return;
    // The mark is matched only when at least three bytes are buffered.
    if (end_ - begin_ >= 3 && std::memcmp(buffer_ + begin_, kMark, 3) == 0) {
        if (kept_) kept_->append(buffer_ + begin_, 3);
        begin_ += 3;
    }
}

bool TextFile::takeRest(std::size_t limit) {
    for (std::size_t taken = 0; taken < limit; ++taken) {
        if (nextByte() < 0) return true;
    }
    // With limit 3 and exactly 3 bytes left, the loop takes all three and this peek returns -1, so
    // the result is true.
    return peekByte() < 0;
}

bool TextFile::nextLine(std::string& line) {
    line.clear();
    int byte = nextByte();
    if (byte < 0) return false;
    ++lineNumber_;
    while (byte >= 0 && byte != '\n' && byte != '\r') {
        // A line of exactly kLongestLine bytes is accepted; the next byte throws.
        if (line.size() == kLongestLine) {
            throw readError(shownName_, "line " + std::to_string(lineNumber_) + " is longer than " +
                                            std::to_string(kLongestLine) + " bytes");
        }
        line.push_back(static_cast<char>(byte));
        byte = nextByte();
    }
    // A lone CR ends the line without consuming the following byte.
    if (byte == '\r' && peekByte() == '\n') nextByte();
    return true;
}

}  // namespace corvane
