// Kerma at the photon's own energy: the interpolated coefficients, the
// dosimetric sums of worked chords and crossings of the entrance disc, and a
// whole run whose sums agree with its track lengths on any number of cores.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "files/attenuation_table.h"
#include "files/material_table.h"
#include "files/run_parameters.h"
#include "record/engine_error.h"
#include "run/simulation.h"
#include "transport/kerma_table.h"
#include "transport/material_lookups.h"
#include "transport/sphere_scoring.h"
#include "transport/tallies.h"
#include "transport_test_support.h"

using namespace corvane;
using corvane::testing::shippedKerma;

namespace {

// The shipped table's mass energy-absorption coefficients (cm2/g) at 60 and
// 60.5 keV, rows 120 and 121, columns 5 (air), 7 (water) and 6 (tissue), as
// the engine stores them.
constexpr float kAir60 = 0.0304100f, kAir605 = 0.0302056f;
constexpr float kWater60 = 0.0319000f, kWater605 = 0.0317113f;
constexpr float kTissue60 = 0.0326400f;

double dose(const Tallies& t, Estimator e, int place, int component) {
    return static_cast<double>(sumOverBatches(t.cells, e, place, component, 0));
}

// Every dosimetric sum of a place and component, and the disc's spectrum.
struct Sums {
    std::int64_t fluence, energy, air, water, tissue;
};
Sums sumsOf(const Tallies& t, int place, int component) {
    const auto sum = [&](Estimator e) { return sumOverBatches(t.cells, e, place, component, 0); };
    return {sum(Estimator::Fluence), sum(Estimator::EnergyFluence), sum(Estimator::AirKerma),
            sum(Estimator::WaterKerma), sum(Estimator::TissueKerma)};
}

}  // namespace

TEST(KermaTable, GridRowsExactlyAndLogLogBetweenThem) {
    const KermaTable& kerma = shippedKerma();
    // A primary at a grid energy takes its row: E mu exactly.
    const KermaFactors at60 = kerma.at(60.0f);
    EXPECT_EQ(at60.air, 60.0 * static_cast<double>(kAir60));
    EXPECT_EQ(at60.water, 60.0 * static_cast<double>(kWater60));
    EXPECT_EQ(at60.tissue, 60.0 * static_cast<double>(kTissue60));
    // Between rows, the straight line of log mu over log E: at 60.25 keV
    // mu_w = 0.0319 (60.25 / 60)^s, s = ln(0.0317113 / 0.0319) / ln(60.5 / 60)
    // = -0.71487, so E mu_w = 60.25 x 0.0318053 = 1.916270; for air
    // 60.25 x 0.0303073 = 1.826022.
    const KermaFactors between = kerma.at(60.25f);
    EXPECT_NEAR(between.water, 1.9162702, 1e-6);
    EXPECT_NEAR(between.air, 1.8260218, 1e-6);
    // The line meets the rows at both ends.
    EXPECT_NEAR(kerma.at(std::nextafter(60.5f, 0.0f)).water, 60.5 * static_cast<double>(kWater605), 1e-5);
    EXPECT_NEAR(kerma.at(std::nextafter(60.0f, 61.0f)).air, 60.0 * static_cast<double>(kAir60), 1e-5);
    EXPECT_EQ(kerma.at(60.5f).air, 60.5 * static_cast<double>(kAir605));
}

// A column with a coefficient that is not positive (a blank field of an old
// table reads as 0) leaves that material without kerma, named with its first
// such row; the other materials keep their factors to the bit.
TEST(KermaTable, AColumnThatIsNotPositiveSomewhereHasNoKermaAndSaysWhy) {
    AttenuationTable table = readAttenuationTable(std::filesystem::path(SHIPPED_DATA) / "Att_Coeff2023.dat");
    table.muEnWater[37] = 0;
    table.muEnWater[120] = -1;
    table.muEnTissue[5] = std::numeric_limits<float>::quiet_NaN();
    const KermaTable kerma(table);
    ASSERT_EQ(kerma.unavailable().size(), 2u);
    EXPECT_EQ(kerma.unavailable()[0].estimator, Estimator::WaterKerma);
    EXPECT_EQ(kerma.unavailable()[0].reason,
              "Att_Coeff2023.dat: row 37: the energy-absorption coefficient of column 7 (water) is not a positive number");
    EXPECT_EQ(kerma.unavailable()[1].estimator, Estimator::TissueKerma);
    EXPECT_NE(kerma.unavailable()[1].reason.find("row 5: "), std::string::npos);
    EXPECT_NE(kerma.unavailable()[1].reason.find("column 6 (soft tissue)"), std::string::npos);
    for (const float e : {2.0f, 18.5f, 18.7f, 60.0f, 60.25f, 150.0f}) {
        const KermaFactors f = kerma.at(e);
        EXPECT_EQ(f.water, 0.0) << e;
        EXPECT_EQ(f.tissue, 0.0) << e;
        EXPECT_EQ(f.air, shippedKerma().at(e).air) << e;
    }
    EXPECT_TRUE(shippedKerma().unavailable().empty());
}

