// The run on several cores: the pool of helper threads that computes the
// guessed pieces round by round, and the scheduler that cuts, guesses and
// joins them into the run on one core, to the bit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/material_table.h"
#include "transport/histories.h"
#include "transport/round_pool.h"
#include "transport_test_support.h"

using namespace corvane;
using corvane::testing::conditions;
using corvane::testing::expectSameRun;
using corvane::testing::lineSpectrum;
using corvane::testing::HistoriesOutcome;
using corvane::testing::runFromStart;

TEST(RoundPool, EachRoundRunsTheTaskOfEveryHelperItCounts) {
    RoundPool pool(3);
    ASSERT_EQ(pool.size(), 3u);  // a test machine starts three threads
    std::vector<int> runs(pool.size(), 0);
    // Rounds of 3, 1, 0 and 2 helpers; the others pass.
    const std::size_t counts[] = {3, 1, 0, 2, 3};
    for (std::size_t count : counts) {
        pool.start([&](std::size_t h) { ++runs[h]; }, count);
        pool.wait();
    }
    EXPECT_EQ(runs, (std::vector<int>{4, 3, 2}));
}

TEST(RoundPool, AHelperThatThrowsHandsItsErrorToTheCaller) {
    RoundPool pool(2);
    ASSERT_EQ(pool.size(), 2u);
    std::atomic<int> finished{0};
    pool.start(
        [&](std::size_t h) {
            if (h == 1) throw std::runtime_error("piece 2 failed");
            ++finished;
        },
        2);
    try {
        pool.wait();
        FAIL() << "the helper's error was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "piece 2 failed");
    }
    EXPECT_EQ(finished, 1) << "the other helper finished its task";
    // The error belongs to its round: the pool goes on working.
    pool.start([&](std::size_t) { ++finished; }, 2);
    EXPECT_NO_THROW(pool.wait());
    EXPECT_EQ(finished, 3);
}

