/*
 * Tests for the companion record written beside a result file. They cover its naming rules, its
 * one-line JSON text and exact round trip, older format versions, and refusal of malformed or
 * inconsistent input with a message naming the key. They also check that reading stays within
 * size, depth and memory bounds. Most tests start from sample(), a fully populated companion whose
 * redundant sums agree, then format it, change it or its JSON, and read it back through
 * parseCompanionFile or readCompanionFile, checking the EngineError status and message. The
 * memory-bound test runs each read in a forked child through readGuarded, so a limit or a crash
 * never reaches the test process.
 */
#include "record/companion_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "record/engine_error.h"
#include "record_test_support.h"
#include "record/sha256.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Folder of the stored fixture files, set through the RECORD_FIXTURES macro; the small25
// companions of versions 1 and 2 and their B2F.dat are read from it.
const fs::path kFixtures = RECORD_FIXTURES;

// Reads the whole file in binary mode so no newline translation happens; the written companion can
// then be compared byte for byte with formatCompanionFile's text, CR LF included.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using record_test::ScratchFolder;

// A companion of three bins with every field set, the track units beyond
// 2^53 where a double would lose them.
CompanionFile sample() {
    CompanionFile c;
    // The last condition is a non-ASCII file name, so the text must carry UTF-8 unchanged through
    // the writer and reader.
    c.conditions = {80, 12, 1, 0.5, 0.1, 10, 2, 1, 2, 1, "結果.csv"};
    c.binCount = 3;
    c.photonsPerCm2 = 2;
    c.totalPhotons = 157.07964;
    c.incidentSpectrum = {0, 0.25, 0.75};
    c.histories = {0, 39, 118};
    for (int b = 0; b < kCompanionBatches; ++b) {
        // Counts differ per batch: batch 0 holds {0, 4, 12} and batch 9 holds {0, 13, 12}, so a
        // reader that mixed batches would fail the equality checks.
        c.incidentCounts[static_cast<std::size_t>(b)] = {0, 4 + b, 12};
    }
    for (std::size_t j = 0; j < c.spheres.size(); ++j) {
        CompanionSphere& s = c.spheres[j];
        s.depthCm = kCompanionDepthsCm[j];
        for (std::size_t b = 0; b < kCompanionBatches; ++b) {
            // i = 10 j + b gives each sphere and batch its own value; sphere 2, batch 3 gives 23,
            // so its primary counts are {0, 23, 46}.
            const auto i = static_cast<std::int64_t>(10 * j + b);
            s.primary.counts[b] = {0, i, 2 * i};
            s.scatter.counts[b] = {0, 1, i};
            // The third bin is odd and above 2^53, for example 2^53 + 4 for sphere 0, batch 3. A
            // reader going through double would round it, so an exact round trip shows the
            // integers are kept whole.
            s.primary.trackUnits[b] = {0, 523598776 * i, (std::int64_t{1} << 53) + 1 + i};
            // The literal equals 2^53 + 1, so every value here is odd and above 2^53 as well.
            s.scatter.trackUnits[b] = {0, 0, 9007199254740993 + 2 * i};
        }
    }
    // The three source records carry digests of fixed short texts. The final two fields leave
    // replica at 0 and the replicas list empty, so the written provenance states "replica": 0 and
    // has no "replicas" key.
    c.provenance = CompanionProvenance{"1.0",
                                       {"B2F.dat", sha256Hex("b2f")},
                                       {"Att_Coeff2023.dat", sha256Hex("coefficients")},
                                       {"ICRUSoft.dat", sha256Hex("tissue")},
                                       "2024-05-01T09:30:00+09:00",
                                       "2024-05-01T09:31:02+09:00",
                                       62.25,
                                       120.5,
                                       30321.5,
                                       2,
                                       0,
                                       {}};
    CompanionDosimetry d;
    d.grazingCosine = 0.05;
    // Fills each of the five sum vectors with kCompanionDoseBatches entries of 2^53 + 7 seed + b,
    // raising seed by one per vector. For the disc's scatter (seed 950), waterKerma is the fourth
    // vector, so seed 953 and entry 99 is 2^53 + 953 × 7 + 99, as checked after formatting.
    const auto fill = [](CompanionDose& dose, std::int64_t seed) {
        for (std::vector<std::int64_t>* sums : {&dose.fluenceUnits, &dose.energyFluenceUnits, &dose.airKermaUnits,
                                                &dose.waterKermaUnits, &dose.tissueKermaUnits}) {
            for (int b = 0; b < kCompanionDoseBatches; ++b) sums->push_back((std::int64_t{1} << 53) + seed * 7 + b);
            ++seed;
        }
    };
    for (std::size_t j = 0; j < d.spheres.size(); ++j) {
        fill(d.spheres[j].primary, static_cast<std::int64_t>(100 * j));
        fill(d.spheres[j].scatter, static_cast<std::int64_t>(100 * j + 50));
    }
    fill(d.disc.primary, 900);
    fill(d.disc.scatter, 950);
    for (std::size_t b = 0; b < kCompanionBatches; ++b) {
        // The scatter spectrum values exceed 2^32, so 32-bit storage anywhere in the path would
        // show; batch 4 holds 40000000004.
        d.discPrimary[b] = {0, 1000000000 + static_cast<std::int64_t>(b), 3};
        d.discScatter[b] = {0, 0, 40000000000 + static_cast<std::int64_t>(b)};
    }
    c.dosimetry = d;
    // Called only after the track units and disc spectrum are final, so the sums the reader checks
    // them against are formed from the values actually written.
    record_test::agreeingDoseFluence(c);
    // Derived last, from the final tallies. The fluence is not written (the JSON has no "fluence"
    // key), so equality after a round trip needs these fields to match what the reader derives.
    deriveCompanionFluence(c);
    return c;
}

