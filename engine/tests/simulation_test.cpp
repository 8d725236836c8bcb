// The run as one call: the record of a run does not depend on the cores it
// ran on, and the progress hook sees the planned histories before the first
// bin line.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "files/attenuation_table.h"
#include "record/engine_error.h"
#include "files/material_table.h"
#include "files/run_parameters.h"
#include "run/simulation.h"
#include "tube/tungsten_target.h"
#include "transport/material_lookups.h"

using namespace corvane;

namespace {

// Builds the 60 kV water run the tests share; the progress lines end in " --- 120 / 120", so these
// settings give 120 bins.
RunParameters conditions60kV() {
    RunParameters p;
    p.tubePotential = 60;
    p.targetAngle = 12;
    p.inherentFiltration = 2.5f;
    p.fieldDiameter = 10;
    p.incidentFluence = 200;
    p.formula = Formula::Tucker;
    p.rectification = Rectification::ConstantPotential;
    p.material = PhantomMaterial::Water;
    p.resultFileName = "r.csv";
    // Recomputes the values derived from the fields set above, so it must come after them; any
    // test that changes a field calls it again.
    deriveRunValues(p);
    return p;
}

}  // namespace

// Runs the same conditions on one thread and on three, then compares every part of the two
// records, down to the printed bin lines.
TEST(Simulation, RecordIsTheSameOnOneCoreAndOnSeveral) {
    const std::filesystem::path data = SHIPPED_DATA;
    const AttenuationTable attenuation = readAttenuationTable(data / "Att_Coeff2023.dat");
    const MaterialTable water = readMaterialTable(data / "water.dat");
    const RunParameters p = conditions60kV();
    // The top energy passed is half the bin count in keV, 60 keV for 120 bins, the highest energy
    // this run reaches.
    checkMaterialTable(water, "water.dat", 0.5f * static_cast<float>(p.binCount));

    std::ostringstream oneLines, threeLines;
    std::int64_t plannedHistories = 0;
    SimulationOptions one;
    one.threads = 1;
    // The hook is called once, before any bin line is written, so the stream it returns must still
    // be empty; it also sums the planned histories per bin for the check below.
    one.progress = [&](const RunSpectrum& planned) -> std::ostream& {
        EXPECT_TRUE(oneLines.str().empty());  // before the first bin line
        for (std::int32_t n : planned.histories) plannedHistories += n;
        return oneLines;
    };
    SimulationOptions three;
    three.threads = 3;
    three.progress = [&](const RunSpectrum&) -> std::ostream& { return threeLines; };
    const RunRecord a = simulate(p, RunData{attenuation, water}, one);
    const RunRecord b = simulate(p, RunData{attenuation, water}, three);

    EXPECT_EQ(a.cores, 1);
    EXPECT_EQ(b.cores, 3);
    EXPECT_GT(a.statistics.histories, 10000);
    // Every planned history is run: the total equals the sum the hook saw.
    EXPECT_EQ(a.statistics.histories, plannedHistories);
    EXPECT_EQ(a.statistics.histories, b.statistics.histories);
    EXPECT_EQ(a.statistics.flights, b.statistics.flights);
    EXPECT_EQ(a.draws, b.draws);
    // Tally cells are compared exactly, so three threads must reproduce the one-thread result bit
    // for bit.
    EXPECT_TRUE(a.tallies->cells == b.tallies->cells);
    EXPECT_EQ(a.spectrum.incident, tubeSpectrum(p, attenuation));
    EXPECT_EQ(a.spectrum.histories, b.spectrum.histories);
    EXPECT_EQ(oneLines.str(), threeLines.str());
    // The last bin line reports all 120 bins done.
    EXPECT_NE(oneLines.str().find(" --- 120 / 120\n"), std::string::npos);
}

