/*
 * Tests how B2F.dat condition files are read, formatted and checked by writing text into a fresh
 * temporary folder and reading it back through readConditions. Cases build their text either with
 * formatConditionsFile or by hand with restOfFile, so the tube potential line can vary while the
 * later lines stay fixed. Round trips compare each field through sameConditions after passing the
 * expected name through nameLine30, because a read name is cut or padded to 30 bytes. Bad or
 * missing files must throw EngineError with a status and a message naming the file and the value
 * or line at fault.
 */
#include "record/conditions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "record/engine_error.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Owns a uniquely named folder under the system temp directory and removes it with its contents
// when destroyed, so each read sees only its own B2F.dat.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "corvane-conditions-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable
        // string; if no folder can be made the test binary aborts instead of reading from an
        // unknown place.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~Scratch() {
        // The error_code overload keeps remove_all from throwing inside a destructor; a failed
        // cleanup is ignored.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path file() const { return path_ / "B2F.dat"; }

private:
    fs::path path_;
};

// Binary mode keeps every CR and LF byte as given. The temporary ofstream is flushed and closed at
// the end of its statement, before readConditions opens the file; the folder is removed only after
// the result is built.
Conditions readText(const std::string& text) {
    Scratch scratch;
    std::ofstream(scratch.file(), std::ios::binary) << text;
    return readConditions(scratch.file());
}

// Gives the blank-padded 30-byte form a short name takes when read; callers pass names of at most
// 30 bytes.
std::string pad30(const std::string& name) { return name + std::string(30 - name.size(), ' '); }

// The ten values after the tube potential, with the given codes and name.
std::string restOfFile(const std::string& codes, const std::string& name) {
    // Target angle 12, the three filters 0, field diameter 10 and fluence 1, then the codes and
    // the name; the codes text must carry its own line ends.
    return "12\r\n0\r\n0\r\n0\r\n10\r\n1\r\n" + codes + name + "\r\n";
}

// Leaves out textAsWritten, the raw file text, which the tests check on their own.
bool sameConditions(const Conditions& a, const Conditions& b) {
    return a.tubePotential == b.tubePotential && a.targetAngle == b.targetAngle &&
           a.inherentFiltration == b.inherentFiltration && a.aluminiumFilter == b.aluminiumFilter &&
           a.copperFilter == b.copperFilter && a.fieldDiameter == b.fieldDiameter &&
           a.incidentFluence == b.incidentFluence && a.formula == b.formula && a.rectification == b.rectification &&
           a.material == b.material && a.resultFileName == b.resultFileName;
}

// Fixes the target angle at 12, inherent filtration at 2.5, aluminium at 1 and field diameter at
// 20, so only the varied fields differ between cases.
Conditions made(float kV, float cu, float fluence, Formula f, Rectification r, PhantomMaterial m,
                const std::string& name) {
    Conditions c;
    c.tubePotential = kV;
    c.targetAngle = 12;
    c.inherentFiltration = 2.5f;
    c.aluminiumFilter = 1;
    c.copperFilter = cu;
    c.fieldDiameter = 20;
    c.incidentFluence = fluence;
    c.formula = f;
    c.rectification = r;
    c.material = m;
    c.resultFileName = name;
    return c;
}

TEST(Conditions, FormattedFileReadsBackAsTheSameConditions) {
    const Conditions cases[] = {
        made(80, 0.1f, 1e6f, Formula::Birch, Rectification::ConstantPotential, PhantomMaterial::Water, "a.csv"),
        made(100, 0, 3000, Formula::Tucker, Rectification::TwelvePeak, PhantomMaterial::SoftTissue, "b.csv"),
        made(150, 0.5f, 1, Formula::Birch, Rectification::SinglePhase, PhantomMaterial::SoftTissue, "c.csv"),
        made(42.5f, 0.25f, 123456, Formula::Tucker, Rectification::SinglePhaseUnweighted, PhantomMaterial::Water,
             "結果.csv"),
    };
    // Taken by copy so its name can be replaced with the read form before comparing.
    for (Conditions c : cases) {
        const std::string text = formatConditionsFile(c);
        const Conditions back = readText(text);
        // The file holds the name in full, but reading keeps its first 30 bytes padded with
        // blanks, so "a.csv" becomes "a.csv" and 25 blanks.
        c.resultFileName = nameLine30(c.resultFileName);
        EXPECT_TRUE(sameConditions(back, c)) << text;
        // Short files are kept byte for byte as read.
        EXPECT_EQ(back.textAsWritten, text);
        // Both sides now hold the padded name, so formatting what was read must reproduce the same
        // text.
        EXPECT_EQ(formatConditionsFile(back), formatConditionsFile(c)) << text;
    }
}

