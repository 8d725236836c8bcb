#pragma once
// Helpers of the record's tests: a scratch folder and files written from text;
// made-up companions given the redundancy of a real one.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "record/data_files.h"
#include "record/companion_file.h"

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
// Sets the dosimetric fluence of every sphere and of the disc so that each
// spectrum batch b sums, over dose batches 10 b to 10 b + 9, to the batch's
// track units (the disc's spectrum) summed over the bins, as a run's
// companion does (record/companion_sums.h): the sum spread over the ten.
inline void agreeingDoseFluence(corvane::CompanionFile& c) {
    using corvane::kCompanionBatches;
    const auto spread = [](const corvane::CompanionBatches<std::int64_t>& perBin, std::vector<std::int64_t>& doses) {
        doses.assign(corvane::kCompanionDoseBatches, 0);
        for (int b = 0; b < kCompanionBatches; ++b) {
            std::int64_t sum = 0;
            for (const std::int64_t units : perBin[static_cast<std::size_t>(b)]) sum += units / 10;
            std::int64_t rest = 0;
            for (const std::int64_t units : perBin[static_cast<std::size_t>(b)]) rest += units % 10;
            for (int i = 0; i < 10; ++i) doses[static_cast<std::size_t>(10 * b + i)] = sum + (i == 0 ? rest : 0);
        }
    };
    corvane::CompanionDosimetry& d = *c.dosimetry;
    for (std::size_t j = 0; j < c.spheres.size(); ++j) {
        spread(c.spheres[j].primary.trackUnits, d.spheres[j].primary.fluenceUnits);
        spread(c.spheres[j].scatter.trackUnits, d.spheres[j].scatter.fluenceUnits);
    }
    spread(d.discPrimary, d.disc.primary.fluenceUnits);
    spread(d.discScatter, d.disc.scatter.fluenceUnits);
}

}  // namespace record_test
