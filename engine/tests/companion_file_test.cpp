#include "transport_test_support.h"
#include "files/companion_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "core_test_support.h"
#include "record/engine_error.h"
#include "record/sha256.h"
#include "files/material_table.h"
#include "files/result_file.h"
#include "run/process_signals.h"
#include "run/run_sequence.h"
#include "transport/histories.h"

namespace corvane {
namespace {

using nlohmann::json;
using testing::ScratchFolder;
using testing::readFile;

// A spectrum of equal fractions in bins 2..binCount and the histories it runs.
RunSpectrum flatRun(const RunParameters& p) {
    RunSpectrum s;
    for (int k = 2; k <= p.binCount; ++k) s.incident[static_cast<std::size_t>(k)] = 1.0f / static_cast<float>(p.binCount - 1);
    for (int k = 1; k <= kBins; ++k) {
        s.histories[static_cast<std::size_t>(k)] = historyCount(p, s.incident, k);
    }
    return s;
}

TEST(CompanionFile, HoldsTheConditionsSpectrumAndTalliesPerBatch) {
    RunParameters p = testing::conditions80kV(0.1f, "spectra.csv");
    p.incidentFluence = 2;
    deriveRunValues(p);
    const RunSpectrum spectrum = flatRun(p);
    auto t = std::make_unique<Tallies>();
    // A track of one sphere volume (0.5235987756 cm3 as cm) in the 2 cm
    // sphere's scatter, bin 5, batch 3: fluence 1 / 2 photons per cm2.
    t->at(Estimator::TrackLength, 1, kScattered, 5, 3) = 523598776;
    // The same units in the sphere's dosimetric fluence, dose batch 35 (of
    // spectrum batch 3), as the transport adds them.
    t->at(Estimator::Fluence, 1, kScattered, 0, 35) = 523598776;
    t->at(Estimator::Counts, 5, kPrimary, 160, 9) = 7;
    t->at(Estimator::Incident, 0, 0, 2, 0) = 4;
    // Dosimetric sums of the disc and of the 10 cm sphere in two dose
    // batches, and the disc's fluence in one bin.
    t->at(Estimator::WaterKerma, kEntranceDisc, kScattered, 0, 57) = 123456789012345;
    t->at(Estimator::EnergyFluence, 3, kPrimary, 0, 99) = 42;
    t->at(Estimator::DiscFluence, 0, kPrimary, 80, 4) = 1000000001;
    t->at(Estimator::Fluence, kEntranceDisc, kPrimary, 0, 49) = 1000000001;

    CompanionProvenance provenance;
    provenance.engineVersion = "1.0";
    provenance.runParameters = {"B2F.dat", sha256Hex("b2f")};
    provenance.coefficients = {"Att_Coeff2023.dat", sha256Hex("coefficients")};
    provenance.material = {"water.dat", sha256Hex("water")};
    provenance.wallSeconds = 2;
    const CompanionFile companion = companionOfRun(p, spectrum, *t, provenance, {});
    // 159 bins of equal histories in 2 seconds.
    EXPECT_EQ(companion.provenance->historiesPerSecond, 159.0 * spectrum.histories[2] / 2);
    // The engine writes version 4, its tallies by the layout's keys; the
    // same model written as version 3 gives the keys of that version.
    const json v4 = json::parse(formatCompanionFile(companion));
    EXPECT_EQ(v4["format"], "corvane-spectra/4");
    EXPECT_EQ(v4["tallies"]["trackUnits"]["cells"][1][kScattered][4][3], 523598776);
    EXPECT_EQ(v4["tallies"]["waterKerma"]["cells"][kEntranceDisc][kScattered][0][57], 123456789012345);
    EXPECT_EQ(v4["tallies"]["discFluence"]["cells"][0][kPrimary][79][4], 1000000001);
    CompanionFile asVersion3 = companion;
    asVersion3.formatVersion = 3;
    asVersion3.laterTallies = {};
    const json d = json::parse(formatCompanionFile(asVersion3));
    EXPECT_EQ(d["format"], "corvane-spectra/3");
    EXPECT_EQ(d["trackUnitsPerCm"], 1000000000);
    EXPECT_EQ(d["dosimetry"]["grazingCosine"], 0.05);
    EXPECT_EQ(d["dosimetry"]["disc"]["scatter"]["waterKerma"][57], 123456789012345);
    EXPECT_EQ(d["dosimetry"]["disc"]["scatter"]["waterKerma"][56], 0);
    EXPECT_EQ(d["dosimetry"]["spheres"][3]["primary"]["energyFluence"][99], 42);
    EXPECT_EQ(d["dosimetry"]["disc"]["spectrum"]["primary"][4][79], 1000000001);
    EXPECT_EQ(d["conditions"]["tubePotential"], 80.0);
    EXPECT_EQ(d["conditions"]["copperFilter"], 0.1);  // the shortest decimal of the float read
    EXPECT_EQ(d["conditions"]["fieldDiameter"], 10.0);
    EXPECT_EQ(d["conditions"]["formulaCode"], 1);
    EXPECT_EQ(d["conditions"]["resultFileName"], "spectra.csv");
    EXPECT_EQ(d["photonsPerCm2"], 2.0);
    EXPECT_EQ(d["totalPhotons"].get<float>(), p.totalPhotons);
    EXPECT_EQ(d["binWidthKeV"], 0.5);
    EXPECT_EQ(d["binCount"], 160);
    EXPECT_EQ(d["batches"], 10);
    EXPECT_EQ(d["sphereRadiusCm"], 0.5);
    ASSERT_EQ(d["incidentSpectrum"].size(), 160u);
    EXPECT_EQ(d["incidentSpectrum"][0], 0.0);
    EXPECT_EQ(d["incidentSpectrum"][1].get<float>(), 1.0f / 159);
    EXPECT_EQ(d["histories"][1], spectrum.histories[2]);
    ASSERT_EQ(d["incidentCounts"].size(), 10u);
    EXPECT_EQ(d["incidentCounts"][0][1], 4);

    ASSERT_EQ(d["spheres"].size(), 6u);
    for (std::size_t j = 0; j < 6; ++j) {
        const json& s = d["spheres"][j];
        EXPECT_EQ(s["depthCm"], static_cast<double>(kSphereDepths[j]));
        for (const char* component : {"primary", "scatter"}) {
            EXPECT_FALSE(s[component].contains("fluence"));
            for (const char* key : {"counts", "trackUnits"}) {
                ASSERT_EQ(s[component][key].size(), 10u) << component << key;
                for (const json& batch : s[component][key]) ASSERT_EQ(batch.size(), 160u) << component << key;
            }
        }
    }
    // The track length as the exact integer the tallies hold; the fluence
    // the reader derives from it.
    EXPECT_EQ(d["spheres"][1]["scatter"]["trackUnits"][3][4], 523598776);
    EXPECT_EQ(d["spheres"][1]["scatter"]["trackUnits"][2][4], 0);
    EXPECT_NEAR(companion.spheres[1].scatter.fluence[3][4], 0.5, 1e-9);
    EXPECT_EQ(companion.spheres[1].scatter.fluence[2][4], 0.0);
    EXPECT_EQ(parseCompanionFile(formatCompanionFile(companion), "companion"), companion);
    EXPECT_EQ(d["spheres"][5]["primary"]["counts"][9][159], 7);
}

TEST(CompanionFile, IdenticalOnOneTwoAndFourCores) {
    // About 40 000 histories in a 2 cm field at 60 kV, cut into pieces short
    // enough for many joins: counts, incident counts and fluence of every
    // batch come out the same, and the batches add up to the result's counts.
    RunParameters p;
    p.tubePotential = 60;
    p.fieldDiameter = 2;
    p.incidentFluence = 12700;
    p.material = PhantomMaterial::Water;
    p.resultFileName = "r.csv";
    deriveRunValues(p);
    const RunSpectrum spectrum = flatRun(p);
    const MaterialTable water = readMaterialTable(std::filesystem::path(SHIPPED_DATA) / "water.dat");

    const auto run = [&](int cores, std::int32_t piece) {
        auto tallies = std::make_unique<Tallies>();
        RandomGenerator random;
        random.initialise();
        std::ostringstream progress;
        HistoryStatistics statistics;
        if (cores == 1) {
            runHistories(p, spectrum.incident, water, corvane::testing::shippedKerma(), random, *tallies, progress, &statistics);
        } else {
            runHistoriesInParallel(p, spectrum.incident, water, corvane::testing::shippedKerma(), random, *tallies, progress, &statistics,
                                   {cores, piece, 0});
        }
        EXPECT_GT(statistics.histories, 35000);
        return std::make_pair(formatCompanionFile(companionOfRun(p, spectrum, *tallies, {}, {})), std::move(tallies));
    };
    const auto [one, oneTallies] = run(1, 0);
    EXPECT_EQ(run(2, 3000).first, one);
    EXPECT_EQ(run(4, 1700).first, one);

    const json d = json::parse(one);
    double fluence = 0;
    for (std::size_t j = 0; j < 6; ++j) {
        for (int c = 1; c <= 2; ++c) {
            const json& counts = d["tallies"]["counts"]["cells"][j][c - 1];
            const json& trackUnits = d["tallies"]["trackUnits"]["cells"][j][c - 1];
            for (std::size_t k = 1; k <= 120; ++k) {
                std::int64_t sum = 0;
                for (std::size_t b = 0; b < 10; ++b) {
                    sum += counts[k - 1][b].get<std::int64_t>();
                    fluence += companionFluence(trackUnits[k - 1][b].get<std::int64_t>(), p.incidentFluence);
                }
                ASSERT_EQ(sum, oneTallies->count(static_cast<int>(j), c - 1, static_cast<int>(k))) << j << c << k;
            }
        }
    }
    EXPECT_GT(fluence, 1.0);
}

// A run of runEngine in a folder holding the fixtures' data files.
struct EngineRun {
    int status;
    std::string err;
};
EngineRun runIn(const ScratchFolder& folder) {
    std::istringstream in("\n\n");
    std::ostringstream out, err;
    RunOptions options;
    options.folder = folder.path();
    const int status = runEngine(in, out, err, options);
    return {status, err.str()};
}

TEST(CompanionFile, WrittenWithItsResultAsOnePairThatAFailedWriteLeavesAsItWas) {
    ScratchFolder folder;
    testing::writeRunFiles(folder.path(), testing::runParameterText("0010.0", "12.000", "00.500", "00.000", "00.000",
                                                                    "0002.0", "0000001000.", "01", "01", "01",
                                                                    "Spectra.CSV"));
    const EngineRun good = runIn(folder);
    ASSERT_EQ(good.status, 0) << good.err;
    const std::string result = readFile(folder / "Spectra.CSV");
    const json d = json::parse(readFile(folder / "Spectra.json"));
    EXPECT_EQ(d["binCount"], 20);
    EXPECT_EQ(d["conditions"]["resultFileName"], "Spectra.CSV");
    // Where the run came from: the engine, the data files as read, the
    // clocks around the histories.
    const CompanionFile companion = readCompanionFile(folder / "Spectra.json");
    ASSERT_TRUE(companion.provenance.has_value());
    const CompanionProvenance& from = *companion.provenance;
    EXPECT_FALSE(from.engineVersion.empty());
    EXPECT_EQ(from.runParameters, (CompanionSource{"B2F.dat", sha256Hex(readFile(folder / "B2F.dat"))}));
    EXPECT_EQ(from.coefficients, (CompanionSource{"Att_Coeff2023.dat", sha256Hex(readFile(folder / "Att_Coeff2023.dat"))}));
    EXPECT_EQ(from.material, (CompanionSource{"water.dat", sha256Hex(readFile(folder / "water.dat"))}));
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    EXPECT_TRUE(std::regex_match(from.startTime, iso)) << from.startTime;
    EXPECT_TRUE(std::regex_match(from.endTime, iso)) << from.endTime;
    EXPECT_LE(from.startTime, from.endTime);
    EXPECT_GE(from.wallSeconds, 0.0);
    EXPECT_GE(from.processorSeconds, 0.0);
    EXPECT_GE(from.threads, 1);

    // A folder in the companion's place is seen before the run starts:
    // nothing is computed and nothing is written.
    std::filesystem::remove(folder / "Spectra.json");
    std::filesystem::create_directory(folder / "Spectra.json");
    std::filesystem::remove(folder / "Spectra.CSV");
    const EngineRun refused = runIn(folder);
    EXPECT_EQ(refused.status, static_cast<int>(ExitStatus::InvalidConditions));
    EXPECT_NE(refused.err.find("the companion file \"Spectra.json\""), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "Spectra.CSV"));
    std::filesystem::remove(folder / "Spectra.json");