TEST(RoundPool, LeavingWhileARoundRunsWaitsForItsTasks) {
    // The caller's own share fails while the helpers still work on data the
    // caller owns: the pool, left by the exception, waits for them.
    std::vector<int> done(2, 0);
    try {
        RoundPool pool(2);
        pool.start(
            [&](std::size_t h) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                done[h] = 1;
            },
            2);
        throw std::runtime_error("caller's piece failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(done, (std::vector<int>{1, 1}));
}

TEST(Scheduler, RunOnSeveralCoresReproducesTheRunOnOne) {
    // Pieces short enough for many joins, guesses pushed off either way
    // (and once so far ahead that no guessed piece meets the true
    // sequence), on two to four cores, and on 12 and 16, where the guesses
    // lie a margin early and the stretches run tails; a flat spectrum and
    // three lines.
    struct Case {
        const char* material;
        float tubePotential, fieldDiameter, fluence;
        std::vector<std::pair<int, float>> lines;
    };
    const std::vector<ParallelSettings> settings{
        {2, 1000, 0}, {3, 700, 3000}, {2, 500, -3000}, {4, 10000, 0}, {2, 300, 200000}, {2, 1 << 15, 0},
        {12, 700, 0}, {16, 400, -3000}, {12, 300, 200000}};
    for (const Case& c : {Case{"water.dat", 100.0f, 12.0f, 125.0f, {}}, Case{"ICRUSoft.dat", 30.0f, 25.0f, 28.0f, {}},
                          Case{"water.dat", 150.0f, 4.0f, 3000.0f, {{80, 0.5f}, {81, 0.25f}, {82, 0.25f}}}}) {
        SCOPED_TRACE(std::string(c.material) + " at " + std::to_string(c.tubePotential) + " kV");
        const MaterialTable table = readMaterialTable(std::filesystem::path(SHIPPED_DATA) / c.material);
        const RunParameters p = conditions(c.tubePotential, c.fieldDiameter, c.fluence);
        const IncidentSpectrum s = lineSpectrum(p.binCount, c.lines);
        const HistoriesOutcome one = runFromStart([&](RandomGenerator& r, Tallies& t, std::ostream& o, HistoryStatistics* h) {
            runHistories(p, s, table, corvane::testing::shippedKerma(), r, t, o, h);
        });
        EXPECT_GT(one.statistics.histories, 10000);
        for (const ParallelSettings& setting : settings) {
            SCOPED_TRACE(std::to_string(setting.cores) + " cores, pieces of " +
                         std::to_string(setting.pieceHistories) + ", guesses off by " +
                         std::to_string(setting.guessOffset));
            expectSameRun(runFromStart([&](RandomGenerator& r, Tallies& t, std::ostream& o, HistoryStatistics* h) {
                              runHistoriesInParallel(p, s, table, corvane::testing::shippedKerma(), r, t, o, h, setting);
                          }),
                          one);
        }
    }
}

TEST(Scheduler, GuessesFromTheDrawRatesOfEachBinMeetTheTrueSequenceSoon) {
    // Draws per history rise about tenfold across a 100 kV spectrum; guesses
    // from each bin's own rate (a pilot on copies of the stream, then the
    // run's own) keep the histories computed at the joins low, and the
    // pilot changes no tally. Measured here: 2.9, 7.1 and 19.9 % on 2, 4
    // and 8 cores; 5.7, 15.7 and 32.1 % when the joins ran the guessed
    // histories they took out again; the rate of the nearest measured bin
    // below gave 8.7, 28.8 and 69.3 %.
    const MaterialTable table = readMaterialTable(std::filesystem::path(SHIPPED_DATA) / "water.dat");
    // A flat spectrum of about 1400 histories a bin in pieces of 2000, so
    // that a piece holds one or two bins as in a long run.
    const RunParameters p = conditions(100.0f, 12.0f, 2500.0f);
    const IncidentSpectrum s = lineSpectrum(p.binCount, {});
    const HistoriesOutcome one = runFromStart([&](RandomGenerator& r, Tallies& t, std::ostream& o, HistoryStatistics* h) {
        runHistories(p, s, table, corvane::testing::shippedKerma(), r, t, o, h);
    });
    ASSERT_GT(one.statistics.histories, 250000);
    // The helpers run the next round while the first core joins, so the
    // longest path of the schedule holds the joins only where they outgrow
    // the first core's piece: speed-ups of 1.82, 3.30 and 3.89 measured
    // here. On more than 8 cores the guesses lie a margin early and the
    // stretches run tails, which moves work from the first core's joins to
    // the helpers: on 16 cores 16.6 % computed at joins and a speed-up of
    // 4.84, against 24.3 % and 3.84 without margins or tails.
    struct Case {
        int cores;
        double mostRunAgain;  // per cent of the run's histories
        double leastSpeedUp;  // the run's histories over the longest path
    };
    for (const Case& c : {Case{2, 5.0, 1.7}, Case{4, 12.0, 3.0}, Case{8, 25.0, 3.6}, Case{16, 20.0, 4.4}}) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores");
        const HistoriesOutcome parallel =
            runFromStart([&](RandomGenerator& r, Tallies& t, std::ostream& o, HistoryStatistics* h) {
                runHistoriesInParallel(p, s, table, corvane::testing::shippedKerma(), r, t, o, h,
                                       ParallelSettings{c.cores, 2000, 0});
            });
        expectSameRun(parallel, one);
        const double runAgain = 100.0 * static_cast<double>(parallel.statistics.joinHistories) /
                                static_cast<double>(parallel.statistics.histories);
        EXPECT_LT(runAgain, c.mostRunAgain) << parallel.statistics.pilotHistories << " pilot histories";
        EXPECT_GT(parallel.statistics.pilotHistories, 0);
        EXPECT_GT(static_cast<double>(parallel.statistics.histories) /
                      static_cast<double>(parallel.statistics.pathHistories),
                  c.leastSpeedUp);
    }
}