// Each real goes into a fixed mask by field, such as 0100.0 for the potential, 02.500 for a filter
// and 0001000000. for the fluence; codes take two digits, and every line ends in CR LF.
TEST(Conditions, WritesTheConditionWindowsBytes) {
    // The condition window's defaults: 100 kV, Tucker, constant potential, water.
    const Conditions c =
        made(100, 0, 1e6f, Formula::Tucker, Rectification::ConstantPotential, PhantomMaterial::Water,
             "Result-12-11-2026.csv");
    const std::string expected =
        "0100.0\r\n12.000\r\n02.500\r\n01.000\r\n00.000\r\n0020.0\r\n0001000000.\r\n02\r\n01\r\n01\r\n"
        "Result-12-11-2026.csv\r\n";
    EXPECT_EQ(formatConditionsFile(c), expected);
    // Typed values are rounded into the masks as typed, not as stored.
    const std::string typed = formatConditionsFile(c, {80.05, 2.0005, -0.0004, 12.3456, 0.1, 1234.56, 123456789});
    // Only the text before the codes is compared. The seven doubles are used in file order: 80.05
    // gives 0080.1, 2.0005 gives 02.001, -0.0004 gives 00.000 with no sign, and 123456789 gives
    // 0123456789.
    EXPECT_EQ(typed.substr(0, typed.find("02\r\n01")),
              "0080.1\r\n02.001\r\n00.000\r\n12.346\r\n00.100\r\n1234.6\r\n0123456789.\r\n");
    // The table's layout: the numbers as written, the codes as plain digits.
    EXPECT_EQ(formatConditionsFileAsWritten(c, {"80", "12", "1.0", "0.25", "0.1", "10", "1e4"}),
              "80\r\n12\r\n1.0\r\n0.25\r\n0.1\r\n10\r\n1e4\r\n2\r\n1\r\n1\r\nResult-12-11-2026.csv\r\n");
}

TEST(Conditions, ReadsEveryCodeIntoItsEnum) {
    const struct {
        const char* codes;
        Formula formula;
        Rectification rectification;
        PhantomMaterial material;
        // The integers echoedCodes reports, which keep values such as 7 or -3 that no enum code
        // matches.
        FileCodes echoed;
    } cases[] = {
        {"1\r\n1\r\n1\r\n", Formula::Birch, Rectification::ConstantPotential, PhantomMaterial::Water, {1, 1, 1}},
        {"2\r\n2\r\n2\r\n", Formula::Tucker, Rectification::TwelvePeak, PhantomMaterial::SoftTissue, {2, 2, 2}},
        {"3\r\n3\r\n3\r\n", Formula::Tucker, Rectification::SinglePhase, PhantomMaterial::SoftTissue, {3, 3, 3}},
        {"0\r\n0\r\n0\r\n", Formula::Tucker, Rectification::SinglePhaseUnweighted, PhantomMaterial::SoftTissue,
         {0, 0, 0}},
        {"7\r\n7\r\n7\r\n", Formula::Tucker, Rectification::SinglePhaseUnweighted, PhantomMaterial::SoftTissue,
         {7, 7, 7}},
        {"01\r\n-3\r\n01\r\n", Formula::Birch, Rectification::SinglePhaseUnweighted, PhantomMaterial::Water,
         {1, -3, 1}},
    };
    // A formula or material code of 1 (also written 01) picks Birch or water, any other picks
    // Tucker or soft tissue; rectification 1 to 3 picks its own mode and any other value the
    // unweighted single phase.
    for (const auto& c : cases) {
        const Conditions read = readText("80\r\n" + restOfFile(c.codes, "x.csv"));
        EXPECT_EQ(read.formula, c.formula) << c.codes;
        EXPECT_EQ(read.rectification, c.rectification) << c.codes;
        EXPECT_EQ(read.material, c.material) << c.codes;
        const FileCodes echoed = echoedCodes(read);
        EXPECT_EQ(echoed.formula, c.echoed.formula) << c.codes;
        EXPECT_EQ(echoed.rectification, c.echoed.rectification) << c.codes;
        EXPECT_EQ(echoed.material, c.echoed.material) << c.codes;
    }
    // Conditions made in a program echo the codes their enums are written as.
    Conditions c;
    c.formula = Formula::Tucker;
    c.rectification = Rectification::SinglePhase;
    c.material = PhantomMaterial::SoftTissue;
    EXPECT_EQ(echoedCodes(c).formula, 2);
    EXPECT_EQ(echoedCodes(c).rectification, 3);
    EXPECT_EQ(echoedCodes(c).material, 2);
}

