/*
 * Each fuzz input becomes a file in a per-process scratch folder, and every failure aborts so that
 * libFuzzer keeps the input. scratchFolder makes the folder on first use and arranges its removal
 * at exit. writeInput builds on it, and undocumentedException is the abort that FUZZ_READER takes
 * for an unexpected exception.
 */
#include "harness.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace fuzz {

namespace {

std::filesystem::path makeScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the new folder's path; an
    // empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("corvane fuzz: cannot make a scratch folder");
        std::abort();
    }
    return pattern;
}

}  // namespace

const std::filesystem::path& scratchFolder() {
    // Never destroyed: the removal at exit still needs it.
    static const std::filesystem::path* const folder = [] {
        const auto* made = new std::filesystem::path(makeScratchFolder());
        std::atexit([] {
            std::error_code ec;
            // The error_code form keeps a failed removal from throwing during exit.
            std::filesystem::remove_all(scratchFolder(), ec);
        });
        return made;
    }();
    return *folder;
}

std::filesystem::path writeInput(const std::filesystem::path& name, std::string_view bytes) {
    const std::filesystem::path file = scratchFolder() / name;
    // This lets a name such as "r0/out.json" land in a subfolder.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close, so a failed final flush also aborts.
    if (!out) {
        std::fprintf(stderr, "corvane fuzz: cannot write %s\n", file.c_str());
        std::abort();
    }
    return file;
}

void undocumentedException(const char* what) {
    std::fprintf(stderr, "corvane fuzz: the reader threw an exception it does not document: %s\n", what);
    std::abort();
}

}  // namespace fuzz
