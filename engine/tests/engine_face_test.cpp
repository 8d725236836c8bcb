// The engine's face as the programs above it use it: the kinds of failure
// and the statuses Corvane reports for them, the conditions from a file and
// made in memory, the data tables with their provenance (the installed
// folder's copy included), and the run's files as their texts describe them.

#include "run/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "files/result_file.h"
#include "record/companion_file.h"
#include "record/conditions.h"
#include "record/sha256.h"

namespace corvane {
namespace {

using testing::ScratchFolder;
using testing::readFile;
using testing::writeFile;

// An 80 kV run of few histories: 12 degrees, 1 mm Al inherent, 0.5 mm Al,
// 0.1 mm Cu, a 10 cm field of 100 photons per cm2, Birch, water.
Conditions smallRun(const std::string& name) {
    // A Conditions value made in memory, as the programs above the engine build it, with the
    // result file name given.
    Conditions c;
    c.tubePotential = 80;
    c.targetAngle = 12;
    c.inherentFiltration = 1;
    c.aluminiumFilter = 0.5f;
    c.copperFilter = 0.1f;
    c.fieldDiameter = 10;
    c.incidentFluence = 100;
    c.formula = Formula::Birch;
    c.rectification = Rectification::ConstantPotential;
    c.material = PhantomMaterial::Water;
    c.resultFileName = name;
    return c;
}

// The coefficient table and both material tables of the fixtures in `folder`.
void writeDataTables(const std::filesystem::path& folder) {
    // ENGINE_FIXTURES names the fixture root. The coefficient table is generated from smoothRow,
    // and the two material tables are copied. copy_file with default options reports an error if
    // the target exists, so each folder is filled at most once.
    const std::filesystem::path fixtures = std::filesystem::path(ENGINE_FIXTURES) / "core";
    writeFile(folder / "Att_Coeff2023.dat", testing::coefficientTableText(testing::smoothRow));
    std::filesystem::copy_file(fixtures / "water.dat", folder / "water.dat");
    std::filesystem::copy_file(fixtures / "ICRUSoft.dat", folder / "ICRUSoft.dat");
}

// An empty installedData path leaves no installed folder to fall back on, so a table missing from
// the run folder stays missing.
LoadOptions withoutInstalledData() {
    LoadOptions options;
    options.installedData.clear();
    return options;
}

// Statuses 2 to 6 map to the five kinds in both directions; status 7, for a closed standard input,
// is not among them.
TEST(EngineFace, EachKindIsTheExitStatusCorvaneReportsForIt) {
    const struct {
        RunErrorKind kind;
        int status;
    } cases[] = {
        {RunErrorKind::MissingInput, 2},      {RunErrorKind::UnreadableLine, 3},
        {RunErrorKind::InvalidConditions, 4}, {RunErrorKind::InvalidDataTable, 5},
        {RunErrorKind::ResultNotWritten, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(exitStatusOf(c.kind)), c.status);
        EXPECT_EQ(runErrorKindOf(static_cast<ExitStatus>(c.status)), c.kind) << c.status;
    }
}

// Writes the conditions as B2F.dat text and reads them back. Matching sources mean the in-memory
// digest is the SHA-256 of exactly the text the file would hold.
TEST(EngineFace, ConditionsMadeInMemoryAreThoseOfTheFileTheyStandFor) {
    ScratchFolder folder;
    const Conditions made = smallRun("face.csv");
    writeFile(folder / "B2F.dat", formatConditionsFile(made));
    const RunConditions fromFile = readRunConditions(folder.path());
    const RunConditions inMemory = conditionsInMemory(made);

    EXPECT_EQ(fromFile.source, inMemory.source);
    EXPECT_EQ(fromFile.source.sha256, sha256Hex(readFile(folder / "B2F.dat")));
    const RunParameters& a = fromFile.parameters;
    const RunParameters& b = inMemory.parameters;
    EXPECT_EQ(resultFileName(a), resultFileName(b));
    // The seven inputs are compared as one vector, so a mismatch shows them all.
    EXPECT_EQ(std::vector<float>({a.tubePotential, a.targetAngle, a.inherentFiltration, a.aluminiumFilter,
                                  a.copperFilter, a.fieldDiameter, a.incidentFluence}),
              std::vector<float>({b.tubePotential, b.targetAngle, b.inherentFiltration, b.aluminiumFilter,
                                  b.copperFilter, b.fieldDiameter, b.incidentFluence}));
    // The derived values come out the same from either path.
    EXPECT_EQ(a.totalPhotons, b.totalPhotons);
    EXPECT_EQ(a.binCount, b.binCount);
    // 100 photons per cm2 over the 78.5 cm2 of a 10 cm field must give a positive total.
    EXPECT_GT(b.totalPhotons, 0);
}

// The run folder starts empty, so each table comes from the installed folder and the callback is
// told of each one taken.
TEST(EngineFace, LoadsTheTablesWithTheirDigestsAndTakesMissingOnesFromTheInstalledFolder) {
    ScratchFolder folder, installed;
    writeDataTables(installed.path());
    LoadOptions options;
    options.installedData = installed.path();
    std::vector<std::string> taken;
    options.installedFileUsed = [&](const std::string& name, const std::filesystem::path& path) {
        EXPECT_EQ(path.parent_path(), installed.path());
        taken.push_back(name);
    };
    const RunConditions conditions = conditionsInMemory(smallRun("face.csv"));
    const RunInputs inputs = loadRunInputs(folder.path(), conditions, options);

    // Only the tables the run needs are taken, coefficients first, then water.dat for a water
    // phantom; ICRUSoft.dat is not asked for.
    EXPECT_EQ(taken, (std::vector<std::string>{"Att_Coeff2023.dat", "water.dat"}));
    EXPECT_EQ(inputs.provenance.runParameters, conditions.source);
    EXPECT_EQ(inputs.provenance.coefficients.sha256, sha256Hex(readFile(installed / "Att_Coeff2023.dat")));
    EXPECT_EQ(inputs.provenance.material.name, "water.dat");
    EXPECT_EQ(inputs.provenance.material.sha256, sha256Hex(readFile(installed / "water.dat")));
    EXPECT_FALSE(inputs.provenance.engineVersion.empty());

    // A table of the folder itself is taken before the installed one.
    writeDataTables(folder.path());
    taken.clear();
    loadRunInputs(folder.path(), conditions, options);
    EXPECT_TRUE(taken.empty());
}

// Each case runs in a fresh folder and must throw a RunError of its kind whose message starts with
// the given text; any other exception escapes and fails the test.
TEST(EngineFace, ReportsAFailureAsItsKindWithTheFileNamed) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> call;
        RunErrorKind kind;
        const char* start;
    } cases[] = {
        {"no conditions file", [](const std::filesystem::path& f) { readRunConditions(f); },
         RunErrorKind::MissingInput, "open error: B2F.dat"},
        {"a tube voltage that is not a number",
         [](const std::filesystem::path& f) {
             // A non-numeric tube voltage is an unreadable line, not invalid conditions.
             writeFile(f / "B2F.dat", testing::runParameterText("eighty", "12", "1", "0", "0", "10", "100", "1", "0",
                                                                "0", "a.csv"));
             readRunConditions(f);
         },
         RunErrorKind::UnreadableLine, "read error: B2F.dat"},
        {"a tube voltage above 150 kV",
         [](const std::filesystem::path& f) {
             Conditions c = smallRun("a.csv");
             c.tubePotential = 200;
             writeDataTables(f);
             // Range checks happen at load time, not in conditionsInMemory, and the message still
             // names B2F.dat for conditions made in memory.
             loadRunInputs(f, conditionsInMemory(c), withoutInstalledData());
         },
         RunErrorKind::InvalidConditions, "invalid conditions: B2F.dat: tubePotential"},
        {"a result folder that is not there",
         [](const std::filesystem::path& f) {
             LoadOptions options = withoutInstalledData();
             options.resultFolder = f / "missing";
             writeDataTables(f);
             // An absent result folder is refused at load time under resultFileName, before any
             // simulation.
             loadRunInputs(f, conditionsInMemory(smallRun("a.csv")), options);
         },
         RunErrorKind::InvalidConditions, "invalid conditions: B2F.dat: resultFileName"},
        {"no coefficient table and no installed folder",
         [](const std::filesystem::path& f) {
             loadRunInputs(f, conditionsInMemory(smallRun("a.csv")), withoutInstalledData());
         },
         RunErrorKind::MissingInput, "open error: Att_Coeff2023.dat"},
        {"a material table of one energy row",
         [](const std::filesystem::path& f) {
             writeDataTables(f);
             std::string water = readFile(f / "water.dat");
             // Rewrites the first three characters as "  1", which the case describes as a table
             // of one energy row.
             water.replace(0, 3, "  1");
             writeFile(f / "water.dat", water);
             loadRunInputs(f, conditionsInMemory(smallRun("a.csv")), withoutInstalledData());
         },
         RunErrorKind::InvalidDataTable, "data error: water.dat"},
        {"a result file into a folder that is not there",
         [](const std::filesystem::path& f) {
             writeDataTables(f);
             const RunInputs inputs =
                 loadRunInputs(f, conditionsInMemory(smallRun("a.csv")), withoutInstalledData());
             SimulationOptions one;
             one.threads = 1;
             // Loading and the one-thread simulation succeed; only the write into an absent folder
             // fails.
             writeRunFiles(f / "missing", inputs, simulate(inputs, one));
         },
         RunErrorKind::ResultNotWritten, "write error: "},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        try {
            c.call(folder.path());
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const RunError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.message();
            // rfind with position 0 succeeds only at the start, so this is a prefix test.
            EXPECT_EQ(e.message().rfind(c.start, 0), 0u) << c.what << ": " << e.message();
        }
    }
}

