// The memo of first incoherent scatters gives, at bin energies, the scatter
// the plain sampler gives from the same stream, whether an entry is filled
// now, was filled before in the same bin, or was left by another bin; and a
// bin's histories are the same with the memo in use and without it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "transport_test_support.h"
#include "files/material_table.h"
#include "transport/fast_physics.h"
#include "transport/fast_tables.h"
#include "transport/first_scatter_memo.h"
#include "transport/material_lookups.h"
#include "transport/photon_history.h"
#include "transport/random_generator.h"
#include "transport/reference_physics.h"

using namespace corvane;

TEST(FirstScatterMemo, GivesThePlainScatterAndTheCoefficientsOfItsEnergy) {
    const MaterialTable table = readMaterialTable(std::filesystem::path(SHIPPED_DATA) / "water.dat");
    const FastTables tables(table);
    const ReferencePhysics reference(table, corvane::testing::shippedKerma());
    FirstScatterMemo memo;
    RandomGenerator memoRandom, plainRandom;
    memoRandom.initialise();
    plainRandom.initialise();
    // Runs of one bin (entries reused) and bins taking turns (entries of
    // another bin under the same key), from the lowest followed energy to
    // the top of the grid.
    const int runs[][2] = {{120, 3000}, {4, 2000}, {300, 2000}, {121, 1}, {120, 1}, {121, 1}, {120, 1}};
    for (int turn = 0; turn < 400; ++turn) {
        for (const auto& [bin, samples] : runs) {
            if (turn > 0 && samples > 1) continue;  // the long runs once
            const float e = static_cast<float>(bin * 0.5);
            for (int n = 0; n < samples; ++n) {
                const FirstScatterMemo::Outcome outcome = memo.sample(tables, bin, e, memoRandom);
                const Scatter plain = reference.sampleIncoherent(e, plainRandom);
                ASSERT_EQ(outcome.scatter->energy, plain.energy) << "bin " << bin << ", turn " << turn;
                ASSERT_EQ(outcome.scatter->cosTheta, plain.cosTheta) << "bin " << bin << ", turn " << turn;
                ASSERT_EQ(outcome.scatter->sinTheta, plain.sinTheta) << "bin " << bin << ", turn " << turn;
                ASSERT_EQ(memoRandom.position(), plainRandom.position()) << "bin " << bin << ", turn " << turn;
                if (plain.energy < kEnergyCutoff) {
                    ASSERT_EQ(outcome.next, nullptr);
                    continue;
                }
                ASSERT_NE(outcome.next, nullptr);
                const InteractionCoefficients mu = coefficientsAt(table, plain.energy);
                ASSERT_EQ(outcome.next->coefficients.coherent, mu.coherent);
                ASSERT_EQ(outcome.next->coefficients.incoherent, mu.incoherent);
                ASSERT_EQ(outcome.next->coefficients.photoelectric, mu.photoelectric);
                ASSERT_EQ(outcome.next->flight.mu, flightCoefficients(mu).mu);
            }
        }
    }
}

TEST(FirstScatterMemo, ABinRunsTheSameHistoriesWithItsMemoAndWithout) {
    // One core's physics switching its memo on and off from bin to bin, as a
    // run does by the bins' history counts (a bin coming back finds its
    // entries, another's under the same keys, or none), against one that
    // never uses it: the same tallies, flights and draws after every step.
    // A narrow field keeps photons near the spheres; bin 300 (150 keV)
    // scatters back without the S(x) test.
    struct Step {
        int bin;
        std::int32_t histories;
        bool memo;
    };
    const Step steps[] = {{120, 4000, true}, {121, 3000, false}, {120, 3000, true}, {40, 5000, true},
                          {300, 3000, true}, {121, 2000, true},  {4, 2000, true},   {300, 1000, false}};
    for (const char* material : {"water.dat", "ICRUSoft.dat"}) {
        SCOPED_TRACE(material);
        const MaterialTable table = readMaterialTable(std::filesystem::path(SHIPPED_DATA) / material);
        const FastTables tables(table);
        FastPhysics switching(tables, corvane::testing::shippedKerma());
        FastPhysics plain(tables, corvane::testing::shippedKerma());
        plain.useFirstScatterMemo(false);
        auto switchingTallies = std::make_unique<Tallies>(), plainTallies = std::make_unique<Tallies>();
        RandomGenerator switchingRandom, plainRandom;
        switchingRandom.initialise();
        plainRandom.initialise();
        for (const Step& step : steps) {
            SCOPED_TRACE("bin " + std::to_string(step.bin) + (step.memo ? " with" : " without") + " its memo");
            switching.useFirstScatterMemo(step.memo);
            std::int64_t switchingFlights = 0, plainFlights = 0;
            for (std::int32_t h = 0; h < step.histories; ++h) {
                const int batch = batchOf(h, step.histories);
                switchingFlights += trackPhoton(step.bin, 4.0f, switching, switchingRandom, *switchingTallies, batch);
                plainFlights += trackPhoton(step.bin, 4.0f, plain, plainRandom, *plainTallies, batch);
            }
            EXPECT_EQ(switchingFlights, plainFlights);
            ASSERT_EQ(switchingRandom.position(), plainRandom.position());
            ASSERT_EQ(switchingTallies->incidentCount(step.bin), plainTallies->incidentCount(step.bin));
            ASSERT_TRUE(switchingTallies->cells == plainTallies->cells);
        }
        EXPECT_GT(corvane::testing::depthSum(*plainTallies, kScattered), 0);
    }
}
