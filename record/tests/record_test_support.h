#pragma once
// Helpers of the record's tests: a scratch folder and files written from text.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "record/data_files.h"

namespace record_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "record-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    // Writes `bytes` as the file `name` and returns its path.
    fs::path write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out << bytes;
        return path_ / name;
    }

private:
    fs::path path_;
};

// Sets CORVANE_NO_INSTALLED_DATA, the switch of the installed data folder,
// for the lifetime of the object (unsets it for nullopt),
// then gives it back its value.
class NoInstalledData {
public:
    explicit NoInstalledData(const std::optional<std::string>& value) {
        if (const char* before = std::getenv(corvane::kNoInstalledDataVariable)) before_ = before;
        if (value) {
            ::setenv(corvane::kNoInstalledDataVariable, value->c_str(), 1);
        } else {
            ::unsetenv(corvane::kNoInstalledDataVariable);
        }
    }
    ~NoInstalledData() {
        if (before_) {
            ::setenv(corvane::kNoInstalledDataVariable, before_->c_str(), 1);
        } else {
            ::unsetenv(corvane::kNoInstalledDataVariable);
        }
    }
    NoInstalledData(const NoInstalledData&) = delete;
    NoInstalledData& operator=(const NoInstalledData&) = delete;

private:
    std::optional<std::string> before_;
};

}  // namespace record_test