TEST(Sha256, KnownDigestsOfTextAndFile) {
    // Known digests of the empty text and of "abc" check the text digest before the file digest is
    // compared to it.
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Longer than one read piece of the file digest.
    const std::string million(1000000, 'a');
    EXPECT_EQ(sha256Hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    ScratchFolder folder;
    std::ofstream(folder.path() / "a.dat", std::ios::binary) << million;
    // The file digest must equal the text digest of the same bytes, even though the file is read
    // in pieces.
    EXPECT_EQ(sha256HexOfFile(folder.path() / "a.dat", "a.dat"), sha256Hex(million));
    try {
        // The second argument is the name the error reports; the message check below looks for it.
        sha256HexOfFile(folder.path() / "missing.dat", "missing.dat");
        FAIL() << "a missing file was digested";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.status(), ExitStatus::OpenFailed);
        EXPECT_NE(e.message().find("missing.dat"), std::string::npos) << e.message();
    }
}

// A trailing ".csv" in any letter case becomes ".json". Any other name, or "csv" with no dot, gets
// ".json" appended, and ".csv" alone becomes ".json".
TEST(CompanionFile, NamedLikeTheResultWithJsonForATrailingCsv) {
    const struct {
        const char* result;
        const char* companion;
    } cases[] = {{"r.csv", "r.json"},         {"R.CSV", "R.json"},         {"spectra.Csv", "spectra.json"},
                 {"run", "run.json"},         {"c.dat", "c.dat.json"},     {"a.csv.txt", "a.csv.txt.json"},
                 {"csv", "csv.json"},         {".csv", ".json"},           {"結果.csv", "結果.json"}};
    for (const auto& c : cases) {
        EXPECT_EQ(companionFileName(std::string(c.result)), c.companion) << c.result;
        // A path keeps its folder.
        EXPECT_EQ(companionFileName(fs::path("runs") / c.result), fs::path("runs") / c.companion) << c.result;
    }
}

// One rule for writer and readers: the companion follows the result file's
// actual name; older spellings of it are removed once it is written.
TEST(CompanionFile, ItsNameFollowsTheResultsActualNameForWriterAndReaders) {
    ScratchFolder folder;
    // Creates a small file; its content does not matter to the naming rules.
    const auto touch = [&](const char* name) { std::ofstream(folder.path() / name, std::ios::binary) << "{}\r\n"; };
    // No result yet: the name as given; an existing result of another case:
    // its spelling.
    EXPECT_EQ(companionNameFor(folder.path(), "out.csv"), "out.json");
    touch("OUT.CSV");
    // A result that exists in another letter case sets the spelling, so requests for "out.csv" and
    // "OUT.CSV" both give "OUT.json".
    EXPECT_EQ(companionNameFor(folder.path(), "out.csv"), "OUT.json");
    EXPECT_EQ(companionNameFor(folder.path(), "OUT.CSV"), "OUT.json");
    // No result exists in the subfolder, so the given spelling is kept.
    EXPECT_EQ(companionNameFor(folder.path(), "sub/out.csv"), "sub/out.json");

    // Readers: the exact name, else the single case variant.
    EXPECT_EQ(companionFileBeside(folder.path() / "OUT.CSV"), folder.path() / "OUT.json");
    touch("Out.Json");
    // With no exact "OUT.json", the one case variant present is returned.
    EXPECT_EQ(companionFileBeside(folder.path() / "OUT.CSV"), folder.path() / "Out.Json");
    touch("out.JSON");
    // With two case variants and neither exact, the reader cannot choose and throws rather than
    // guess.
    EXPECT_THROW(companionFileBeside(folder.path() / "OUT.CSV"), EngineError) << "two variants, none exact";

    // The writer writes the exact name and removes the files and links of
    // other spellings, never a folder.
    fs::create_directory(folder.path() / "OUT.JSon");
    fs::create_symlink("elsewhere.json", folder.path() / "oUT.json");
    const CompanionFile c = sample();
    writeCompanionFile(folder.path(), "OUT.json", c);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Sorted by byte value, upper-case names come first; only the result, the kept folder and the
    // exact new name remain.
    EXPECT_EQ(left, (std::vector<std::string>{"OUT.CSV", "OUT.JSon", "OUT.json"}));
    EXPECT_EQ(companionFileBeside(folder.path() / "OUT.CSV"), folder.path() / "OUT.json");
    EXPECT_EQ(readCompanionFile(folder.path() / "OUT.json"), c);
}

