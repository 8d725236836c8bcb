/*
 * Tests readRunParameters on front-end parameter files built by runParameterText: the fields read
 * as numbers and codes, and the values derived from them, namely the bin count, the total photon
 * count and the filters in centimetres. The codes are kept twice, as enums the engine decides by
 * and as the raw numbers echoedCodes returns.
 */
#include "files/run_parameters.h"

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "record/engine_error.h"

namespace corvane {
namespace {

using testing::ScratchFolder;
using testing::runParameterText;
using testing::writeFile;

RunParameters readText(const std::string& text) {
    ScratchFolder folder;
    writeFile(folder / "B2F.dat", text);
    return readRunParameters(folder / "B2F.dat");
}

// The result name is kept as a 30-character field, filled with blanks after the name.
std::string pad30(const std::string& name) { return name + std::string(30 - name.size(), ' '); }

TEST(RunParameters, ReadsTheFrontEndFileOf80kV) {
    const RunParameters p = readText(runParameterText("0080.0", "12.000", "01.000", "00.000", "00.100", "0010.0",
                                                      "0001000000.", "01", "01", "01", "test.csv"));
    EXPECT_EQ(p.tubePotential, 80.0f);
    EXPECT_EQ(p.targetAngle, 12.0f);
    EXPECT_EQ(p.inherentFiltration, 1.0f);
    EXPECT_EQ(p.aluminiumFilter, 0.0f);
    EXPECT_EQ(p.copperFilter, 0.1f);
    EXPECT_EQ(p.fieldDiameter, 10.0f);
    EXPECT_EQ(p.incidentFluence, 1.0e6f);
    EXPECT_EQ(p.formula, Formula::Birch);
    EXPECT_EQ(p.rectification, Rectification::ConstantPotential);
    EXPECT_EQ(p.material, PhantomMaterial::Water);
    EXPECT_EQ(echoedCodes(p).formula, 1);
    EXPECT_EQ(p.resultFileName, pad30("test.csv"));
    // Twice 80 kV gives 160 half-kilovolt bins.
    EXPECT_EQ(p.binCount, 160);
    // 5^2 x 3.141592 x 10^6 = 78 539 800, rounded once to single precision.
    EXPECT_EQ(p.totalPhotons, 78539800.0f);
    // Millimetres to centimetres: 1.000 mm of inherent filtration is 0.1 cm.
    EXPECT_EQ(p.inherentFiltrationCm, 0.1f);
    EXPECT_EQ(p.aluminiumFilterCm, 0.0f);
    // 0.1f x 0.1f in double, rounded once: 0.01 to single precision.
    EXPECT_EQ(p.copperFilterCm, static_cast<float>(static_cast<double>(0.1f) * static_cast<double>(0.1f)));
}

TEST(RunParameters, ReadsTheFrontEndDefaults) {
    const RunParameters p = readText(runParameterText("0100.0", "12.000", "02.500", "01.000", "00.000", "0020.0",
                                                      "0001000000.", "02", "01", "01", "Result-12-11-2026.csv"));
    EXPECT_EQ(p.tubePotential, 100.0f);
    EXPECT_EQ(p.inherentFiltration, 2.5f);
    EXPECT_EQ(p.aluminiumFilter, 1.0f);
    EXPECT_EQ(p.formula, Formula::Tucker);
    EXPECT_EQ(p.binCount, 200);
    // A 20 cm field gives a radius of 10, so 10^2 x 3.141592 x 10^6.
    EXPECT_EQ(p.totalPhotons, 314159200.0f);  // 10^2 x 3.141592 x 10^6
    EXPECT_EQ(p.resultFileName, pad30("Result-12-11-2026.csv"));
}

TEST(RunParameters, BinCountIsTheWholePartOfTwiceTheVoltage) {
    const struct {
        const char* line;
        int binCount;
    } cases[] = {{"80.6", 161}, {"80.5", 161}, {"80.4", 160}, {"150", 300}, {"0.4", 0}, {"0.5", 1}, {"0", 0}};
    for (const auto& c : cases) {
        const RunParameters p = readText(runParameterText(c.line, "12", "0", "0", "0", "10", "1", "1", "1", "1", "a.csv"));
        EXPECT_EQ(p.binCount, c.binCount) << c.line;
    }
}

TEST(RunParameters, EchoesTheCodesAsTheFileGaveThem) {
    // The companion file repeats the codes as read; the engine decides by the
    // enums they were read into.
    const RunParameters p = readText(runParameterText("80", "12", "0", "0", "0", "10", "1", "0", "7", "-3", "a.csv"));
    EXPECT_EQ(p.formula, Formula::Tucker);
    EXPECT_EQ(p.rectification, Rectification::SinglePhaseUnweighted);
    EXPECT_EQ(p.material, PhantomMaterial::SoftTissue);
    EXPECT_EQ(echoedCodes(p).formula, 0);
    EXPECT_EQ(echoedCodes(p).rectification, 7);
    EXPECT_EQ(echoedCodes(p).material, -3);
}

}  // namespace
}  // namespace corvane