// A replica takes another stretch of the random stream; each replica must still give one result
// whatever the thread count.
TEST(Simulation, AReplicaIsTheSameOnAnyNumberOfCores) {
    const std::filesystem::path data = SHIPPED_DATA;
    const AttenuationTable attenuation = readAttenuationTable(data / "Att_Coeff2023.dat");
    const MaterialTable water = readMaterialTable(data / "water.dat");
    const RunParameters p = conditions60kV();
    checkMaterialTable(water, "water.dat", 0.5f * static_cast<float>(p.binCount));
    const auto run = [&](int replica, int threads) {
        SimulationOptions options;
        options.replica = replica;
        options.threads = threads;
        return simulate(p, RunData{attenuation, water}, options);
    };
    const RunRecord usual = run(0, 1);
    // Options left at their defaults must match replica 0 on one thread.
    EXPECT_TRUE(simulate(p, RunData{attenuation, water}, {}).tallies->cells == usual.tallies->cells)
        << "no replica is replica 0";

    // The last replica too: its stretch ends just below 2^64 draws.
    for (const int replica : {3, kLargestReplica}) {
        SCOPED_TRACE(replica);
        const RunRecord one = run(replica, 1);
        // Another stretch gives other tallies, yet the same histories per bin, since those come
        // from the spectrum and not from the draws.
        EXPECT_FALSE(one.tallies->cells == usual.tallies->cells) << "another stretch of the stream";
        EXPECT_EQ(one.spectrum.histories, usual.spectrum.histories);
        // The draws the run took, counted from replica's start: about those of replica 0.
        EXPECT_NEAR(static_cast<double>(one.draws), static_cast<double>(usual.draws), 0.05 * static_cast<double>(usual.draws));
        // For each replica, two and four threads must match one thread in tallies, draws and
        // flights.
        for (const int threads : {2, 4}) {
            const RunRecord several = run(replica, threads);
            EXPECT_TRUE(several.tallies->cells == one.tallies->cells) << threads << " threads";
            EXPECT_EQ(several.draws, one.draws) << threads << " threads";
            EXPECT_EQ(several.statistics.flights, one.statistics.flights) << threads << " threads";
        }
    }
}

// A huge fluence plans too many histories for a bin; the run must throw before the progress hook,
// which is called once histories are planned.
TEST(Simulation, RefusesABinOfTooManyHistoriesBeforeAnyHistory) {
    const std::filesystem::path data = SHIPPED_DATA;
    const AttenuationTable attenuation = readAttenuationTable(data / "Att_Coeff2023.dat");
    const MaterialTable water = readMaterialTable(data / "water.dat");
    RunParameters p = conditions60kV();
    p.incidentFluence = 1e12f;
    // Fluence changed, so the derived values are recomputed; without this the run would keep the
    // old counts.
    deriveRunValues(p);
    bool started = false;
    SimulationOptions options;
    options.progress = [&](const RunSpectrum&) -> std::ostream& {
        started = true;
        return std::cout;
    };
    EXPECT_THROW(simulate(p, RunData{attenuation, water}, options), EngineError);
    EXPECT_FALSE(started);
}

// A stop asked once the histories are planned ends the run at the
// transport's first look, on one core and on several; a stop request never
// set leaves the run as it is without one.
TEST(Simulation, AStopEndsTheRunAndAnUnsetOneChangesNothing) {
    const std::filesystem::path data = SHIPPED_DATA;
    const AttenuationTable attenuation = readAttenuationTable(data / "Att_Coeff2023.dat");
    const MaterialTable water = readMaterialTable(data / "water.dat");
    const RunParameters p = conditions60kV();
    checkMaterialTable(water, "water.dat", 0.5f * static_cast<float>(p.binCount));
    std::ostringstream lines;
    for (const int threads : {1, 3}) {
        // Set from inside the progress hook, so the stop is already requested when transport
        // begins and the run throws RunStopped.
        StopRequest stop{false};
        SimulationOptions options;
        options.threads = threads;
        options.stop = &stop;
        options.progress = [&](const RunSpectrum&) -> std::ostream& {
            stop = true;
            return lines;
        };
        EXPECT_THROW(simulate(p, RunData{attenuation, water}, options), RunStopped) << threads << " threads";

        // A request that is watched but never set must leave tallies and draws the same as a run
        // with no request at all.
        StopRequest never{false};
        SimulationOptions plain, watched;
        plain.threads = watched.threads = threads;
        watched.stop = &never;
        const RunRecord a = simulate(p, RunData{attenuation, water}, plain);
        const RunRecord b = simulate(p, RunData{attenuation, water}, watched);
        EXPECT_TRUE(a.tallies->cells == b.tallies->cells) << threads << " threads";
        EXPECT_EQ(a.draws, b.draws) << threads << " threads";
    }
}