    // A run whose companion does not fit on the disk (here a file-size limit
    // that the result file fits under and its companion does not) reports a
    // write error naming the companion and leaves the old pair as it was: both
    // new files are written in full before either replaces anything.
    ASSERT_EQ(runIn(folder).status, 0);
    const std::string oldResult = readFile(folder / "Spectra.CSV");
    const std::string oldCompanion = readFile(folder / "Spectra.json");
    testing::writeFile(folder / "B2F.dat", testing::runParameterText("0010.0", "12.000", "00.500", "00.000", "00.000",
                                                                     "0002.0", "0000001500.", "01", "01", "01",
                                                                     "Spectra.CSV"));
    ignoreSignalsThatWouldLoseARun();
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = static_cast<rlim_t>(result.size() + 512);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const EngineRun failed = runIn(folder);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    EXPECT_EQ(failed.status, static_cast<int>(ExitStatus::WriteFailed));
    EXPECT_NE(failed.err.find("write error: Spectra.json: "), std::string::npos) << failed.err;
    EXPECT_EQ(readFile(folder / "Spectra.CSV"), oldResult);
    EXPECT_EQ(readFile(folder / "Spectra.json"), oldCompanion);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".corvane-", 0), 0u) << "left behind: " << entry.path();
    }
    // Without the limit the same run replaces both.
    ASSERT_EQ(runIn(folder).status, 0);
    EXPECT_NE(readFile(folder / "Spectra.CSV"), oldResult);
    EXPECT_EQ(readCompanionFile(folder / "Spectra.json").conditions.incidentFluence, 1500.0);
}

}  // namespace
}  // namespace corvane