TEST(Conditions, KeepsTheWholeTextAsRead) {
    const std::string text = "\xEF\xBB\xBF" "80\r\n" + restOfFile("1\r\n1\r\n1\r\n", "x.csv") + "a remark\rlast";
    EXPECT_EQ(readText(text).textAsWritten, text);
    // LF line ends are read too, and a file longer than kLongestConditionsText is still accepted
    // but its text is not kept.
    const std::string longer = "80\n" + restOfFile("1\n1\n1\n", "x.csv") + std::string(kLongestConditionsText, 'x');
    EXPECT_EQ(readText(longer).textAsWritten, "");
}

TEST(Conditions, ReadsListDirectedValues) {
    const struct {
        const char* lines;  // everything up to the tube voltage's line end
        float tubePotential;
    } cases[] = {
        {"80\r\n", 80.0f},
        {"8.0E1\r\n", 80.0f},
        {"8.0D1\r\n", 80.0f},
        {"8.0e+01\r\n", 80.0f},
        {"+0080.\r\n", 80.0f},
        {"   80.25   \r\n", 80.25f},
        {"\r\n   \r\n\t\r\n80\r\n", 80.0f},    // lines of blanks hold no value
        {"80 kV and a remark\r\n", 80.0f},     // the rest of the line is ignored
        {"80,90\r\n", 80.0f},
        {"80\n", 80.0f},                       // LF line ends
        {"-3.5\r\n", -3.5f},
        {".5\r\n", 0.5f},
        {"80\r", 80.0f},                       // a lone CR ends a line
        {"\xEF\xBB\xBF" "80\r\n", 80.0f},        // a UTF-8 byte-order mark is skipped
    };
    for (const auto& c : cases) {
        // The code lines check that blanks around an integer are skipped, that 01 reads as 1 and
        // that -3 still yields soft tissue; the name is shorter than 30 bytes, so it comes back
        // padded.
        const Conditions p = readText(std::string(c.lines) + restOfFile(" 01 \r\n2\r\n-3\r\n", "name.csv"));
        EXPECT_EQ(p.tubePotential, c.tubePotential) << c.lines;
        EXPECT_EQ(p.formula, Formula::Birch);
        EXPECT_EQ(p.rectification, Rectification::TwelvePeak);
        EXPECT_EQ(p.material, PhantomMaterial::SoftTissue);
        EXPECT_EQ(p.resultFileName, pad30("name.csv"));
    }
}