TEST(EngineFace, WritesTheRunFilesTheirTextsDescribeOnAnyNumberOfThreads) {
    ScratchFolder folder;
    writeDataTables(folder.path());
    const RunInputs inputs = loadRunInputs(folder.path(), conditionsInMemory(smallRun("face.csv")),
                                           withoutInstalledData());
    SimulationOptions one, two;
    one.threads = 1;
    two.threads = 2;
    // The same inputs are simulated on one and on two threads; each record keeps its thread count
    // as cores.
    const RunOutcome first = simulate(inputs, one);
    const RunOutcome second = simulate(inputs, two);
    EXPECT_EQ(first.record.cores, 1);
    EXPECT_EQ(second.record.cores, 2);
    EXPECT_GT(first.record.statistics.histories, 0);
    // The result text must not depend on the number of threads.
    EXPECT_EQ(resultFileText(inputs, first), resultFileText(inputs, second));

    writeRunFiles(folder.path(), inputs, second);
    // Compared whole, not shown: the companion runs to some 100 kB.
    EXPECT_TRUE(readFile(folder / "face.csv") == resultFileText(inputs, second));
    // The companion file's name is derived from the folder and the result name.
    const std::string companion = companionNameFor(folder.path(), "face.csv");
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / companion)) << companion;
    // The companion written to disk must equal the text formatted from the same inputs and
    // outcome.
    EXPECT_TRUE(readFile(folder / companion) == formatCompanionFile(companionOf(inputs, second)));
}

}  // namespace
}  // namespace corvane