TEST(CompanionFile, WrittenAndReadBackUnchanged) {
    const CompanionFile c = sample();
    const std::string text = formatCompanionFile(c);
    // The size check comes first so substr cannot be handed a start past the end.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // The only '\n' is the final character, so the whole record is one line ending in CR LF.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line, CR LF at its end";

    const json d = json::parse(text);
    EXPECT_EQ(d["format"], "corvane-spectra/3");
    // One track unit is 10^-9 cm; a reader must refuse any other scale, as the malformed-input
    // cases check.
    EXPECT_EQ(d["trackUnitsPerCm"], 1000000000);
    EXPECT_EQ(d["dosimetry"]["doseBatches"], 100);
    // The third sphere lies at 5 cm, matching kCompanionDepthsCm, which the reader checks per
    // sphere.
    EXPECT_EQ(d["dosimetry"]["spheres"][2]["depthCm"], 5);
    EXPECT_EQ(d["dosimetry"]["disc"]["scatter"]["waterKerma"][99].get<std::int64_t>(),
              (std::int64_t{1} << 53) + (950 + 3) * 7 + 99);
    EXPECT_EQ(d["dosimetry"]["disc"]["spectrum"]["scatter"][4][2].get<std::int64_t>(), 40000000004);
    EXPECT_EQ(d["spheres"][0]["primary"]["trackUnits"][3][2].get<std::int64_t>(), (std::int64_t{1} << 53) + 4);
    // Fluence is derived on reading and never written from version 2 on.
    EXPECT_FALSE(d["spheres"][0]["primary"].contains("fluence"));
    EXPECT_EQ(d["provenance"]["materialFile"]["name"], "ICRUSoft.dat");

    EXPECT_EQ(d["provenance"]["replica"], 0);
    EXPECT_FALSE(d["provenance"].contains("replicas"));
    EXPECT_EQ(parseCompanionFile(text, "c.json"), c);

    // A replica states its number; a merge of replicas lists them instead.
    CompanionFile replica = c;
    // 16383 is the largest replica number the reader accepts; 16384 is refused below.
    replica.provenance->replica = 16383;
    EXPECT_EQ(json::parse(formatCompanionFile(replica))["provenance"]["replica"], 16383);
    EXPECT_EQ(parseCompanionFile(formatCompanionFile(replica), "r.json"), replica);
    CompanionFile merged = c;
    merged.provenance->replicas = {0, 1, 2};
    const json m = json::parse(formatCompanionFile(merged));
    EXPECT_EQ(m["provenance"]["replicas"], json::array({0, 1, 2}));
    // A merge writes "replicas" in place of "replica"; the two keys never appear together.
    EXPECT_FALSE(m["provenance"].contains("replica"));
    EXPECT_EQ(parseCompanionFile(formatCompanionFile(merged), "m.json"), merged);

    // A kerma the run could not form is named with its reason; no key at all
    // in every other run's file.
    EXPECT_FALSE(d["dosimetry"].contains("unavailable"));
    CompanionFile withoutWater = c;
    // A missing kerma is keyed by its sum name and carries its reason as text; the key exists only
    // when the map is non-empty.
    withoutWater.dosimetry->unavailable = {{"waterKerma", "Att_Coeff2023.dat: row 5: no coefficient"}};
    EXPECT_EQ(json::parse(formatCompanionFile(withoutWater))["dosimetry"]["unavailable"]["waterKerma"],
              "Att_Coeff2023.dat: row 5: no coefficient");
    EXPECT_EQ(parseCompanionFile(formatCompanionFile(withoutWater), "w.json"), withoutWater);

    ScratchFolder folder;
    writeCompanionFile(folder.path(), "結果.json", c);
    // The file holds exactly the formatted text, with no extra newline or byte-order mark.
    EXPECT_EQ(readFile(folder.path() / "結果.json"), text);
    EXPECT_EQ(readCompanionFile(folder.path() / "結果.json"), c);

    // Without the dosimetric sums the writer writes version 2, read back as such.
    CompanionFile v2 = c;
    // Both steps are needed: version 2 has no dosimetry, and the reader restores formatVersion 2,
    // so equality needs both cleared.
    v2.dosimetry.reset();
    v2.formatVersion = 2;
    const std::string v2Text = formatCompanionFile(v2);
    EXPECT_EQ(json::parse(v2Text)["format"], "corvane-spectra/2");
    EXPECT_FALSE(json::parse(v2Text).contains("dosimetry"));
    EXPECT_EQ(parseCompanionFile(v2Text, "v2.json"), v2);
}