// The name is cut at byte 30 and padded with blanks to 30, but a UTF-8 character that would cross
// byte 30 is dropped whole rather than split.
TEST(Conditions, TakesTheFirst30BytesOfTheNameLine) {
    const struct {
        std::string line;
        std::string name;
    } cases[] = {
        {"abcdefghijklmnopqrstuvwxyz.csv", "abcdefghijklmnopqrstuvwxyz.csv"},
        {"abcdefghijklmnopqrstuvwxyz0123.csv", "abcdefghijklmnopqrstuvwxyz0123"},
        {"  lead and inner  blanks.csv", pad30("  lead and inner  blanks.csv")},
        {"", pad30("")},
        // 27 ASCII bytes and a 3-byte character end exactly at byte 30.
        {std::string(27, 'a') + "\xE7\xB5\x90.csv", std::string(27, 'a') + "\xE7\xB5\x90"},
        // 28 bytes and a 3-byte character: the half character is dropped.
        {std::string(28, 'a') + "\xE7\xB5\x90.csv", pad30(std::string(28, 'a'))},
        {std::string(29, 'a') + "\xC3\xA9.csv", pad30(std::string(29, 'a'))},
    };
    for (const auto& c : cases) {
        const Conditions p = readText("80\r\n" + restOfFile("1\r\n1\r\n1\r\n", c.line));
        EXPECT_EQ(p.resultFileName, c.name) << c.line;
    }
    // The name is the line right after the tenth value, blank lines included.
    const Conditions p = readText("80\r\n12\r\n0\r\n0\r\n0\r\n10\r\n1\r\n1\r\n1\r\n1\r\n\r\nlater.csv\r\n");
    EXPECT_EQ(p.resultFileName, pad30(""));
}

TEST(Conditions, RefusesMissingAndMalformedValues) {
    const struct {
        std::string text;
        const char* mentions;
    } cases[] = {
        {"80\r\n12\r\n0\r\n0\r\n0\r\n10\r\n1\r\n1\r\n1\r\n1\r\n", "result file name"},  // ten lines
        {"80\r\n12\r\n0\r\n0\r\n0\r\n10\r\n1\r\n1\r\n1\r\n", "materialCode"},          // nine lines
        {"", "tubePotential"},
        {"eighty\r\n", "tubePotential"},
        {"80\r\n12\r\n0\r\n0\r\n0\r\n10\r\n1\r\n1.0\r\n1\r\n1\r\nx.csv\r\n", "formulaCode"},
        {"80\r\n12\r\n0\r\n0\r\n0\r\n10\r\n1e\r\n1\r\n1\r\n1\r\nx.csv\r\n", "incidentFluence"},
        {"80\r\n12deg\r\n0\r\n0\r\n0\r\n10\r\n1\r\n1\r\n1\r\n1\r\nx.csv\r\n", "targetAngle"},
        {"80\r\n12\r\n0\r\n0\r\n0\r\n10\r\n1\r\nA\r\n1\r\n1\r\nx.csv\r\n", "formulaCode"},
        {"1e39\r\n", "tubePotential"},  // beyond single precision
        // A blank line among the first ten moves the later values down: the
        // file is reported at the empty line, not where it then runs out.
        {"80\r\n12\r\n\r\n0\r\n0\r\n10\r\n1\r\n1\r\n1\r\n1\r\n",
         "line 3 is empty; it must hold the value of inherentFiltration"},
        {"80\r\n12\r\n \r\n0\r\n0\r\n10\r\n1\r\n1\r\n1\r\n1\r\nx.csv\r\n", "line 3 is empty"},
        // A bad value within the first ten lines is reported as itself.
        {"80\r\n\r\n12deg\r\n0\r\n0\r\n10\r\n1\r\n1\r\n1\r\n1\r\nx.csv\r\n", "line 3: \"12deg\" is not a real number"},
    };
    // Each case must fail with ReadFailed and a message naming B2F.dat: a missing name line, a
    // missing last code, a real where an integer code belongs, a value with trailing letters or a
    // value beyond single precision. Blank lines before the tube potential are skipped, but one
    // among the first ten values is what the message names.
    for (const auto& c : cases) {
        try {
            // Reaching the next line means the file was accepted; ADD_FAILURE lets the remaining
            // cases still run.
            readText(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.status(), ExitStatus::ReadFailed) << c.text;
            const std::string message = e.what();
            EXPECT_NE(message.find("read error: B2F.dat"), std::string::npos) << message;
            EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
        }
    }
}

// The fresh folder holds no B2F.dat, which must give OpenFailed, a status apart from the
// ReadFailed of a malformed file.
TEST(Conditions, MissingFileIsAnOpenError) {
    Scratch scratch;
    try {
        readConditions(scratch.file());
        FAIL() << "a missing file was read";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.status(), ExitStatus::OpenFailed);
        EXPECT_NE(std::string(e.what()).find("open error: B2F.dat"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace corvane
