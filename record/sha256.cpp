/*
 * Computes SHA-256 through OpenSSL's EVP interface, either over bytes in memory or over a regular
 * file read in 64 KiB pieces, and returns the digest as lower-case hex. Both paths share
 * newDigest, update and finish. The unique_ptr frees the context on every exit, including a throw.
 */
#include "record/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "record/engine_error.h"

namespace corvane {
namespace {

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Context newDigest() {
    Context context(EVP_MD_CTX_new());
    // These failures throw std::runtime_error, not the EngineError that the file's open and read
    // errors raise.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("the SHA-256 digest cannot be started");
    }
    return context;
}

void update(EVP_MD_CTX* context, const void* bytes, std::size_t size) {
    if (EVP_DigestUpdate(context, bytes, size) != 1) throw std::runtime_error("the SHA-256 digest failed");
}

std::string finish(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context, digest, &size) != 1) throw std::runtime_error("the SHA-256 digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    // Each byte becomes two digits, high nibble first, so byte 0x3A gives "3a" and the 32 bytes of
    // SHA-256 give 64 characters.
    for (unsigned int i = 0; i < size; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0F]);
    }
    return text;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    const Context context = newDigest();
    update(context.get(), bytes.data(), bytes.size());
    return finish(context.get());
}

std::string sha256HexOfFile(const std::filesystem::path& path, const std::string& shownName) {
    // With O_NONBLOCK, opening a FIFO for reading does not wait for a writer, so such a file
    // reaches the regular-file check below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw openError(shownName, std::strerror(errno));
    // Closes the descriptor on every exit from here on, the throws included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw readError(shownName, std::strerror(errno));
    // The check runs on the open descriptor, so the file checked is the file read.
    if (!S_ISREG(status.st_mode)) throw openError(shownName, "not a regular file");
    const Context context = newDigest();
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A read interrupted by a signal is simply tried again.
            if (errno == EINTR) continue;
            throw readError(shownName, std::strerror(errno));
        }
        if (got == 0) break;
        update(context.get(), buffer, static_cast<std::size_t>(got));
    }
    return finish(context.get());
}

}  // namespace corvane