TEST(CompanionFile, VersionOneAndTwoOfOneRunGiveTheSameFigures) {
    // The same run of the engine written before and after the track length
    // was kept in whole units.
    const CompanionFile v1 = readCompanionFile(kFixtures / "small25.v1.json");
    const CompanionFile v2 = readCompanionFile(kFixtures / "small25.json");
    EXPECT_EQ(v1.formatVersion, 1);
    EXPECT_EQ(v2.formatVersion, 2);
    EXPECT_FALSE(v1.provenance.has_value());
    ASSERT_TRUE(v2.provenance.has_value());
    EXPECT_EQ(v2.provenance->runParameters,
              (CompanionSource{"B2F.dat", sha256HexOfFile(kFixtures / "small25.B2F.dat", "B2F.dat")}));
    EXPECT_EQ(v2.provenance->material.name, "water.dat");
    // A file that names no replica is read as replica 0.
    EXPECT_EQ(v2.provenance->replica, 0) << "a companion that names no replica ran the stream from its start";
    EXPECT_EQ(v2.binCount, 50);
    EXPECT_EQ(v1.conditions, v2.conditions);
    EXPECT_EQ(v1.photonsPerCm2, v2.photonsPerCm2);
    EXPECT_EQ(v1.totalPhotons, v2.totalPhotons);
    EXPECT_EQ(v1.incidentSpectrum, v2.incidentSpectrum);
    EXPECT_EQ(v1.histories, v2.histories);
    EXPECT_EQ(v1.incidentCounts, v2.incidentCounts);
    int tracked = 0;
    for (std::size_t j = 0; j < v1.spheres.size(); ++j) {
        for (const auto member : {&CompanionSphere::primary, &CompanionSphere::scatter}) {
            const CompanionTally& a = v1.spheres[j].*member;
            const CompanionTally& b = v2.spheres[j].*member;
            // The first batch of a v1 tally has no track units, so every figure v1 gives comes
            // from its stored fluence.
            EXPECT_TRUE(a.trackUnits[0].empty());
            EXPECT_EQ(a.counts, b.counts) << j;
            // To the last bit.
            EXPECT_EQ(a.fluence, b.fluence) << j;
            for (const auto& batch : b.trackUnits) {
                for (const std::int64_t units : batch) tracked += units > 0;
            }
        }
    }
    // Requiring more than 100 non-zero unit cells keeps the fluence comparison from passing on
    // empty tallies.
    EXPECT_GT(tracked, 100);
}