TEST(KermaTable, GrazingCrossingsWeighTwiceTheInverseOfTheCut) {
    const KermaTable& kerma = shippedKerma();
    EXPECT_EQ(kerma.crossingWeight(1.0f), 1.0);
    EXPECT_EQ(kerma.crossingWeight(-0.5f), 2.0);
    EXPECT_EQ(kerma.crossingWeight(0.05f), 1 / static_cast<double>(0.05f));
    EXPECT_EQ(kerma.crossingWeight(-0.0499f), 40.0);
    EXPECT_EQ(kerma.crossingWeight(0.0f), 40.0);
}

TEST(DoseScoring, WorkedChordsAddTrackEnergyAndKerma) {
    // Along the axis through the 2 cm sphere: a chord of 1 cm. At a grid
    // energy (60 keV) the rows, between rows (60.25 keV) the line.
    struct Case {
        const char* what;
        float e;
        double waterFactor;  // E mu_w, keV cm2/g
    };
    for (const Case c : {Case{"60 keV", 60.0f, 60.0 * static_cast<double>(kWater60)},
                         Case{"60.25 keV", 60.25f, 1.9162702}}) {
        SCOPED_TRACE(c.what);
        auto t = std::make_unique<Tallies>();
        scoreFlight(*t, shippedKerma(), Flight{0, 0, 1, 0, 0, 3, 1.0f, c.e, kScattered}, 42);
        const Sums s = sumsOf(*t, 1, kScattered);
        EXPECT_EQ(s.fluence, 1000000000);  // 1 cm in 1e-9 cm
        EXPECT_EQ(s.energy, static_cast<std::int64_t>(1.0 * static_cast<double>(c.e) * 1e6));
        EXPECT_NEAR(static_cast<double>(s.water), c.waterFactor * 1e6, 2.0);
        EXPECT_GT(s.air, 0);
        EXPECT_GT(s.tissue, s.air);  // soft tissue absorbs more than air at 60 keV
        // All in dose batch 42, in the scattered component of the 2 cm sphere.
        EXPECT_EQ(t->at(Estimator::Fluence, 1, kScattered, 0, 42), s.fluence);
        EXPECT_EQ(dose(*t, Estimator::Fluence, 1, kPrimary), 0);
        EXPECT_EQ(dose(*t, Estimator::Fluence, 0, kScattered) + dose(*t, Estimator::Fluence, 2, kScattered), 0);
        // The fluence sum holds exactly the units of the track length.
        EXPECT_EQ(s.fluence, t->at(Estimator::TrackLength, 1, kScattered, energyBin(c.e), 4));
    }
}

TEST(DoseScoring, CrossingsOfTheEntranceDisc) {
    // The disc (radius 0.5 cm at z = 0) scores every crossing within it,
    // weight 1 / |cos|: a source photon entering near the axis (primary) and
    // a scattered photon leaving through the entrance surface.
    const double grazing = 2 / KermaTable::kDefaultGrazingCosine;  // 40
    struct Case {
        const char* what;
        Flight flight;
        double weight;  // 0: not on the disc
    };
    const Case cases[] = {
        {"straight back out", {0.1f, 0.1f, 2, 0.1f, 0.1f, -1, -1.0f, 41.5f, kScattered}, 1.0},
        {"obliquely out at the rim", {0, 0, 1, 1, 0, -1, -0.894427191f, 41.5f, kScattered},
         1 / static_cast<double>(0.894427191f)},
        {"grazing out", {-0.4f, 0, 0.002f, 0.6f, 0, -0.003f, -0.005f, 41.5f, kScattered}, grazing},
        {"out beside the disc", {2, 0, 1, 2, 0, -1, -1.0f, 41.5f, kScattered}, 0},
        {"staying inside", {0.1f, 0.1f, 2, 0.1f, 0.1f, 0.5f, -1.0f, 41.5f, kScattered}, 0},
        {"through the rear", {0.1f, 0.1f, 29, 0.1f, 0.1f, 31, 1.0f, 41.5f, kScattered}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool fast : {false, true}) {
            auto t = std::make_unique<Tallies>();
            if (fast) {
                scoreFlightFast(*t, shippedKerma(), c.flight, 57);
            } else {
                scoreFlight(*t, shippedKerma(), c.flight, 57);
            }
            const Sums s = sumsOf(*t, kEntranceDisc, kScattered);
            EXPECT_EQ(s.fluence, static_cast<std::int64_t>(c.weight * 1e9));
            EXPECT_EQ(t->at(Estimator::DiscFluence, 0, kScattered, 83, 5), s.fluence);  // 41.5 keV: bin 83
            EXPECT_EQ(s.energy, static_cast<std::int64_t>(c.weight * 41.5 * 1e6));
            const KermaFactors f = shippedKerma().at(41.5f);
            EXPECT_EQ(s.water, static_cast<std::int64_t>(c.weight * f.water * 1e6));
            EXPECT_EQ(s.air, static_cast<std::int64_t>(c.weight * f.air * 1e6));
            EXPECT_EQ(s.tissue, static_cast<std::int64_t>(c.weight * f.tissue * 1e6));
            EXPECT_EQ(sumsOf(*t, kEntranceDisc, kPrimary).fluence, 0);
        }
    }

    // A source photon of 60 keV entering 0.5 cm off the axis: on the disc,
    // weight 1 / cos = sqrt(70^2 + 0.5^2) / 70; 0.6 cm off: not.
    const float cosTheta = static_cast<float>(70 / std::sqrt(70.0 * 70.0 + 0.25));
    auto on = std::make_unique<Tallies>(), off = std::make_unique<Tallies>();
    scoreEntry(*on, shippedKerma(), 0.3f, 0.4f, 0.5f, cosTheta, 70.0f, 120, 3);
    scoreEntry(*off, shippedKerma(), 0.6f, 0.0f, 0.6f, static_cast<float>(70 / std::sqrt(4900.36)), 70.0f, 120, 3);
    const double weight = 1 / static_cast<double>(cosTheta);
    const Sums s = sumsOf(*on, kEntranceDisc, kPrimary);
    EXPECT_EQ(s.fluence, static_cast<std::int64_t>(weight * 1e9));
    EXPECT_EQ(s.water, static_cast<std::int64_t>(weight * 60.0 * static_cast<double>(kWater60) * 1e6));
    EXPECT_EQ(on->incidentCount(120), 1);
    EXPECT_EQ(on->at(Estimator::DiscFluence, 0, kPrimary, 120, 0), s.fluence);
    EXPECT_EQ(sumsOf(*off, kEntranceDisc, kPrimary).fluence, 0);
    EXPECT_EQ(off->incidentCount(120), 0);
}

