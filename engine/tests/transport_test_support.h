#pragma once
// Small helpers of the transport tests: the small material table of the
// fixtures, conditions and spectra of small runs, a run from the start of
// the stream and the comparison of two runs, sums over the tallies.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "files/attenuation_table.h"
#include "files/material_table.h"
#include "files/run_parameters.h"
#include "model/tallies.h"
#include "tube/tungsten_target.h"
#include "transport/histories.h"
#include "transport/kerma_table.h"
#include "transport/random_generator.h"

namespace corvane::testing {

// The kerma factors of the shipped coefficient table, read once.
inline const KermaTable& shippedKerma() {
    static const KermaTable table(readAttenuationTable(std::filesystem::path(SHIPPED_DATA) / "Att_Coeff2023.dat"));
    return table;
}

// The fixture: energies 1, 10, 100, 200 keV, x = 0 to 11 per angstrom.
inline MaterialTable smallTable() {
    return readMaterialTable(std::filesystem::path(ENGINE_FIXTURES) / "transport" / "small_material.dat");
}

inline RunParameters conditions(float tubePotential, float fieldDiameter, float fluence) {
    RunParameters p;
    p.tubePotential = tubePotential;
    p.fieldDiameter = fieldDiameter;
    p.incidentFluence = fluence;
    p.binCount = static_cast<std::int32_t>(2 * static_cast<double>(tubePotential));
    const double half = static_cast<double>(fieldDiameter) * 0.5f;
    p.totalPhotons = static_cast<float>(half * half * kPi * fluence);
    return p;
}

// Equal fractions in bins 2..binCount.
inline IncidentSpectrum flatSpectrum(int binCount) {
    IncidentSpectrum s{};
    for (int k = 2; k <= binCount; ++k) s[static_cast<std::size_t>(k)] = 1.0f / static_cast<float>(binCount - 1);
    return s;
}

// A spectrum of lines (bin, fraction), or equal fractions in bins
// 2..binCount when there are none.
inline IncidentSpectrum lineSpectrum(int binCount, const std::vector<std::pair<int, float>>& lines) {
    if (lines.empty()) return flatSpectrum(binCount);
    IncidentSpectrum s{};
    for (const auto& [bin, fraction] : lines) s[static_cast<std::size_t>(bin)] = fraction;
    return s;
}

// What a run from the initialised stream leaves: counts, statistics,
// progress text and the stream.
struct HistoriesOutcome {
    Tallies tallies;
    HistoryStatistics statistics;
    RandomGenerator random;
    std::string progress;
};

template <class Run>
inline HistoriesOutcome runFromStart(Run run) {
    HistoriesOutcome outcome;
    outcome.random.initialise();
    std::ostringstream progress;
    run(outcome.random, outcome.tallies, progress, &outcome.statistics);
    outcome.progress = progress.str();
    return outcome;
}

inline void expectSameRun(const HistoriesOutcome& a, const HistoriesOutcome& b) {
    EXPECT_EQ(a.statistics.histories, b.statistics.histories);
    EXPECT_EQ(a.statistics.flights, b.statistics.flights);
    for (int k = 1; k <= kBins; ++k) ASSERT_EQ(a.tallies.incidentCount(k), b.tallies.incidentCount(k)) << "bin " << k;
    for (int s = 0; s < kSpheres; ++s)
        for (int c : {kPrimary, kScattered})
            for (int k = 1; k <= kBins; ++k)
                ASSERT_EQ(a.tallies.count(s, c, k), b.tallies.count(s, c, k))
                    << "sphere " << s << " component " << c << " bin " << k;
    // The counts and track lengths of every batch, too.
    EXPECT_TRUE(a.tallies.cells == b.tallies.cells);
    // The same numbers were drawn.
    EXPECT_EQ(a.random.position(), b.random.position());
    EXPECT_EQ(a.random.lastInteger(), b.random.lastInteger());
    EXPECT_EQ(a.progress, b.progress);
}

// The sum of one component (kPrimary, kScattered) over every sphere and bin.
inline std::int64_t depthSum(const Tallies& t, int component) {
    std::int64_t sum = 0;
    for (int s = 0; s < kSpheres; ++s)
        for (int k = 0; k <= kBins; ++k) sum += t.count(s, component, k);
    return sum;
}

}  // namespace corvane::testing