// Each case changes one part of a valid version-3 JSON. The reader must refuse it with ReadFailed,
// a message starting "read error: bad.json: ", and text naming the key path with bracketed
// indices.
TEST(CompanionFile, MalformedInputIsRefusedNamingTheKey) {
    const json good = json::parse(formatCompanionFile(sample()));
    const struct {
        const char* what;
        std::function<void(json&)> change;
        const char* problem;
    } cases[] = {
        {"format", [](json& j) { j["format"] = "corvane-spectra/5"; }, "\"format\" is not \"corvane-spectra/4\""},
        {"top", [](json& j) { j = json::array(); }, "is not a JSON object at its top"},
        {"missing", [](json& j) { j.erase("histories"); }, "\"histories\" is missing"},
        {"missing deep", [](json& j) { j["spheres"][4]["scatter"].erase("trackUnits"); },
         "\"spheres[4].scatter.trackUnits\" is missing"},
        {"batches", [](json& j) { j["incidentCounts"].erase(9); }, "\"incidentCounts\" is not an array of 10 batches"},
        {"short", [](json& j) { j["spheres"][3]["scatter"]["trackUnits"][4] = {0, 1}; },
         "\"spheres[3].scatter.trackUnits[4]\" is not an array of 3 numbers"},
        {"negative", [](json& j) { j["spheres"][1]["primary"]["trackUnits"][0][1] = -5; },
         "\"spheres[1].primary.trackUnits[0][1]\" is negative"},
        {"fraction", [](json& j) { j["spheres"][1]["primary"]["counts"][2][1] = 1.5; },
         "\"spheres[1].primary.counts[2][1]\" is not a whole number"},
        {"too large", [](json& j) { j["incidentCounts"][0][1] = std::uint64_t{1} << 63; },
         "\"incidentCounts[0][1]\" is too large"},
        {"text", [](json& j) { j["histories"][1] = "100"; }, "\"histories[1]\" is not a number"},
        {"depth", [](json& j) { j["spheres"][2]["depthCm"] = 4; }, "\"spheres[2].depthCm\" is not 5"},
        {"bins", [](json& j) { j["binCount"] = 301; }, "\"binCount\" is not a whole number of 0 to 300"},
        {"unit", [](json& j) { j["trackUnitsPerCm"] = 1e6; }, "\"trackUnitsPerCm\" is not 1000000000"},
        {"photons", [](json& j) { j["totalPhotons"] = 0; }, "\"totalPhotons\" is not positive"},
        {"condition", [](json& j) { j["conditions"].erase("materialCode"); },
         "\"conditions.materialCode\" is missing"},
        {"provenance", [](json& j) { j.erase("provenance"); }, "\"provenance\" is missing"},
        {"digest", [](json& j) { j["provenance"]["coefficientFile"]["sha256"] = std::string(64, 'A'); },
         "\"provenance.coefficientFile.sha256\" is not 64 lower-case hex digits"},
        {"threads", [](json& j) { j["provenance"]["threads"] = "2"; }, "\"provenance.threads\" is not a number"},
        {"replica", [](json& j) { j["provenance"]["replica"] = -1; }, "\"provenance.replica\" is negative"},
        {"replica part", [](json& j) { j["provenance"]["replica"] = 2.5; },
         "\"provenance.replica\" is not a whole number"},
        {"replica large", [](json& j) { j["provenance"]["replica"] = 16384; },
         "\"provenance.replica\" is above the largest replica, 16383"},
        {"replicas", [](json& j) { j["provenance"]["replicas"] = json::array(); },
         "\"provenance.replicas\" is not an array of replica numbers"},
        {"replicas entry", [](json& j) { j["provenance"]["replicas"] = {0, "1"}; },
         "\"provenance.replicas[1]\" is not a number"},
        {"forced time", [](json& j) { j["provenance"]["forcedSeconds"] = -1; }, "\"provenance.forcedSeconds\" is negative"},
        {"forced time beyond the run's",
         [](json& j) { j["provenance"]["forcedSeconds"] = j["provenance"]["processorSeconds"].get<double>() + 1; },
         "\"provenance.forcedSeconds\" is more than the run's processorSeconds"},
        {"dosimetry", [](json& j) { j.erase("dosimetry"); }, "\"dosimetry\" is missing"},
        {"dose batches", [](json& j) { j["dosimetry"]["spheres"][3]["scatter"]["airKerma"].erase(0); },
         "\"dosimetry.spheres[3].scatter.airKerma\" is not an array of 100 numbers"},
        {"dose sum", [](json& j) { j["dosimetry"]["disc"]["primary"]["tissueKerma"][7] = -1; },
         "\"dosimetry.disc.primary.tissueKerma[7]\" is negative"},
        {"disc spectrum", [](json& j) { j["dosimetry"]["disc"]["spectrum"]["primary"][2] = {0}; },
         "\"dosimetry.disc.spectrum.primary[2]\" is not an array of 3 numbers"},
        {"grazing", [](json& j) { j["dosimetry"]["grazingCosine"] = 0; },
         "\"dosimetry.grazingCosine\" is not between 0 and 1"},
        {"disc radius", [](json& j) { j["dosimetry"]["discRadiusCm"] = 1; }, "\"dosimetry.discRadiusCm\" is not 0.5"},
        {"unavailable empty", [](json& j) { j["dosimetry"]["unavailable"] = json::object(); },
         "\"dosimetry.unavailable\" is not an object of reasons"},
        {"unavailable key", [](json& j) { j["dosimetry"]["unavailable"] = {{"doseOfEverything", "why"}}; },
         "\"dosimetry.unavailable\" names \"doseOfEverything\", which is not a dosimetric sum"},
        {"unavailable reason", [](json& j) { j["dosimetry"]["unavailable"] = {{"airKerma", 5}}; },
         "\"dosimetry.unavailable.airKerma\" is not a text"},
        {"v1 fluence", [](json& j) {
             // Only sphere 0's primary gets a fluence, so the reader, which checks the primary
             // before the scatter, reports the scatter's fluence as missing.
             j["format"] = "corvane-spectra/1";
             j["spheres"][0]["primary"]["fluence"] = j["spheres"][0]["primary"]["trackUnits"];
         },
         "\"spheres[0].scatter.fluence\" is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json changed = good;
        c.change(changed);
        try {
            parseCompanionFile(changed.dump(), "bad.json");
            ADD_FAILURE() << "accepted";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.status(), ExitStatus::ReadFailed);
            // rfind at position 0 is 0 only when the message starts with the prefix.
            EXPECT_EQ(e.message().rfind("read error: bad.json: ", 0), 0u) << e.message();
            EXPECT_NE(e.message().find(c.problem), std::string::npos) << e.message();
        }
    }
    try {
        // A text cut off mid-object is reported as invalid JSON under its given name.
        parseCompanionFile("{\"format\": \"corvane-spectra/2\",", "cut.json");
        ADD_FAILURE() << "accepted";
    } catch (const EngineError& e) {
        EXPECT_NE(e.message().find("cut.json: is not valid JSON"), std::string::npos) << e.message();
    }
}