TEST(DoseScoring, AWholeRunsSumsAgreeWithItsTrackLengthsOnAnyNumberOfCores) {
    const std::filesystem::path data = SHIPPED_DATA;
    const AttenuationTable attenuation = readAttenuationTable(data / "Att_Coeff2023.dat");
    const MaterialTable water = readMaterialTable(data / "water.dat");
    RunParameters p = corvane::testing::conditions(60, 4, 400);
    p.targetAngle = 20;
    p.inherentFiltration = 2.5f;
    deriveRunValues(p);
    checkMaterialTable(water, "water.dat", 0.5f * static_cast<float>(p.binCount));
    SimulationOptions one;
    one.threads = 1;
    const RunRecord a = simulate(p, RunData{attenuation, water}, one);
    for (const int threads : {2, 4}) {
        SimulationOptions several;
        several.threads = threads;
        EXPECT_TRUE(simulate(p, RunData{attenuation, water}, several).tallies->cells == a.tallies->cells) << threads;
    }
    const Tallies& t = *a.tallies;
    for (int s = 0; s < kSpheres; ++s) {
        for (const int c : {kPrimary, kScattered}) {
            std::int64_t track = 0;
            for (int k = 1; k <= kBins; ++k) track += sumOverBatches(t.cells, Estimator::TrackLength, s, c, k);
            EXPECT_EQ(dose(t, Estimator::Fluence, s, c), static_cast<double>(track)) << s << " " << c;
        }
    }
    // The disc's sums are its spectrum's, and its primary fluence is the
    // incident photons near the axis, each of weight just above 1.
    for (const int c : {kPrimary, kScattered}) {
        std::int64_t spectrum = 0;
        for (int k = 1; k <= kBins; ++k) spectrum += sumOverBatches(t.cells, Estimator::DiscFluence, 0, c, k);
        EXPECT_EQ(dose(t, Estimator::Fluence, kEntranceDisc, c), static_cast<double>(spectrum));
        EXPECT_GT(spectrum, 0);
    }
    std::int64_t incident = 0;
    for (int k = 1; k <= kBins; ++k) incident += t.incidentCount(k);
    EXPECT_NEAR(dose(t, Estimator::Fluence, kEntranceDisc, kPrimary) / 1e9, static_cast<double>(incident),
                incident * 3e-5);
    // A spectrum batch is ten dose batches: each decade of the fluence sums
    // holds the track lengths of its spectrum batch.
    for (int s = 0; s < kSpheres; ++s) {
        for (int j = 0; j < kTallyBatches; ++j) {
            std::int64_t track = 0, fluence = 0;
            for (int k = 1; k <= kBins; ++k) track += t.at(Estimator::TrackLength, s, kScattered, k, j);
            for (int b = 10 * j; b < 10 * j + 10; ++b) fluence += t.at(Estimator::Fluence, s, kScattered, 0, b);
            EXPECT_EQ(fluence, track) << "sphere " << s << " batch " << j;
        }
    }
}
