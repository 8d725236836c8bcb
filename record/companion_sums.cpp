#include "record/companion_sums.h"

#include <cstdint>

namespace corvane {
namespace {

// Sums of up to 300 bins of 64-bit tallies, exact.
using WideSum = __int128;

std::string decimal(WideSum value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    std::string digits;
    for (; value != 0; value /= 10) digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -(value % 10) : value % 10)));
    return negative ? "-" + digits : digits;
}

std::optional<CompanionSumsFault> compare(const CompanionBatches<std::int64_t>& perBin, const std::vector<std::int64_t>& doseBatches,
                                          const std::string& binKey, const std::string& doseKey) {
    constexpr int perBatch = kCompanionDoseBatches / kCompanionBatches;
    for (int b = 0; b < kCompanionBatches; ++b) {
        WideSum bins = 0, dose = 0;
        for (const std::int64_t units : perBin[static_cast<std::size_t>(b)]) bins += units;
        for (int i = b * perBatch; i < (b + 1) * perBatch; ++i) dose += doseBatches[static_cast<std::size_t>(i)];
        if (bins != dose) {
            return CompanionSumsFault{binKey, "batch " + std::to_string(b) + " sums to " + decimal(bins) +
                                                  " units over its bins, but \"" + doseKey + "\" holds " + decimal(dose) +
                                                  " in dose batches " + std::to_string(b * perBatch) + " to " +
                                                  std::to_string((b + 1) * perBatch - 1) +
                                                  "; the two are the same track lengths and must agree"};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<CompanionSumsFault> companionSumsFault(const CompanionFile& c) {
    if (!c.dosimetry) return std::nullopt;
    const CompanionDosimetry& d = *c.dosimetry;
    for (std::size_t j = 0; j < c.spheres.size(); ++j) {
        for (const char* component : {"primary", "scatter"}) {
            const bool primary = component[0] == 'p';
            const std::string at = "spheres[" + std::to_string(j) + "]." + component;
            const CompanionTally& tally = primary ? c.spheres[j].primary : c.spheres[j].scatter;
            const CompanionDose& dose = primary ? d.spheres[j].primary : d.spheres[j].scatter;
            if (auto fault = compare(tally.trackUnits, dose.fluenceUnits, at + ".trackUnits", "dosimetry." + at + ".fluence")) {
                return fault;
            }
        }
    }
    for (const char* component : {"primary", "scatter"}) {
        const bool primary = component[0] == 'p';
        if (auto fault = compare(primary ? d.discPrimary : d.discScatter, primary ? d.disc.primary.fluenceUnits : d.disc.scatter.fluenceUnits,
                                 std::string("dosimetry.disc.spectrum.") + component,
                                 std::string("dosimetry.disc.") + component + ".fluence")) {
            return fault;
        }
    }
    return std::nullopt;
}

}  // namespace corvane