// The v1 fixture has 50 bins, so every per-batch fluence row must hold 50 numbers.
TEST(CompanionFile, MalformedVersionOneFluenceIsRefusedNamingTheKey) {
    const json good = json::parse(readFile(kFixtures / "small25.v1.json"));
    const struct {
        const char* what;
        std::function<void(json&)> change;
        const char* problem;
    } cases[] = {
        {"short", [](json& j) { j["spheres"][3]["scatter"]["fluence"][4] = {0.1}; },
         "\"spheres[3].scatter.fluence[4]\" is not an array of 50 numbers"},
        {"negative", [](json& j) { j["spheres"][1]["primary"]["fluence"][0][1] = -0.1; },
         "\"spheres[1].primary.fluence[0][1]\" is negative"},
        {"text", [](json& j) { j["spheres"][5]["scatter"]["fluence"][9][49] = "0"; },
         "\"spheres[5].scatter.fluence[9][49]\" is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json changed = good;
        c.change(changed);
        try {
            parseCompanionFile(changed.dump(), "old.json");
            ADD_FAILURE() << "accepted";
        } catch (const EngineError& e) {
            // The problem must follow the file name directly, so the key path is the first thing
            // after it.
            EXPECT_NE(e.message().find(std::string("old.json: ") + c.problem), std::string::npos) << e.message();
        }
    }
}

TEST(CompanionFile, OnlyARegularFileIsRead) {
    ScratchFolder folder;
    // A folder named like a companion must be refused for its kind before any attempt to read it.
    fs::create_directory(folder.path() / "d.json");
    try {
        readCompanionFile(folder.path() / "d.json");
        ADD_FAILURE() << "a folder was read";
    } catch (const EngineError& e) {
        EXPECT_NE(e.message().find("not a regular file"), std::string::npos) << e.message();
    }
}

// A changed digit in a track length, the disc's spectrum or a dosimetric
// fluence breaks the sums a companion carries twice: the reader refuses it,
// naming the tally and the batch.
TEST(CompanionFile, ATallyThatDisagreesWithItsRedundantSumIsRefused) {
    // Each case changes one value on one side of a redundant pair. A dose batch belongs to batch
    // index / 10, so changing fluenceUnits[97] names batch 9 and changing [40] names batch 4.
    const struct {
        const char* what;
        std::function<void(CompanionFile&)> change;
        const char* report;
    } cases[] = {
        {"a track length", [](CompanionFile& c) { c.spheres[2].scatter.trackUnits[3][1] += 1; },
         "read error: c.json: \"spheres[2].scatter.trackUnits\" batch 3 sums to "},
        {"a sphere's dosimetric fluence", [](CompanionFile& c) { c.dosimetry->spheres[5].primary.fluenceUnits[97] -= 10; },
         "read error: c.json: \"spheres[5].primary.trackUnits\" batch 9 sums to "},
        {"the disc's spectrum", [](CompanionFile& c) { c.dosimetry->discScatter[0][2] += 1000; },
         "read error: c.json: \"dosimetry.disc.spectrum.scatter\" batch 0 sums to "},
        {"the disc's fluence", [](CompanionFile& c) { c.dosimetry->disc.primary.fluenceUnits[40] += 1; },
         "read error: c.json: \"dosimetry.disc.spectrum.primary\" batch 4 sums to "},
    };
    // This check guards the cases below: an unchanged sample must pass, so a refusal can come only
    // from the change made.
    ASSERT_EQ(parseCompanionFile(formatCompanionFile(sample()), "c.json"), sample()) << "the sample agrees with itself";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CompanionFile changed = sample();
        c.change(changed);
        try {
            parseCompanionFile(formatCompanionFile(changed), "c.json");
            ADD_FAILURE() << "read";
        } catch (const EngineError& e) {
            // The message must begin with the report; the sums that follow vary and are not
            // compared.
            EXPECT_EQ(e.message().rfind(c.report, 0), 0u) << e.message();
        }
    }
}

// The widest companion a run can write (version 4, with the exact primary): 300 bins, every integer of 19
// digits where its redundant sums allow (the track units and the disc's
// spectrum of 18 and 19), every double of the most characters, a name of 30 control bytes
// (each escaped in six). It is read, and it sets the size limit: the limit
// lies above it, and not far.
TEST(CompanionFile, TheWidestRealCompanionIsReadAndBoundsTheSize) {
    // INT64_MAX has 19 digits, the widest a signed 64-bit integer prints.
    constexpr std::int64_t widest = INT64_MAX;  // 19 digits
    constexpr double longest = 2.2250738585072014e-308;  // 23 characters
    CompanionFile c = sample();
    c.conditions = {longest, longest, longest, longest, longest, longest, longest, widest, widest, widest,
                    std::string(30, '\x01')};
    c.binCount = kCompanionMaxBins;
    c.photonsPerCm2 = c.totalPhotons = longest;
    c.incidentSpectrum.assign(kCompanionMaxBins, longest);
    c.histories.assign(kCompanionMaxBins, widest);
    for (auto& batch : c.incidentCounts) batch.assign(kCompanionMaxBins, widest);
    for (CompanionSphere& sphere : c.spheres) {
        for (CompanionTally* t : {&sphere.primary, &sphere.scatter}) {
            for (auto& batch : t->counts) batch.assign(kCompanionMaxBins, widest);
        }
    }
    CompanionProvenance& p = *c.provenance;
    p.engineVersion = std::string(32, '9');
    p.startTime = p.endTime = "2024-05-01T09:30:00+09:00";
    p.wallSeconds = p.processorSeconds = p.historiesPerSecond = longest;
    p.threads = widest;
    // The largest merge lists the largest replica number kLargestMerge times, the widest replicas
    // array allowed.
    p.replicas.assign(kLargestMerge, kLargestReplica);
    CompanionDosimetry& d = *c.dosimetry;
    d.grazingCosine = longest;
    for (CompanionDosePlace* place : {&d.spheres[0], &d.spheres[1], &d.spheres[2], &d.spheres[3], &d.spheres[4],
                                      &d.spheres[5], &d.disc}) {
        for (CompanionDose* dose : {&place->primary, &place->scatter}) {
            for (std::vector<std::int64_t>* sums : {&dose->fluenceUnits, &dose->energyFluenceUnits,
                                                    &dose->airKermaUnits, &dose->waterKermaUnits,
                                                    &dose->tissueKermaUnits}) {
                sums->assign(kCompanionDoseBatches, widest);
            }
        }
    }
    // The track units of a batch (the disc's spectrum alike) sum over the bins
    // to the dosimetric fluence of ten dose batches (record/companion_sums.h),
    // at most ten times 2^63 - 1: the widest such row holds 68 bins of 19
    // digits and 232 of 18.
    std::vector<std::int64_t> widestRow(kCompanionMaxBins, 100000000000000000);
    std::fill(widestRow.begin(), widestRow.begin() + 68, 1000000000000000000);
    for (CompanionSphere& sphere : c.spheres) {
        for (CompanionTally* t : {&sphere.primary, &sphere.scatter}) {
            for (auto& batch : t->trackUnits) batch = widestRow;
        }
    }
    for (auto& batch : d.discPrimary) batch = widestRow;
    for (auto& batch : d.discScatter) batch = widestRow;
    record_test::agreeingDoseFluence(c);
    // Version 4, the engine's: the disc's energy-fluence spectrum too, as wide
    // as its sums over the bins allow, and the sums it adds up to.
    c.formatVersion = kCompanionNewestVersion;
    // Each estimator's rows are kept through companionKeep before any of its cells is set.
    companionKeep(c, Estimator::DiscEnergyFluence);
    for (int component = 0; component < 2; ++component) {
        std::vector<std::int64_t>& sums =
            component == 0 ? d.disc.primary.energyFluenceUnits : d.disc.scatter.energyFluenceUnits;
        for (int b = 0; b < kCompanionBatches; ++b) {
            // Each bin is split into units / 10 for every one of the ten dose batches plus a
            // remainder added once, so the ten sums add back to the exact row total. Here every
            // bin is a multiple of 10, so rest stays 0.
            std::int64_t sum = 0, rest = 0;
            for (int k = 1; k <= kCompanionMaxBins; ++k) {
                const std::int64_t units = widestRow[static_cast<std::size_t>(k - 1)];
                companionCell(c, Estimator::DiscEnergyFluence, 0, component, k, b) = units;
                sum += units / 10;
                rest += units % 10;
            }
            // Dose batch 10 b + i belongs to batch b; only its first dose batch takes the
            // remainder.
            for (int i = 0; i < 10; ++i) sums[static_cast<std::size_t>(10 * b + i)] = sum + (i == 0 ? rest : 0);
        }
    }
    // The exact primary, computed by the engine: one batch, 19 digits a cell.
    companionKeep(c, Estimator::ExactPrimary);
    forEachCompanionCell(Estimator::ExactPrimary, c.binCount,
                         [&](int place, int component, int k, int b) { companionCell(c, Estimator::ExactPrimary, place, component, k, b) = widest; });
    // Forced detection's rows: its spectrum as wide as the sums over the bins
    // allow, with those sums, and its other sums of 19 digits.
    for (const EstimatorShape& shape : kEstimators) {
        // Only forced-detection rows are filled. The per-bin one is kept but its cells are set in
        // the loop below, together with the sums it must match.
        if (shape.source != RowSource::Forced) continue;
        companionKeep(c, shape.estimator);
        if (shape.perBin()) continue;
        forEachCompanionCell(shape.estimator, c.binCount,
                             [&](int place, int component, int k, int b) { companionCell(c, shape.estimator, place, component, k, b) = widest; });
    }
    for (int place = 0; place < kTallyPlaces; ++place) {
        for (int b = 0; b < kCompanionBatches; ++b) {
            std::int64_t sum = 0, rest = 0;
            for (int k = 1; k <= kCompanionMaxBins; ++k) {
                const std::int64_t units = widestRow[static_cast<std::size_t>(k - 1)];
                companionCell(c, Estimator::ForcedScatter, place, 0, k, b) = units;
                sum += units / 10;
                rest += units % 10;
            }
            // ForcedFluence's cell for batch b uses dose-batch index 10 b + i, as the disc's sums
            // above do.
            for (int i = 0; i < 10; ++i) companionCell(c, Estimator::ForcedFluence, place, 0, 0, 10 * b + i) = sum + (i == 0 ? rest : 0);
        }
    }
    // Derived after every tally is set, so the written and re-read companions agree.
    deriveCompanionFluence(c);
    ScratchFolder folder;
    writeCompanionFile(folder.path(), "widest.json", c);
    const auto size = fs::file_size(folder.path() / "widest.json");
    std::printf("the widest companion: %ju bytes, limit %ju\n", static_cast<std::uintmax_t>(size), kCompanionSizeLimit);
    EXPECT_LE(size, kCompanionSizeLimit);
    // The limit must lie within about 11% above this widest file: 89 of each hundred bytes of the
    // limit must be used.
    EXPECT_GT(size, kCompanionSizeLimit / 100 * 89) << "the limit lies far above any real companion";
    // Reading back shows the widest real file still passes every check the reader applies.
    EXPECT_EQ(readCompanionFile(folder.path() / "widest.json"), c);
}

// How a read in a child process ended: its report, or how it failed.
struct GuardedRead {
    std::string report;   // the EngineError's message
    int status = -1;      // 0 refused with a report, 1 accepted, 2 another exception, 128 + a signal
    double seconds = 0;
    long peakKiB = 0;     // the child's largest resident set
};

// AddressSanitizer reserves terabytes of shadow address space at start, so
// under it no address-space limit can be set; there the child runs without
// one and the peak resident set alone shows the memory taken.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCanBeLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

// Runs `read` in a child whose address space is limited to 512 MiB.
GuardedRead readGuarded(const std::function<void()>& read) {
    // Runs the read in a forked child so that running out of memory, a signal, or a stuck
    // allocation cannot harm the test process. The parent closes its write end before reading so
    // the read loop ends at end of file once the child exits; wait4 then reaps the child and
    // yields its resource use.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (kAddressSpaceCanBeLimited) {
            // 512 << 20 bytes is 512 MiB, set as both the soft and hard limit, so the child cannot
            // raise it again.
            const rlimit limit{rlim_t{512} << 20, rlim_t{512} << 20};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        int code = 1;
        try {
            read();
        } catch (const EngineError& e) {
            const std::string message = e.message();
            // If the report cannot be written, the child exits with 3, which the tests'
            // expectation of 0 refuses.
            if (::write(pipeEnds[1], message.data(), message.size()) < 0) ::_exit(3);
            code = 0;
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    ::close(pipeEnds[1]);
    GuardedRead out;
    char buffer[4096];
    // Reads until end of file; the report can exceed one buffer.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.report.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int raw = 0;
    rusage usage{};
    ::wait4(child, &raw, 0, &usage);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child killed by a signal gives 128 plus its number; a segmentation fault, signal 11, gives
    // 139.
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // On Linux ru_maxrss is in kilobytes; it is the child's largest resident set.
    out.peakKiB = usage.ru_maxrss;
    return out;
}

// Reserves once so building texts of many megabytes does not reallocate repeatedly.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Texts made to exhaust memory or time: each is refused with a report, fast,
// in a child that may use no more than 512 MiB of address space.
TEST(CompanionFile, HostileTextsAreRefusedInBoundedMemory) {
    ScratchFolder folder;
    const fs::path sparse = folder.path() / "sparse.json";
    {
        std::ofstream(sparse, std::ios::binary).put('{');
        // The file holds "{" followed by zeros up to 1 GiB; the reader must refuse it by its size
        // before reading its content.
        fs::resize_file(sparse, std::uintmax_t{1} << 30);  // 1 GiB, no disk used
    }
    // 64 bytes under the size limit, so these texts pass the size check and reach the parser's
    // depth check.
    const std::size_t near = kCompanionSizeLimit - 64;
    // Half opening and half closing brackets nest to about near / 2 levels; the report names the
    // path of the first eight.
    const std::string nested = repeated("[", near / 2) + repeated("]", near / 2);
    // Each piece is five characters, so near / 5 pieces give about near bytes of objects nested
    // and never closed.
    const std::string nestedObjects = repeated("{\"a\":", near / 5);
    const std::string good = formatCompanionFile(sample());
    const struct {
        const char* what;
        // An empty text selects the sparse file; no case needs a genuinely empty file.
        std::string text;  // written as the file read; empty: the sparse file
        const char* problem;
    } cases[] = {
        {"1 GiB, refused by its size before it is read", "", "more than the"},
        {"brackets nested to the size limit", nested, "hostile.json: \"[0][0][0][0][0][0][0][0]\" is nested deeper than 8 levels"},
        {"unclosed brackets", repeated("[", near), "is nested deeper than 8 levels"},
        {"objects nested without end", nestedObjects, "\"a.a.a.a.a.a.a.a\" is nested deeper than 8 levels"},
        {"an array of 700 000 entries", "{\"histories\":[" + repeated("0,", 700000) + "0]}",
         "\"histories\" holds more than 300 entries"},
        {"an object of many keys", "{" + repeated("\"k\":0,", 200000) + "\"k\":0}", "holds more than 32 keys"},
        {"cut short", good.substr(0, good.size() / 2), "is not valid JSON"},
        {"a text after the object", good + "{}", "is not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = c.text.empty() ? sparse : folder.path() / "hostile.json";
        // Truncating keeps a shorter text from leaving the previous case's tail in the file.
        if (!c.text.empty()) std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const GuardedRead read = readGuarded([&] { readCompanionFile(file); });
        std::printf("%-48s %6.3f s, peak %6ld KiB\n", c.what, read.seconds, read.peakKiB);
        EXPECT_EQ(read.status, 0) << "0 refused, 1 accepted, 2 another exception, 128+ a signal";
        EXPECT_NE(read.report.find(c.problem), std::string::npos) << read.report;
        EXPECT_LT(read.seconds, 5.0);
        // Peak below 128 MiB, a quarter of the address-space limit, so the bound holds even under
        // the sanitizer, where no limit is set.
        EXPECT_LT(read.peakKiB, 128 * 1024);
    }
    // A text in memory is held to the same bounds.
    const GuardedRead inMemory =
        readGuarded([&] { parseCompanionFile(repeated("[", std::size_t{64} << 20), "memory.json"); });
    EXPECT_EQ(inMemory.status, 0);
    EXPECT_NE(inMemory.report.find("memory.json: 67108864 bytes, more than the"), std::string::npos) << inMemory.report;
}

}  // namespace
}  // namespace corvane
