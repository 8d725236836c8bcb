// The sweep's pieces without a run: the conditions table, the row folders,
// the summary's text and statuses, the commands of GNU parallel and SLURM.

#include <gtest/gtest.h>

#include <algorithm>

#include <map>

#include <nlohmann/json.hpp>
#include <sstream>

#include "analysis/dosimetry.h"
#include "conditions.h"
#include "record/companion_file.h"
#include "record/result_file.h"
#include "record/sha256.h"
#include "executors.h"
#include "rows.h"
#include "summary.h"
#include "sweep_support.h"

namespace sweep {
namespace {

using testing::ScratchFolder;
using testing::readFile;
using testing::writeFile;

const std::string kHeader = std::string(kConditionsHeader) + "\r\n";

TEST(Conditions, ReadsRowsAndKeepsRefusedOnesWithTheirReason) {
    const std::string text = kHeader +
                             "w80, 80,12,1.0,0,0.1,10,1e4,birch,constant,water\r\n"
                             "\r\n"
                             "t100,100,12,2.5,1,0,20,3000,Tucker,3phase,TISSUE\n"
                             "short,80,12\n"
                             "bad-kv,80kV,12,1,0,0,10,1000,birch,constant,water\n"
                             "bad-formula,80,12,1,0,0,10,1000,kramers,constant,water\n"
                             "bad-rect,80,12,1,0,0,10,1000,birch,2phase,water\n"
                             "bad-material,80,12,1,0,0,10,1000,birch,constant,bone\n"
                             "../up,80,12,1,0,0,10,1000,birch,constant,water\n"
                             ".hidden,80,12,1,0,0,10,1000,birch,constant,water\n"
                             "W80,80,12,1,0,0,10,1000,birch,constant,water\n"
                             "Summary.csv,80,12,1,0,0,10,1000,birch,constant,water\n"
                             "\"q80\",\"80\", 12 ,1,0,0,10,1000,\"birch\",constant,water\r\n"
                             "\"a,b\",80,12,1,0,0,10,1000,birch,constant,water\r\n"
                             "\"say \"\"hi\"\"\",80,12,1,0,0,10,1000,birch,constant,water\r\n"
                             "\"two\nlines\",80,12,1,0,0,10,1000,birch,constant,water\r\n"
                             "after,80,12,1,0,0,10,1000,birch,constant,water\r\n"
                             ",80,12,1,0,0,10,1000,birch,constant,water\r";
    const std::vector<ConditionRow> rows = parseConditions(text, "c.csv");
    // One row for every non-empty record, refused ones included. The indexes below therefore
    // follow the table's order.
    ASSERT_EQ(rows.size(), 17u);
    // Quoted fields are read as CSV: quotes gone, commas and line ends kept.
    ASSERT_TRUE(rows[11].condition) << rows[11].refusal;
    EXPECT_EQ(rows[11].name, "q80");
    EXPECT_EQ(rows[11].condition->kV, "80");
    // "q80" and "80" arrive quoted and lose their quotes. The unquoted " 12 " is trimmed to "12".
    EXPECT_EQ(rows[11].condition->angle, "12");
    EXPECT_EQ(rows[12].name, "a,b");
    EXPECT_EQ(rows[13].name, "say \"hi\"");
    EXPECT_EQ(rows[14].name, "two\nlines");
    ASSERT_TRUE(rows[15].condition);
    EXPECT_EQ(rows[15].name, "after");
    ASSERT_TRUE(rows[0].condition);
    EXPECT_EQ(rows[0].name, "w80");
    EXPECT_EQ(rows[0].condition->kV, "80");
    // The number fields are kept as the text written ("1e4"), not converted. That is how they
    // reach B2F.dat.
    EXPECT_EQ(rows[0].condition->photons, "1e4");
    ASSERT_TRUE(rows[1].condition);
    // "Tucker" and "TISSUE" are stored in lower case: the words of formula and material are read
    // regardless of letter case.
    EXPECT_EQ(rows[1].condition->formula, "tucker");
    EXPECT_EQ(rows[1].condition->material, "tissue");
    // Each reason is matched as a substring of the refusal, so some expectations include the file
    // and line prefix and others do not. "W80" is refused because "w80" came earlier, and
    // "Summary.csv" because of summary.csv, so names are compared without letter case. The line
    // end inside row 14's name is shown as \x0A.
    const struct {
        std::size_t row;
        const char* reason;
    } refused[] = {
        {2, "c.csv: line 5: 3 fields where the header has 11"},
        {3, "c.csv: line 6: kV \"80kV\" is not a number"},
        {4, "formula \"kramers\" is not one of birch, tucker"},
        {5, "rectification \"2phase\" is not one of constant, 3phase, 1phase"},
        {6, "material \"bone\" is not one of water, tissue"},
        {7, "the name \"../up\" is not a folder name"},
        {8, "the name \".hidden\" is not a folder name"},
        {9, "the name \"W80\" is used by an earlier row"},
        {10, "the name \"Summary.csv\" is the summary's own"},
        {12, "c.csv: line 15: the name \"a,b\" is not a folder name"},
        {13, "the name \"say \"hi\"\" is not a folder name"},
        {14, "c.csv: line 17: the name \"two\\x0Alines\" is not a folder name"},
        {16, "c.csv: line 20: the name is empty"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(rows[r.row].condition) << r.row;
        // find must succeed: the reason has to appear inside the refusal, which may carry more
        // text around it.
        EXPECT_NE(rows[r.row].refusal.find(r.reason), std::string::npos) << r.row << ": " << rows[r.row].refusal;
    }
}

// Every name that cannot be a row's own folder, refused with a reason that
// shows it safely.
TEST(Conditions, RefusesEveryNameThatIsNotAFolderOfItsOwn) {
    // Each name goes, quoted with its inner quotes doubled, into an otherwise valid row, so the
    // name alone decides the refusal. The 65-byte name passes the limit by one byte. The embedded
    // NUL survives because that string is built with the explicit length 5.
    const struct {
        std::string name;
        const char* reason;
    } cases[] = {
        {"..", "the name \"..\" is not a folder name"},
        {".", "the name \".\" is not a folder name"},
        {"../evil", "the name \"../evil\" is not a folder name"},
        {"a/b", "the name \"a/b\" is not a folder name"},
        {"", "the name is empty"},
        {"with blank", "the name \"with blank\" is not"},
        {"caf\xC3\xA9", "the name \"caf\xC3\xA9\" is not"},
        {"caf\xE9", "the name \"caf\\xE9\" is not"},
        {std::string(65, 'x'), "is longer than 64 bytes"},
        {".sweep", "the name \".sweep\" is not"},
        {"summary.csv", "is the summary's own"},
        {"SWEEP.sbatch", "the name \"SWEEP.sbatch\" is the SLURM job script's own"},
        {std::string("nul\0x", 5), "is not"},
        {"cr\rx", "is not"},
        {"esc\x1b[31m", "is not"},
        {"$(touch PWNED)", "the name \"$(touch PWNED)\" is not"},
        {"a;b", "is not"}, {"`x`", "is not"}, {"a|b", "is not"}, {"a*", "is not"}, {"~x", "is not"},
    };
    for (const auto& c : cases) {
        std::string field = "\"";
        // CSV quoting: every '"' in the name is doubled so the field reads back as the exact name.
        for (const char ch : c.name) field += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        field += "\"";
        const std::vector<ConditionRow> rows =
            parseConditions(kHeader + field + ",80,12,1,0,0,10,1000,birch,constant,water\r\n", "c.csv");
        ASSERT_EQ(rows.size(), 1u) << corvane::safeText(c.name);
        EXPECT_FALSE(rows[0].condition) << corvane::safeText(c.name);
        EXPECT_NE(rows[0].refusal.find(c.reason), std::string::npos) << rows[0].refusal;
        // The refusal shows safeText of at most the first 64 bytes. A long name is cut there
        // before it is shown.
        EXPECT_NE(rows[0].refusal.find(corvane::safeText(c.name.substr(0, 64))), std::string::npos) << rows[0].refusal;
        // Shown without a control byte: safe in a terminal and in the summary.
        for (const char ch : rows[0].refusal) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << rows[0].refusal;
        // Kept in the plan under a name that is safe to show, and summarised.
        ScratchFolder outdir;
        // planOf turns refused rows into plan entries too, so they survive writePlan and readPlan
        // with status Refused.
        const std::vector<PlannedRow> plan = planOf(rows);
        writePlan(outdir.path(), plan);
        const std::vector<PlannedRow> read = readPlan(outdir.path());
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].status, RowStatus::Refused);
        // The analyser throws on any call, so the row passing proves that summaryRow never
        // analyses a refused row.
        const SummaryRow row = summaryRow(outdir.path(), read[0], [](const std::filesystem::path&) -> RunFigures {
            throw std::runtime_error("a refused row is never analysed");
        });
        const auto summary = testing::csvRows(summaryText({row}));
        ASSERT_EQ(summary.size(), 1u);
        // The summary shows the name through shownName, the same escaping the refusal uses.
        EXPECT_EQ(summary[0].at("name"), shownName(c.name));
        EXPECT_EQ(summary[0].at("status"), "refused");
        // Only .sweep is in the output folder afterwards: writing the plan made that folder, and a
        // refused row gets no folder of its own.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outdir.path()), {}), 1);  // .sweep only
    }
    // A "B2F.dat" the sweep could not read back is refused before it is written.
    const std::vector<ConditionRow> long_ =
        parseConditions(kHeader + "long,80,12,1,0,0,10,1." + std::string(70000, '0') + ",birch,constant,water\n", "c.csv");
    EXPECT_FALSE(long_[0].condition);
    EXPECT_NE(long_[0].refusal.find("more than the 65536 a sweep writes for a row"), std::string::npos) << long_[0].refusal;
}

TEST(Conditions, RefusesATableWithoutItsHeaderOrRows) {
    // Header columns are matched by exact name, so "Material" is both unknown and leaves
    // "material" missing. Unknown columns are listed quoted, twice-named and missing ones bare.
    // The whole expected header follows "Expected".
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"name,kV\nx,80\n",
         "c.csv: line 1: the header: missing columns angle, inherent, al, cu, field, photons, formula, "
         "rectification, material. Expected the columns \"" + std::string(kConditionsHeader) +
             "\" (in any order), found \"name,kV\""},
        {"name,kV,angle,inherent,al,cu,field,photons,formula,rectification,material,kvp,note\n",
         "the header: unknown columns \"kvp\", \"note\". Expected"},
        {"name,kV,angle,inherent,al,cu,field,photons,formula,rectification,material,kV\n",
         "the header: columns named twice kV. Expected"},
        {"name,kV,angle,inherent,al,cu,field,photons,formula,rectification,Material\n",
         "the header: unknown columns \"Material\"; missing columns material. Expected"},
        {"", "c.csv: no header"},
        {kHeader + "\n\n", "c.csv: no condition rows"},
    };
    // Every case must throw SweepError, not return refused rows: a bad header or an empty table
    // refuses the whole table.
    for (const auto& c : cases) {
        try {
            parseConditions(c.text, "c.csv");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SweepError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // A UTF-8 byte order mark before the header is skipped: the header is still recognised and the
    // one row read.
    EXPECT_EQ(parseConditions("\xEF\xBB\xBF" + kHeader + "a,1,2,3,4,5,6,7,birch,constant,water\n", "c").size(), 1u);
    // The columns in another order (the UTF-8 mark before the first name)
    // give the same rows.
    const std::vector<ConditionRow> shuffled = parseConditions(
        "\xEF\xBB\xBF material , photons,name,kV,cu,al,inherent,angle,field,rectification,formula\r\n"
        "tissue,1e4,a,80,0.1,2,1,12,10,3phase,tucker\r\nwater,x,b,80,0,0,1,12,10,constant,birch\r\n",
        "c");
    // Header names are trimmed (" material ", " photons") and columns are found by name. The field
    // order of each row follows this shuffled header.
    ASSERT_EQ(shuffled.size(), 2u);
    ASSERT_TRUE(shuffled[0].condition);
    const Condition& c = *shuffled[0].condition;
    EXPECT_EQ(shuffled[0].name, "a");
    // runParameterText always writes, each line ending in CRLF: kV, angle, inherent, al, cu, field
    // and photons, then the codes of formula, rectification and material, then the result file
    // name. Here tucker, 3phase and tissue each give 2, whatever the table's column order.
    EXPECT_EQ(runParameterText(c), "80\r\n12\r\n1\r\n2\r\n0.1\r\n10\r\n1e4\r\n2\r\n2\r\n2\r\nresult.csv\r\n");
    EXPECT_EQ(shuffled[1].name, "b");
    EXPECT_EQ(shuffled[1].refusal, "c: line 3: photons \"x\" is not a number");
    ScratchFolder folder;
    // A missing file and a folder both throw SweepError rather than yielding an empty table.
    EXPECT_THROW(readConditions(folder / "missing.csv"), SweepError);
    EXPECT_THROW(readConditions(folder.path()), SweepError);
}

// The optional forced column: its words in any letter case and order of
// columns, empty as no; any other value refuses its row, naming column and value.
TEST(Conditions, ForcedColumnIsOptionalAndTakesItsWordsOnly) {
    // Without a forced column, every row reads as not forced.
    EXPECT_FALSE(parseConditions(kHeader + "a,80,12,1,0,0,10,100,birch,constant,water\r\n", "c")[0].forced);
    const struct {
        const char* value;
        bool forced;
        // The words are trimmed and read without letter case. An empty field, quoted or not,
        // counts as no.
        const char* refusal;  // nullptr: read
    } cases[] = {
        {"yes", true, nullptr},  {"TRUE", true, nullptr},  {"1", true, nullptr},   {" Yes ", true, nullptr},
        {"no", false, nullptr},  {"False", false, nullptr}, {"0", false, nullptr},  {"", false, nullptr},
        {"\"\"", false, nullptr},
        {"maybe", false, "c: line 2: forced \"maybe\" is not one of yes, no, true, false, 1, 0 (or empty)"},
        {"2", false, "c: line 2: forced \"2\" is not one of"},
        {"y\x01", false, "c: line 2: forced \"y\\x01\" is not one of"},
    };
    for (const auto& c : cases) {
        // The column anywhere in the header, here between name and kV.
        const std::vector<ConditionRow> rows = parseConditions(
            "name,forced,kV,angle,inherent,al,cu,field,photons,formula,rectification,material\n"
            "a," + std::string(c.value) + ",80,12,1,0,0,10,100,birch,constant,water\n",
            "c");
        ASSERT_EQ(rows.size(), 1u) << c.value;
        if (c.refusal) {
            EXPECT_FALSE(rows[0].condition) << c.value;
            // rfind(prefix, 0) == 0 checks that the refusal begins with the expected text. Each
            // bad value refuses only its own row.
            EXPECT_EQ(rows[0].refusal.rfind(c.refusal, 0), 0u) << rows[0].refusal;
            continue;
        }
        ASSERT_TRUE(rows[0].condition) << c.value << ": " << rows[0].refusal;
        EXPECT_EQ(rows[0].forced, c.forced) << c.value;
        EXPECT_EQ(rows[0].condition->kV, "80") << c.value;
    }
    // A row of the old width under a header with the column is one field short.
    const std::vector<ConditionRow> short_ =
        parseConditions(std::string(kConditionsHeader) + ",forced\na,80,12,1,0,0,10,100,birch,constant,water\n", "c");
    // Adding the column widens every row to 12 fields. A row of 11 is refused on its own, not the
    // table.
    EXPECT_EQ(short_[0].refusal, "c: line 2: 11 fields where the header has 12");
    // Named twice, or misspelt: the header is refused, the optional column named.
    for (const std::string& extra : {std::string(",forced,forced"), std::string(",forcd")}) {
        try {
            parseConditions(std::string(kConditionsHeader) + extra + "\n", "c");
            ADD_FAILURE() << extra;
        } catch (const SweepError& e) {
            EXPECT_NE(std::string(e.what()).find("a column \"forced\" may be added"), std::string::npos) << e.what();
        }
    }
}

TEST(Conditions, RunParameterTextHasTheElevenLinesOfTheEngine) {
    // The aggregate order is kV, angle, inherent, al, cu, field, photons, formula, rectification,
    // material. Here tucker, 1phase and tissue give the codes 2, 3 and 2.
    const Condition c{"80", "12", "1.0", "0.25", "0.1", "10", "1e4", "tucker", "1phase", "tissue"};
    EXPECT_EQ(runParameterText(c), "80\r\n12\r\n1.0\r\n0.25\r\n0.1\r\n10\r\n1e4\r\n2\r\n3\r\n2\r\nresult.csv\r\n");
    const Condition d{"80", "12", "1.0", "0.25", "0.1", "10", "1e4", "birch", "3phase", "water"};
    // The last 21 characters are "1\r\n2\r\n1\r\nresult.csv\r\n" (3+3+3+12). They show birch 1,
    // 3phase 2 and water 1.
    EXPECT_EQ(runParameterText(d).substr(runParameterText(d).size() - 21), "1\r\n2\r\n1\r\nresult.csv\r\n");
}

// The columns scripts read by name keep their places; later columns follow them.
TEST(Summary, HeaderAndQuotedRows) {
    // The 26 columns that keep their places, in order. Everything summaryHeader adds must come
    // after them.
    const std::string first =
        "name,status,message,kV,hvl1_mm_al,hvl2_mm_al,mean_energy_keV,factor_incident,factor_0cm,factor_2cm,"
        "factor_5cm,factor_10cm,factor_15cm,factor_20cm,u_factor_incident,u_factor_0cm,u_factor_2cm,"
        "u_factor_5cm,u_factor_10cm,u_factor_15cm,u_factor_20cm,surface_ratio,u_surface_ratio,result_file,"
        "exit_status,al_mm";
    const std::string header = summaryHeader();
    // The header must start with the fixed columns followed by a comma, so further columns exist.
    ASSERT_EQ(header.substr(0, first.size() + 1), first + ",");
    // Rows without conditions or dosimetric figures leave the later cells empty.
    const std::string later(
        static_cast<std::size_t>(std::count(header.begin(), header.end(), ',') - std::count(first.begin(), first.end(), ',')),
        ',');
    // later is one comma for each column beyond the fixed ones. Both expected rows end in that
    // many empty cells, because neither has a condition or dosimetric figures.
    SummaryRow ok;
    ok.name = "a";
    ok.status = RowStatus::Ok;
    ok.kV = "80";
    ok.al = "1.25";
    ok.exitStatus = 0;
    ok.resultFile = "a/result.csv";
    ok.figures.hvl1 = 3.01;
    ok.figures.factor = {1.05, 1.06, 1.07, 1.08, 1.09, 1.1, 1.11};
    // uFactor[6] is the 20 cm entry. It lands in the last of the seven u_factor cells, while unset
    // figures such as hvl2 stay empty.
    ok.figures.uFactor[6] = 0.002;
    SummaryRow bad;
    bad.name = "b";
    bad.status = RowStatus::Refused;
    // A message holding commas and quotes is written quoted, with its quotes doubled, as the
    // expected text shows.
    bad.message = "invalid conditions: B2F.dat: tubePotential = 200 kV is above the limit, \"sic\"";
    bad.exitStatus = 4;
    // Each row ends in CRLF. The ok row carries al 1.25 in al_mm and exit status 0. The refused
    // row carries only its message and exit status 4.
    const std::string text = summaryText({ok, bad});
    EXPECT_EQ(text, summaryHeader() + "\r\n" +
                        "a,ok,,80,3.01,,,1.05,1.06,1.07,1.08,1.09,1.1,1.11,,,,,,,0.002,,,a/result.csv,0,1.25" + later +
                        "\r\n"
                        "b,refused,\"invalid conditions: B2F.dat: tubePotential = 200 kV is above the limit, "
                        "\"\"sic\"\"\",,,,,,,,,,,,,,,,,,,,,,4," +
                        later + "\r\n");
}

// Every condition of a row and the dosimetric figures with their
// uncertainties and sources, each in the cell its name says.
TEST(Summary, ConditionsAndDosimetricFiguresHaveTheirOwnColumns) {
    SummaryRow row;
    row.name = "t100";
    row.status = RowStatus::Ok;
    row.condition = Condition{"100", "12", "2.5", "1", "0.1", "20", "1e5", "tucker", "3phase", "tissue"};
    analysis::BeamQualityFigures beam;
    beam.source = analysis::FigureSource::CountingRule;
    beam.hvl1MmAl = {3.5, 0.25};
    beam.homogeneity = {0.75, 0.0625};
    beam.effectiveEnergyKeV = {33.5, 1.5};
    row.figures.beam = beam;
    analysis::DoseFigures dose;
    // Row 0 is the incident place, row 1 the disc, rows 2 to 7 spheres at kDepthsCm[r-2]. Every
    // figure is a multiple of r, so each cell can be traced back to its row: r=7 gives
    // water_to_air 1+7/32 = 1.21875, u 7/512 = 0.013671875.
    for (int r = 0; r < analysis::kDoseRows; ++r) {
        analysis::DoseRow& d = dose.rows[static_cast<std::size_t>(r)];
        d.place = r == 0 ? analysis::DosePlace::Incident : r == 1 ? analysis::DosePlace::Disc : analysis::DosePlace::Sphere;
        d.source = r == 0 ? analysis::FigureSource::TubeSpectrum : analysis::FigureSource::TrueFluence;
        if (r >= 2) d.depthCm = analysis::kDepthsCm[static_cast<std::size_t>(r - 2)];
        d.tissueToAirKerma = {1 + r / 64.0, r / 1024.0};
        d.waterToAirKerma = {1 + r / 32.0, r / 512.0};
        d.scatterToPrimaryWater = {r / 4.0, r / 256.0};
        d.waterKermaToDisc = {r / 8.0, r / 128.0};
        d.tissueKermaToSphere0 = {r / 2.0, r / 16.0};
    }
    // Backscatter is set only at the disc. It is the one place where the summary has backscatter
    // columns.
    dose.rows[1].backscatterWater = {1.375, 0.0078125};
    dose.rows[1].backscatterAir = {1.5, 0.015625};
    row.figures.dose = dose;

    // csvRows yields one map per data row, keyed by header name, with "#fields" holding the row's
    // field count.
    const auto cells = testing::csvRows(summaryText({row}));
    ASSERT_EQ(cells.size(), 1u);
    const auto& c = cells[0];
    const std::string header = summaryHeader();
    // The field count equals the header's column count, so the row has the full width.
    EXPECT_EQ(c.at("#fields"), std::to_string(std::count(header.begin(), header.end(), ',') + 1));
    // kV stays empty because summaryText writes row.kV, which summaryRow fills from the plan. The
    // depth columns match the loop: 5cm is r=4 (4/8 = 0.5), 10cm is r=5 (5/4 = 1.25, u 5/256),
    // 15cm is r=6 (6/2 = 3, u 6/16 = 0.375), and 20cm is r=7.
    const std::map<std::string, std::string> expected = {
        {"kV", ""},  // set from the plan by summaryRow
        {"angle_deg", "12"}, {"inherent_mm_al", "2.5"}, {"cu_mm", "0.1"}, {"field_cm", "20"},
        {"photons_per_cm2", "1e5"}, {"formula", "tucker"}, {"rectification", "3phase"}, {"material", "tissue"},
        {"hvl_source", "counting rule"}, {"u_hvl1_mm_al", "0.25"}, {"homogeneity", "0.75"},
        {"u_homogeneity", "0.0625"}, {"effective_energy_keV", "33.5"}, {"u_effective_energy_keV", "1.5"},
        {"incident_source", "tube spectrum"}, {"dose_source", "true fluence"},
        {"tissue_to_air_kerma_incident", "1"}, {"u_tissue_to_air_kerma_incident", "0"},
        {"tissue_to_air_kerma_disc", "1.015625"}, {"water_to_air_kerma_20cm", "1.21875"},
        {"u_water_to_air_kerma_20cm", "0.013671875"},
        {"backscatter_water_disc", "1.375"}, {"u_backscatter_water_disc", "0.0078125"},
        {"backscatter_air_disc", "1.5"}, {"u_backscatter_air_disc", "0.015625"},
        {"scatter_to_primary_water_disc", "0.25"}, {"scatter_to_primary_water_10cm", "1.25"},
        {"u_scatter_to_primary_water_10cm", "0.01953125"},
        {"water_kerma_to_disc_5cm", "0.5"}, {"u_water_kerma_to_disc_5cm", "0.03125"},
        {"tissue_kerma_to_sphere0_15cm", "3"}, {"u_tissue_kerma_to_sphere0_15cm", "0.375"},
    };
    for (const auto& [column, value] : expected) EXPECT_EQ(c.at(column), value) << column;
    // A figure a place does not have has no column there.
    for (const char* absent : {"backscatter_water_5cm", "backscatter_water_incident", "water_kerma_to_disc_disc"}) {
        // A place/figure pair that is not formed gets no column: no backscatter at a sphere or
        // incident, and no water kerma to disc at the disc.
        EXPECT_EQ(c.count(absent), 0u) << absent;
    }
    // dose_source names forced detection when any figure at any place was
    // taken from it, a sphere's as well as the disc's; a flag of a figure
    // the place does not form counts for nothing.
    const auto doseSource = [&](int place, std::size_t column) {
        // The row is copied and one forced flag set, so only that flag differs from the unforced
        // row.
        SummaryRow forced = row;
        forced.figures.dose->rows[static_cast<std::size_t>(place)].forced[column] = true;
        return testing::csvRows(summaryText({forced}))[0].at("dose_source");
    };
    // Indexes into analysis::kDoseColumns. The two ASSERT_STREQ lines make a reorder of those
    // columns fail here and not pass unnoticed.
    const std::size_t backscatter = 4, waterToAir = 1;  // columns of analysis::kDoseColumns
    ASSERT_STREQ(analysis::kDoseColumns[backscatter].key, "backscatter_water");
    ASSERT_STREQ(analysis::kDoseColumns[waterToAir].key, "water_to_air_kerma");
    // Place 1 is the disc, which forms backscatter, so its flag makes the whole row "forced
    // detection".
    EXPECT_EQ(doseSource(1, backscatter), "forced detection");
    // Place 7 is the deepest sphere: a sphere's flag counts as well as the disc's.
    EXPECT_EQ(doseSource(7, waterToAir), "forced detection");
    // Place 5 is a sphere, which has no backscatter, so the flag is ignored and the source stays
    // "true fluence".
    EXPECT_EQ(doseSource(5, backscatter), "true fluence");
    // summaryRow takes every condition from the plan.
    PlannedRow planned{"t100", row.condition, RowStatus::Refused, "no"};
    // A refused plan row, a folder that does not exist, and an empty analyser: summaryRow builds
    // the row from the plan alone, without reading the folder or calling the analyser.
    const SummaryRow s = summaryRow(std::filesystem::path("/nonexistent"), planned, {});
    ASSERT_TRUE(s.condition.has_value());
    EXPECT_EQ(s.condition->material, "tissue");
    // kV comes from the plan's condition, "100", not from any file.
    EXPECT_EQ(s.kV, "100");
}

// A companion of one bin of `condition`, as the record writes it, naming the
// "B2F.dat" of `parameters`.
std::string companionOf(const Condition& condition, const std::string& parameters) {
    // conditionsOf turns the row's text fields into the engine's conditions. The companion repeats
    // them in B2F.dat's order with the three codes and the result file name.
    const corvane::Conditions k = conditionsOf(condition);
    corvane::CompanionFile c;
    c.conditions = {k.tubePotential, k.targetAngle, k.inherentFiltration, k.aluminiumFilter, k.copperFilter,
                    k.fieldDiameter, k.incidentFluence, corvane::codeOf(k.formula), corvane::codeOf(k.rectification),
                    corvane::codeOf(k.material), kResultFileName};
    c.binCount = 1;
    c.photonsPerCm2 = k.incidentFluence;
    c.totalPhotons = 1;
    c.incidentSpectrum = {1.0};
    c.histories = {1};
    // One bin, and every batch of counts holds a single zero, so the companion reads back whole.
    for (auto& batch : c.incidentCounts) batch = {0};
    for (std::size_t j = 0; j < c.spheres.size(); ++j) {
        c.spheres[j].depthCm = corvane::kCompanionDepthsCm[j];
        for (corvane::CompanionTally* t : {&c.spheres[j].primary, &c.spheres[j].scatter}) {
            for (auto& batch : t->counts) batch = {0};
            for (auto& batch : t->trackUnits) batch = {0};
        }
    }
    c.provenance.emplace();
    for (corvane::CompanionSource* file : {&c.provenance->coefficients, &c.provenance->material}) {
        // The coefficient and material files get a fixed hash. The run parameters get the hash of
        // `parameters`, which rowComplete checks against the row's own B2F.dat, as the "another
        // B2F.dat" case below shows.
        file->sha256 = corvane::sha256Hex("");
    }
    c.provenance->runParameters.sha256 = corvane::sha256Hex(parameters);
    return corvane::formatCompanionFile(c);
}

// A result file of one bin of `condition`, as the engine writes it.
std::string resultOf(const Condition& condition) {
    corvane::ResultCounts counts;
    counts.binCount = 1;
    // One bin with a single incident count in bin 1: the smallest result that formatResultFile
    // writes for these conditions.
    counts.incident[1] = 1;
    return corvane::formatResultFile(conditionsOf(condition), counts);
}

// An output folder whose row "r" has what a run leaves.
struct RowFixture {
    ScratchFolder outdir;
    // Row "r" with a valid condition, waiting to run. Tests change its name or condition to make
    // it disagree with the files ran() writes.
    PlannedRow row{"r", Condition{"80", "12", "1", "0", "0", "10", "1000", "birch", "constant", "water"}, RowStatus::ToRun, ""};
    std::filesystem::path folder() const { return outdir / "r"; }
    // Writes what a finished run leaves. B2F.dat, corvane.err and exit-status (the status and a
    // newline) are always written. result.csv and result.json are written only when asked, both
    // from the row's own conditions so that they belong to it.
    void ran(int status, const std::string& err, bool result, bool companion) {
        writeFile(folder() / "B2F.dat", runParameterText(*row.condition));
        if (result) writeFile(folder() / "result.csv", resultOf(*row.condition));
        if (companion) writeFile(folder() / "result.json", companionOf(*row.condition, runParameterText(*row.condition)));
        writeFile(folder() / "corvane.err", err);
        writeFile(folder() / "exit-status", std::to_string(status) + "\n");
    }
};

// A complete row run until a figure's uncertainty: reached, stopped at the
// most replicas allowed, a further round due, or a figure not formed.
TEST(Summary, ARowRunUntilAnUncertaintyIsJudgedByTheFigureItsSummaryWrites) {
    // A relative target of 10% on the figure 1.25 is 0.125: u 0.125 reaches it, and 0.13 (10.4 %)
    // does not. With cap 1, the one replica is already the most allowed, so a missed target still
    // ends "ok" with until_u_reached "no". With cap 5 the row is pending. A NaN uncertainty fails
    // it, and no round follows.
    const struct {
        const char* until;
        double u;
        int cap;
        const char* status;
        const char* reached;
        const char* message;
    } cases[] = {
        {"factor_incident=0.1", 0.05, 5, "ok", "yes", ""},
        {"factor_incident=0.1", 0.1, 5, "ok", "yes", ""},  // at the target
        {"factor_incident=0.1", 0.2, 1, "ok", "no",
         "--until-u: the target 0.1 for factor_incident was not reached at 1 replica, the most allowed: u = 0.2"},
        {"factor_incident=0.1", 0.2, 5, "pending", "",
         "--until-u: factor_incident has u = 0.2 after 1 replica, above the target 0.1; its next round has not run "
         "(the same command runs it)"},
        {"factor_incident=10%", 0.125, 1, "ok", "yes", ""},  // 10 % of 1.25
        {"factor_incident=10%", 0.13, 1, "ok", "no",
         "--until-u: the target 10% for factor_incident was not reached at 1 replica, the most allowed: u = 0.13 "
         "(10.4 %)"},
        {"factor_incident=0.1", NAN, 5, "failed", "no",
         "--until-u: the merge of 1 replica gives factor_incident a value but no uncertainty; it cannot be formed, "
         "and no further round runs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.until) + " u " + std::to_string(c.u) + " cap " + std::to_string(c.cap));
        RowFixture f;
        f.row.untilU = c.until;
        f.row.maxReplicas = c.cap;
        f.ran(0, "", true, true);
        // The analyser returns factor_incident 1.25 with the case's uncertainty, the figure that
        // --until-u names.
        const SummaryRow s = summaryRow(f.outdir.path(), f.row, [&](const std::filesystem::path&) {
            RunFigures figures;
            figures.factor[0] = 1.25;
            figures.uFactor[0] = c.u;
            return figures;
        });
        EXPECT_EQ(std::string(rowStatusWord(s.status)), c.status);
        EXPECT_EQ(s.untilReached, c.reached);
        EXPECT_EQ(s.message, c.message);
        // anotherRound is set exactly when the row is pending: the sweep uses it to run the next
        // round.
        EXPECT_EQ(s.anotherRound, std::string(c.status) == "pending");
        if (s.anotherRound) {
            // For a pending row, the uncertainty reached and the target are kept as numbers: 0.2
            // and 0.1 here.
            EXPECT_EQ(s.untilUncertainty, 0.2);
            EXPECT_EQ(s.untilTarget, 0.1);
        }
        const auto cells = testing::csvRows(summaryText({s}));
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(cells[0].at("until_u"), c.until);
        EXPECT_EQ(cells[0].at("until_u_reached"), c.reached);
    }
}

TEST(Summary, StatusOfEachKindOfRow) {
    int analysed = 0;
    // Counts its calls and throws on any file but result.csv. The count shows which rows were
    // analysed.
    const Analyser analyse = [&analysed](const std::filesystem::path& file) {
        ++analysed;
        if (file.filename() != "result.csv") throw std::runtime_error("wrong file");
        RunFigures f;
        f.factor[0] = 1.25;
        return f;
    };
    const struct {
        // Exit statuses 4 and 3 are refusals, and 6 is a failure. 137 and 143 are shown as 128+9
        // and 128+15, SIGKILL and SIGTERM. The message is corvane.err with its bell byte and line
        // end removed. Status 0 without a companion fails with the reader's reason.
        int status;  // -1: the run has not ended, -2: nor will it (its task ended)
        const char* err;
        bool result, companion;
        const char* expected;
        const char* message;
    } cases[] = {
        {0, "", true, true, "ok", ""},
        {4, "\ainvalid conditions: B2F.dat: tubePotential = 200 kV\r\n", false, false, "refused",
         "invalid conditions: B2F.dat: tubePotential = 200 kV"},
        {3, "read error: B2F.dat: line 1\n", false, false, "refused", "read error: B2F.dat: line 1"},
        {6, "write error: result.csv: No space left on device\n", false, false, "failed",
         "write error: result.csv: No space left on device"},
        {137, "", false, false, "failed", "Corvane was ended by SIGKILL (status 137)"},
        {143, "", false, false, "failed", "Corvane was ended by SIGTERM (status 143)"},
        {70, "", false, false, "failed", "Corvane ended with status 70"},
        // The reader's reason is given.
        {0, "", true, false, "failed",
         "the run ended without a complete result.csv and result.json: result.json is not a regular file"},
        {-1, "", false, false, "pending", "the run has not ended"},
        // A SLURM task that ended without running the row (cancelled while pending).
        {-2, "", false, false, "failed", "the SLURM task ended without a record"},
    };
    for (const auto& c : cases) {
        RowFixture f;
        // Negative statuses leave the folder without an exit-status, as for a run still going or
        // never started.
        if (c.status >= 0) f.ran(c.status, c.err, c.result, c.companion);
        const SummaryRow s = summaryRow(f.outdir.path(), f.row, analyse,
                                        c.status == -2 ? "the SLURM task ended without a record" : "");
        EXPECT_EQ(std::string(rowStatusWord(s.status)), c.expected) << c.status;
        EXPECT_EQ(s.message, c.message) << c.status;
        EXPECT_EQ(s.kV, "80");
        if (s.status == RowStatus::Ok) {
            EXPECT_EQ(s.figures.factor[0], 1.25);
            EXPECT_EQ(s.resultFile, "r/result.csv");
        } else {
            // result_file is filled only for an ok row. Every other status leaves it empty.
            EXPECT_EQ(s.resultFile, "");
        }
    }
    // Only the first case has a complete record, so the analyser ran once: no incomplete row is
    // analysed.
    EXPECT_EQ(analysed, 1);

    // A figure that cannot be formed fails the row with the analysis' reason.
    RowFixture f;
    f.ran(0, "", true, true);
    const SummaryRow s = summaryRow(f.outdir.path(), f.row, [](const std::filesystem::path&) -> RunFigures {
        // An analyser exception fails the row, with "analysis: " before its message.
        throw std::runtime_error("result.csv: line 12: not a number");
    });
    EXPECT_EQ(s.status, RowStatus::Failed);
    EXPECT_EQ(s.message, "analysis: result.csv: line 12: not a number");
    // A record that no longer reads (its companion cut short after the run)
    // fails the row with the companion reader's own words.
    {
        RowFixture cut;
        cut.ran(0, "", true, true);
        const std::string companion = readFile(cut.folder() / "result.json");
        // The companion is cut to half its length after the run, as if the file had been damaged
        // since.
        writeFile(cut.folder() / "result.json", companion.substr(0, companion.size() / 2));
        const SummaryRow c = summaryRow(cut.outdir.path(), cut.row, analyse);
        EXPECT_EQ(c.status, RowStatus::Failed);
        const std::string prefix = "the run ended without a complete result.csv and result.json: ";
        EXPECT_EQ(c.message.rfind(prefix, 0), 0u) << c.message;
        std::string reader;
        try {
            corvane::readCompanionFile(cut.folder() / "result.json");
        } catch (const std::exception& e) {
            reader = e.what();
        }
        ASSERT_FALSE(reader.empty());
        // The message is the fixed prefix followed by readCompanionFile's own exception text, word
        // for word.
        EXPECT_EQ(c.message, prefix + reader);
    }
    // Rows never run keep the plan's reason.
    PlannedRow unreachable{"RQR2", f.row.condition, RowStatus::Unreachable, "cannot be reached"};
    // The plan's message is kept for an Unreachable row, whatever its folder holds.
    unreachable.condition->al = "";
    const SummaryRow u = summaryRow(f.outdir.path(), unreachable, analyse);
    EXPECT_EQ(u.status, RowStatus::Unreachable);
    EXPECT_EQ(u.message, "cannot be reached");
}

TEST(Rows, CompleteOnlyWhenResultAndCompanionReadBackWholeAndBelongToTheRow) {
    RowFixture f;
    f.ran(0, "", true, true);
    // incompleteness gives the reason shown when rowComplete is false. It is printed to explain a
    // failure.
    EXPECT_TRUE(rowComplete(f.outdir.path(), f.row)) << incompleteness(f.outdir.path(), f.row);
    PlannedRow changed = f.row;
    // A kV that differs from the record's makes the row incomplete: result and companion must
    // carry the row's current conditions.
    changed.condition->kV = "81";
    EXPECT_FALSE(rowComplete(f.outdir.path(), changed));
    // A companion of the first format, written by an earlier engine, is
    // complete too: its conditions are the row's.
    nlohmann::json v1 = nlohmann::json::parse(companionOf(*f.row.condition, runParameterText(*f.row.condition)));
    // Rewrites the companion in the first format: the format name changed, no provenance, and each
    // tally's trackUnits under the name fluence.
    v1["format"] = "corvane-spectra/1";
    v1.erase("provenance");
    for (auto& sphere : v1["spheres"]) {
        for (const char* component : {"primary", "scatter"}) {
            sphere[component]["fluence"] = sphere[component]["trackUnits"];
            sphere[component].erase("trackUnits");
        }
    }
    writeFile(f.folder() / "result.json", v1.dump());
    EXPECT_TRUE(rowComplete(f.outdir.path(), f.row)) << incompleteness(f.outdir.path(), f.row);

    Condition other = *f.row.condition;
    other.al = "0.5";
    const std::string result = resultOf(*f.row.condition);
    const std::string companion = companionOf(*f.row.condition, runParameterText(*f.row.condition));
    const struct {
        const char* what;
        std::string result, companion;
        // linked puts result.csv in as a symbolic link to a file of the same content. Even that is
        // not complete, so the record must be a regular file in the row's folder.
        bool linked = false;
    } cases[] = {
        {"cut short", result, "{\"format\": \"corvane-spectra/2\""},
        {"a companion of one key", result, "{\"format\": \"corvane-spectra/1\"}"},
        {"another format", result, "{\"format\": \"other\"}"},
        {"a truncated result", result.substr(0, result.size() - 30), companion},
        {"a result of its header only", result.substr(0, result.rfind("\r\n", result.size() - 3) + 2), companion},
        {"a result copied from other conditions", resultOf(other), companion},
        {"a companion copied from other conditions", result, companionOf(other, runParameterText(*f.row.condition))},
        {"a companion of another B2F.dat", result, companionOf(*f.row.condition, runParameterText(other))},
        {"a linked result", result, companion, true},
    };
    for (const auto& c : cases) {
        RowFixture g;
        // A row that ran without a record of its own. Each case then writes the result and
        // companion it tests.
        g.ran(0, "", false, false);
        writeFile(g.outdir / "elsewhere.csv", c.result);
        if (c.linked) {
            std::filesystem::create_symlink(g.outdir / "elsewhere.csv", g.folder() / "result.csv");
        } else {
            writeFile(g.folder() / "result.csv", c.result);
        }
        writeFile(g.folder() / "result.json", c.companion);
        EXPECT_FALSE(rowComplete(g.outdir.path(), g.row)) << c.what;
        EXPECT_NE(incompleteness(g.outdir.path(), g.row), "") << c.what;
    }
}

TEST(Rows, PrepareLaysOutTheFolderAndDropsTheResultOfOldConditions) {
    RowFixture f;
    ScratchFolder data;
    // Each data file holds text naming it, so a link, a copy, or a file written over can be told
    // apart.
    for (const char* name : kDataFiles) writeFile(data / name, std::string("data of ") + name);
    f.ran(0, "", true, true);
    // With unchanged conditions, prepareRow keeps the earlier result, so a finished row is not run
    // again.
    prepareRow(f.outdir.path(), f.row, data.path());  // same conditions: the result stays
    EXPECT_TRUE(std::filesystem::exists(f.folder() / "result.csv"));
    EXPECT_EQ(readFile(f.folder() / "water.dat"), "data of water.dat");
    // The data files are linked, not copied; a copy is replaced by a link.
    EXPECT_TRUE(std::filesystem::equivalent(data / "water.dat", f.folder() / "water.dat"));
    std::filesystem::remove(f.folder() / "ICRUSoft.dat");
    // A plain copy in place of the link is replaced by a link again. The data folder's file keeps
    // its own text.
    writeFile(f.folder() / "ICRUSoft.dat", "an old copy");
    prepareRow(f.outdir.path(), f.row, data.path());
    EXPECT_TRUE(std::filesystem::equivalent(data / "ICRUSoft.dat", f.folder() / "ICRUSoft.dat"));
    EXPECT_EQ(readFile(data / "ICRUSoft.dat"), "data of ICRUSoft.dat");

    PlannedRow changed = f.row;
    changed.condition->cu = "0.5";
    // New conditions rewrite B2F.dat and remove result.csv, result.json and exit-status, so a
    // record of the old conditions cannot be taken for the new one.
    prepareRow(f.outdir.path(), changed, data.path());
    EXPECT_EQ(readFile(f.folder() / "B2F.dat"), runParameterText(*changed.condition));
    for (const char* gone : {"result.csv", "result.json", "exit-status"}) {
        EXPECT_FALSE(std::filesystem::exists(f.folder() / gone)) << gone;
    }

    // What is not of its kind is refused and left as it is.
    writeFile(f.outdir / "file", "x");
    PlannedRow onFile = f.row;
    onFile.name = "file";
    // A regular file where the row's folder belongs refuses the row and is left untouched.
    EXPECT_THROW(prepareRow(f.outdir.path(), onFile, data.path()), SweepError);
    EXPECT_EQ(readFile(f.outdir / "file"), "x");
    std::filesystem::remove(f.folder() / "water.dat");
    // A folder where a data file's link belongs is refused too, and is not removed.
    std::filesystem::create_directory(f.folder() / "water.dat");
    EXPECT_THROW(prepareRow(f.outdir.path(), f.row, data.path()), SweepError);
    EXPECT_TRUE(std::filesystem::is_directory(f.folder() / "water.dat"));

    // A folder or a link where a run writes its record fails the row, with
    // the file named, and is left as it is.
    for (const char* odd : {"exit-status", "corvane.log", "corvane.err", "result.csv", "result.json", "B2F.dat"}) {
        for (const bool link : {false, true}) {
            RowFixture g;
            g.ran(1, "", false, false);
            std::filesystem::remove(g.folder() / odd);
            if (link) {
                writeFile(g.outdir / "target", "x");
                std::filesystem::create_symlink(g.outdir / "target", g.folder() / odd);
            } else {
                std::filesystem::create_directory(g.folder() / odd);
            }
            try {
                prepareRow(g.outdir.path(), g.row, data.path());
                ADD_FAILURE() << odd << " accepted";
            } catch (const SweepError& e) {
                EXPECT_NE(std::string(e.what()).find(std::string(odd) + ": exists but is not a regular file"),
                          std::string::npos) << e.what();
            }
            EXPECT_EQ(std::filesystem::is_symlink(g.folder() / odd), link) << odd;
            // After a refusal the link is still a link and its target still holds "x": nothing was
            // written or removed through it.
            EXPECT_EQ(readFile(g.outdir / "target"), link ? "x" : "") << odd;
        }
    }
}

TEST(Rows, PlanRoundTripsAndRefusesForeignFiles) {
    ScratchFolder outdir;
    // A plan of one runnable row and one refused row without a condition. Both must read back with
    // status and message intact.
    const std::vector<PlannedRow> plan = {
        {"a", Condition{"80", "12", "1", "0", "0", "10", "1000", "birch", "constant", "water"}, RowStatus::ToRun, ""},
        {"b", std::nullopt, RowStatus::Refused, "line 3: kV \"x\" is not a number"},
    };
    writePlan(outdir.path(), plan);
    const std::vector<PlannedRow> read = readPlan(outdir.path());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].condition->kV, "80");
    EXPECT_TRUE(read[0].runnable());
    EXPECT_FALSE(read[1].condition);
    EXPECT_EQ(read[1].message, plan[1].message);
    EXPECT_EQ(read[1].status, RowStatus::Refused);
    // A plan naming "../x" is refused on reading, so a plan file cannot point a row outside the
    // output folder.
    writeFile(planPath(outdir.path()), R"({"format": "corvane-sweep-plan/1", "rows": [{"name": "../x", "status": "", "message": ""}]})");
    EXPECT_THROW(readPlan(outdir.path()), SweepError);
    // A status no plan holds is not taken for a row to skip.
    writeFile(planPath(outdir.path()), R"({"format": "corvane-sweep-plan/1", "rows": [{"name": "x", "status": "done", "message": ""}]})");
    EXPECT_THROW(readPlan(outdir.path()), SweepError);
    ScratchFolder empty;
    // A folder without a plan throws.
    EXPECT_THROW(readPlan(empty.path()), SweepError);
}

// The replicas a row runs as survive the plan; a count outside 1..300 is refused.
TEST(Rows, PlanKeepsTheReplicasOfEachRow) {
    ScratchFolder outdir;
    PlannedRow row{"a", Condition{"80", "12", "1", "0", "0", "10", "1000", "birch", "constant", "water"}, RowStatus::ToRun, ""};
    row.replicas = 7;
    writePlan(outdir.path(), {row, {"b", row.condition, RowStatus::ToRun, ""}});
    const std::vector<PlannedRow> read = readPlan(outdir.path());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].replicas, 7);
    // A row given no replicas reads back with 1.
    EXPECT_EQ(read[1].replicas, 1);
    // One replica leaves the plan as it was before there were replicas.
    EXPECT_EQ(readFile(planPath(outdir.path())).find("replicas"), readFile(planPath(outdir.path())).rfind("replicas"));
    // 0 and 301 fall just outside the allowed 1 to 300, and readPlan refuses both.
    for (const char* count : {"0", "301"}) {
        writeFile(planPath(outdir.path()), std::string(R"({"format": "corvane-sweep-plan/1", "rows": [{"name": "a", )") +
                                               R"("status": "", "message": "", "replicas": )" + count + "}]}");
        EXPECT_THROW(readPlan(outdir.path()), SweepError) << count;
    }
}

// A forced row keeps its flag through the plan; a plan written without the
// key (before forced detection) reads as not forced; a flag that is no
// boolean is refused.
TEST(Rows, PlanKeepsTheForcedFlagOfEachRow) {
    ScratchFolder outdir;
    PlannedRow row{"a", Condition{"80", "12", "1", "0", "0", "10", "1000", "birch", "constant", "water"}, RowStatus::ToRun, ""};
    row.forced = true;
    writePlan(outdir.path(), {row, {"b", row.condition, RowStatus::ToRun, ""}});
    const std::vector<PlannedRow> read = readPlan(outdir.path());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0].forced);
    EXPECT_FALSE(read[1].forced);
    EXPECT_TRUE(plannedForced(outdir.path(), "a"));
    EXPECT_FALSE(plannedForced(outdir.path(), "b"));
    // A name the plan does not hold, "c", reads as not forced rather than throwing.
    EXPECT_FALSE(plannedForced(outdir.path(), "c"));
    // Only the forced row carries the key.
    const std::string text = readFile(planPath(outdir.path()));
    EXPECT_NE(text.find("\"forced\": true"), std::string::npos) << text;
    // "forced" appears once in the plan text: only row a writes the key.
    EXPECT_EQ(text.find("forced"), text.rfind("forced"));
    // A plan as sweeps wrote it before, and no plan at all.
    writeFile(planPath(outdir.path()),
              R"({"format": "corvane-sweep-plan/1", "rows": [{"name": "a", "status": "", "message": "", )"
              R"("condition": {"kV": "80", "angle": "12", "inherent": "1", "al": "0", "cu": "0", "field": "10", )"
              R"("photons": "1000", "formula": "birch", "rectification": "constant", "material": "water"}}]})");
    ASSERT_EQ(readPlan(outdir.path()).size(), 1u);
    EXPECT_FALSE(readPlan(outdir.path())[0].forced);
    ScratchFolder none;
    // With no plan at all, plannedForced answers false instead of throwing.
    EXPECT_FALSE(plannedForced(none.path(), "a"));
    writeFile(planPath(outdir.path()),
              R"({"format": "corvane-sweep-plan/1", "rows": [{"name": "a", "status": "", "message": "", "forced": "yes"}]})");
    // A string where a boolean belongs is refused by readPlan and by plannedForced alike.
    EXPECT_THROW(readPlan(outdir.path()), SweepError);
    EXPECT_THROW(plannedForced(outdir.path(), "a"), SweepError);
}

// A row run until a figure's uncertainty keeps its target and cap; a plan
// whose target or cap no sweep could have written is refused.
TEST(Rows, PlanKeepsTheTargetUncertaintyOfEachRow) {
    ScratchFolder outdir;
    PlannedRow row{"a", Condition{"80", "12", "1", "0", "0", "10", "1000", "birch", "constant", "water"}, RowStatus::ToRun, ""};
    row.replicas = 4;
    row.untilU = "factor_0cm=0.3%";
    row.maxReplicas = 20;
    writePlan(outdir.path(), {row});
    const std::vector<PlannedRow> read = readPlan(outdir.path());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].replicas, 4);
    EXPECT_EQ(read[0].untilU, "factor_0cm=0.3%");
    EXPECT_EQ(read[0].maxReplicas, 20);
    const struct {
        const char* until;
        const char* cap;
        const char* says;
    } bad[] = {{"factor_0cm", "20", "no '='"}, {"kV=1", "20", "\"kV\" is no figure"}, {"factor_0cm=1", "3", "may reach 3"},
               {"factor_0cm=1", "301", "may reach 301"}};
    for (const auto& b : bad) {
        writeFile(planPath(outdir.path()),
                  std::string(R"({"format": "corvane-sweep-plan/1", "rows": [{"name": "a", "status": "", )") +
                      R"("message": "", "replicas": 4, "until_u": ")" + b.until + R"(", "max_replicas": )" + b.cap + "}]}");
        try {
            readPlan(outdir.path());
            ADD_FAILURE() << b.until << " " << b.cap;
        } catch (const SweepError& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
}

// The tasks of the executors: a row, or a replica in its row's folder.
TEST(Rows, TaskNamesAreRowsOrTheirReplicas) {
    // A replica's task is its row's name followed by "/replica-" and the index.
    EXPECT_EQ(replicaTaskName("w40", 12), "w40/replica-12");
    const struct {
        const char* name;
        const char* row;  // nullptr: not a task
        int replica;
    } cases[] = {
        {"w40", "w40", -1},           {"w40/replica-0", "w40", 0},    {"w40/replica-299", "w40", 299},
        {"replica-3", "replica-3", -1}, {"w40/replica-300", nullptr, 0}, {"w40/replica-01", nullptr, 0},
        {"w40/replica-", nullptr, 0}, {"w40/replica-1x", nullptr, 0}, {"w40/other", nullptr, 0},
        {"../x", nullptr, 0},          {"w40/replica-1/x", nullptr, 0}, {"/replica-1", nullptr, 0},
    };
    for (const auto& c : cases) {
        const std::optional<Task> task = taskOf(c.name);
        ASSERT_EQ(task.has_value(), c.row != nullptr) << c.name;
        if (!task) continue;
        EXPECT_EQ(task->row, c.row) << c.name;
        EXPECT_EQ(task->replica, c.replica) << c.name;
    }
}

// Settings with fixed install paths. Each test changes only the fields it checks.
SweepSettings settingsFor(const std::filesystem::path& outdir) {
    SweepSettings s;
    s.outdir = outdir;
    s.corvane = "/opt/corvane/bin/Corvane";
    s.self = "/opt/corvane/bin/corvane-sweep";
    s.dataDir = "/opt/corvane/bin";
    return s;
}

TEST(Executors, GnuParallelCommandHoldsNoPath) {
    // Placeholders of GNU parallel and shell words in every path: none of them
    // reaches the command template; the paths go through the environment.
    SweepSettings s = settingsFor("/data/it's o{}x{#}{.}{= $_=\"evil\" =}$(touch P)`x`");
    s.self = "/opt/{}/corvane-sweep";
    s.corvane = "/opt/{#}/Corvane";
    s.jobs = 2;
    s.threads = 1;
    // The template holds only single-quoted fixed words and references to the three environment
    // variables. {} (the task name) follows the output folder's variable. --halt never keeps the
    // remaining rows running after one fails. The job log goes under .sweep.
    EXPECT_EQ(parallelCommand(s, ".sweep/pending.txt"),
              (std::vector<std::string>{"parallel", "--jobs", "2", "--halt", "never", "--joblog",
                                        ".sweep/parallel.joblog", "\"$CORVANE_SWEEP_PROGRAM\" '--run-row' \"$CORVANE_SWEEP_OUTDIR\"/{} "
                                        "'--corvane' \"$CORVANE_SWEEP_ENGINE\" '--threads' '1'",
                                        "::::", ".sweep/pending.txt"}));
    // The paths are passed unchanged in the environment, where neither parallel nor the shell
    // interprets them.
    EXPECT_EQ(parallelEnvironment(s),
              (std::vector<std::string>{"CORVANE_SWEEP_PROGRAM=/opt/{}/corvane-sweep",
                                        "CORVANE_SWEEP_OUTDIR=/data/it's o{}x{#}{.}{= $_=\"evil\" =}$(touch P)`x`",
                                        "CORVANE_SWEEP_ENGINE=/opt/{#}/Corvane"}));
    // Other machines get the paths, and this PATH, through --env.
    s.sshLoginFile = "/home/u/machines";
    // With a login file, --env passes PATH and the three variables to the other machines.
    const std::vector<std::string> shared = parallelCommand(s, ".sweep/pending.txt");
    const std::vector<std::string> envs = {"--env", "PATH", "--env", "CORVANE_SWEEP_PROGRAM", "--env",
                                           "CORVANE_SWEEP_OUTDIR", "--env", "CORVANE_SWEEP_ENGINE"};
    EXPECT_NE(std::search(shared.begin(), shared.end(), envs.begin(), envs.end()), shared.end());
    s.transfer = true;
    s.threads = 0;
    const std::vector<std::string> remote = parallelCommand(s, ".sweep/pending.txt");
    // When files are transferred, the remote working folder is used ("..."). B2F.dat, the plan and
    // the three data files are sent, and the five record files come back. Only PATH is passed with
    // --env, the program is named 'corvane-sweep' without a path or --corvane, and threads 0 drops
    // --threads.
    const std::vector<std::string> expected = {
        "parallel", "--jobs", "2", "--halt", "never", "--joblog", ".sweep/parallel.joblog", "--sshloginfile",
        "/home/u/machines", "--env", "PATH", "--workdir", "...",
        "--cleanup", "--transferfile", "{}/B2F.dat", "--transferfile", ".sweep/plan.json", "--transferfile", "{}/Att_Coeff2023.dat", "--transferfile",
        "{}/water.dat", "--transferfile", "{}/ICRUSoft.dat", "--return", "{}/result.csv", "--return",
        "{}/result.json", "--return", "{}/corvane.log", "--return", "{}/corvane.err", "--return", "{}/exit-status",
        "'corvane-sweep' '--run-row' {}", "::::", ".sweep/pending.txt"};
    EXPECT_EQ(remote, expected);
}

TEST(Executors, SlurmScriptMatchesThreadsToProcessors) {
    SweepSettings s = settingsFor("/scratch/rqr");
    s.cpusPerTask = 8;
    // Nine tasks give the array 0-8. --threads falls back to 8 when SLURM_CPUS_PER_TASK is unset,
    // and every path is single-quoted.
    EXPECT_EQ(slurmScript(s, 9),
              "#!/bin/bash\n"
              "# One array task per condition: task i runs line i (from 0) of .sweep/tasks.txt\n"
              "# in the output folder, with as many engine threads as processors given.\n"
              "#SBATCH --job-name=corvane-sweep\n"
              "#SBATCH --array=0-8\n"
              "#SBATCH --cpus-per-task=8\n"
              "#SBATCH --ntasks=1\n"
              "#SBATCH --output=/scratch/rqr/.sweep/slurm-%A_%a.out\n"
              "exec '/opt/corvane/bin/corvane-sweep' --run-task '/scratch/rqr' \"$SLURM_ARRAY_TASK_ID\" "
              "--threads \"${SLURM_CPUS_PER_TASK:-8}\" --corvane '/opt/corvane/bin/Corvane'\n"
              "# When every task has ended, collect the summary with:\n"
              "# '/opt/corvane/bin/corvane-sweep' --collect '/scratch/rqr'\n");
    EXPECT_EQ(collectCommand(s), "'/opt/corvane/bin/corvane-sweep' --collect '/scratch/rqr'");

    // What else the job asks for, one #SBATCH line each; unsafe values refused.
    s.slurm = SlurmRequest{"1-00:30:00", "gpu-short", "proj_42", "4G", "normal"};
    const std::string asked = slurmScript(s, 1);
    EXPECT_NE(asked.find("#SBATCH --output=/scratch/rqr/.sweep/slurm-%A_%a.out\n"
                         "#SBATCH --partition=gpu-short\n#SBATCH --account=proj_42\n#SBATCH --qos=normal\n"
                         "#SBATCH --time=1-00:30:00\n#SBATCH --mem=4G\nexec "),
              std::string::npos)
        << asked;
    // Blanks, a line end that would add a directive, '%', quotes, '#', command substitution and
    // bytes above 0x7F are each refused. jobScriptValueProblem explains why, and slurmScript
    // throws.
    for (const char* value : {"a b", "x\n#SBATCH --uid=0", "p%j", "q\"", "it's", "a#b", "$(id)", "\xC3\xA9"}) {
        EXPECT_NE(jobScriptValueProblem("--partition", value).find("cannot hold safely"), std::string::npos) << value;
        s.slurm.partition = value;
        EXPECT_THROW(slurmScript(s, 1), SweepError) << value;
    }
    // An ordinary memory value has no problem, shown by the empty string.
    EXPECT_EQ(jobScriptValueProblem("--mem", "16000M"), "");
    s.slurm = {};

    ScratchFolder outdir;
    s.outdir = outdir.path();
    std::ostringstream out;
    // prepareSlurm writes the task names one per line, writes the script for that many tasks, and
    // prints the sbatch command with the script's path quoted.
    prepareSlurm(s, {"RQR2", "RQR5", "RQR9"}, out);
    EXPECT_EQ(readFile(outdir / ".sweep/tasks.txt"), "RQR2\nRQR5\nRQR9\n");
    EXPECT_EQ(readFile(outdir / "sweep.sbatch"), slurmScript(s, 3));
    EXPECT_NE(out.str().find("sbatch '" + (outdir / "sweep.sbatch").string() + "'"), std::string::npos) << out.str();
    // taskName reads the line numbered from 0. Index 3 of three names is past the end and throws.
    EXPECT_EQ(taskName(outdir.path(), 0), "RQR2");
    EXPECT_EQ(taskName(outdir.path(), 2), "RQR9");
    EXPECT_THROW(taskName(outdir.path(), 3), SweepError);
}

// The job script, parsed by bash, runs no command from a path: a path that
// cannot be written safely is refused, every other one is quoted.
TEST(Executors, SlurmScriptRunsNoCommandFromAPath) {
    // A control byte, '%', '"' or '\\' in a path refuses the script, with the path shown escaped.
    // The last case holds blanks, quotes, '#', '$(' and backquotes, and must be written.
    const struct {
        std::string outdir, self;
        const char* refusal;  // empty: written
    } cases[] = {
        {"/s/o\ntouch PWNED\n#", "/opt/corvane-sweep", "the output folder \"/s/o\\x0Atouch PWNED\\x0A#\" holds a control byte"},
        {"/s/o\rtouch PWNED", "/opt/corvane-sweep", "holds a control byte"},
        {"/s/o", "/opt/x\ntouch PWNED\n/corvane-sweep", "the program \"/opt/x\\x0Atouch PWNED"},
        {"/s/100%", "/opt/corvane-sweep", "holds '%', which SLURM would read as its own"},
        {"/s/a\"b", "/opt/corvane-sweep", "holds '\"'"},
        {"/s/a\\b", "/opt/corvane-sweep", "holds '\\'"},
        {"/s/with blank/it's #here $(touch PWNED) `touch PWNED`; touch PWNED", "/opt/{}/100%/$(touch PWNED)", ""},
    };
    for (const auto& c : cases) {
        SweepSettings s = settingsFor(c.outdir);
        s.self = c.self;
        const std::string label = corvane::safeText(c.outdir + " " + c.self);
        if (*c.refusal != '\0') {
            try {
                slurmScript(s, 2);
                ADD_FAILURE() << label << " written";
            } catch (const SweepError& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
            continue;
        }
        const std::string script = slurmScript(s, 2);
        // An accepted output path appears inside double quotes in the --output directive.
        EXPECT_NE(script.find("#SBATCH --output=\"" + c.outdir + "/.sweep/slurm-%A_%a.out\"\n"), std::string::npos)
            << script;
        ScratchFolder folder;
        writeFile(folder / "sweep.sbatch", script);
        // bash reads it without error, and running it with the commands
        // echoed shows one: the exec of corvane-sweep with the paths as words.
        const std::string check = "cd '" + folder.path().string() +
                                  "' && /bin/bash -n sweep.sbatch && PATH=/nonexistent SLURM_ARRAY_TASK_ID=0 /bin/bash -x "
                                  "sweep.sbatch > trace 2>&1; true";
        ASSERT_EQ(std::system(check.c_str()), 0) << label;
        const std::string trace = readFile(folder / "trace");
        // The first traced command is the exec, with the program's path single-quoted exactly as
        // given.
        EXPECT_EQ(trace.rfind("+ exec '/opt/{}/100%/$(touch PWNED)' --run-task '" , 0), 0u) << trace;
        // A single '+' in the trace means only one command ran, and none came from a path.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), '+'), 1) << trace;
        // No PWNED file in the script's folder, so no touch from a substitution ran.
        EXPECT_FALSE(std::filesystem::exists(folder / "PWNED"));
    }
}

TEST(Executors, ProgressCountsConditionsAndTimeLeft) {
    std::ostringstream lines, terminal;
    double now = 0;
    // Both reporters share one clock, so they see the same times. The first prints a line per
    // change, the second redraws one line.
    SweepProgress plain(lines, 4, false, [&now] { return now; });
    SweepProgress inPlace(terminal, 4, true, [&now] { return now; });
    // At 0 done there is no rate yet, so the time left is shown as --:--:--.
    for (SweepProgress* p : {&plain, &inPlace}) p->done(0);
    now = 30;
    // 1 of 4 done after 30 s is 30 s each, so 3 left give 90 s, 0:01:30.
    for (SweepProgress* p : {&plain, &inPlace}) p->done(1);
    // The same count again draws nothing.
    for (SweepProgress* p : {&plain, &inPlace}) p->done(1);  // no change: nothing drawn
    now = 120;
    for (SweepProgress* p : {&plain, &inPlace}) {
        // 4 of 4 at 120 s leaves 0:00:00. finish on a terminal blanks the line with spaces and
        // returns the cursor.
        p->done(4);
        p->finish();
    }
    EXPECT_EQ(lines.str(),
              "corvane-sweep: 0 / 4 conditions done, time left --:--:--\n"
              "corvane-sweep: 1 / 4 conditions done, time left 0:01:30\n"
              "corvane-sweep: 4 / 4 conditions done, time left 0:00:00\n");
    // In place, the line is cleared at the end: nothing of it stays.
    const std::string last = "corvane-sweep: 4 / 4 conditions done, time left 0:00:00";
    // Each in-place line starts with CR. "0:01:30" is one character shorter than "--:--:--", so
    // one space covers the rest of the old line.
    EXPECT_EQ(terminal.str(),
              "\rcorvane-sweep: 0 / 4 conditions done, time left --:--:--"
              "\rcorvane-sweep: 1 / 4 conditions done, time left 0:01:30 "  // over "--:--:--"
              "\r" + last + "\r" + std::string(last.size(), ' ') + "\r");
}

TEST(Executors, ProgressWithinTheRunningConditions) {
    std::ostringstream lines, terminal;
    double now = 0;
    SweepProgress plain(lines, 2, false, [&now] { return now; });
    SweepProgress inPlace(terminal, 2, true, [&now] { return now; });
    now = 10;
    // A quarter of the first condition's histories in 10 s: 70 s left for both.
    for (SweepProgress* p : {&plain, &inPlace}) p->done(0, {0.25});
    now = 20;
    // 1 done plus running shares of 0.0 and 0.5 is 1.5 conditions in 20 s. 0.5 left give about 6.7
    // s, shown as 0:00:07. The mean share is 25 %.
    for (SweepProgress* p : {&plain, &inPlace}) p->done(1, {0.0, 0.5});
    // "the 2 running" is two characters shorter than "the current one", so two spaces end the
    // second line.
    EXPECT_EQ(terminal.str(),
              "\rcorvane-sweep: 0 / 2 conditions done, the current one 25 %, time left 0:01:10"
              "\rcorvane-sweep: 1 / 2 conditions done, the 2 running 25 %, time left 0:00:07  ");
    // Without a terminal, a line only when a condition ends.
    EXPECT_EQ(lines.str(),
              "corvane-sweep: 0 / 2 conditions done, time left --:--:--\n"
              "corvane-sweep: 1 / 2 conditions done, time left 0:00:20\n");
}

TEST(Executors, ShareOfHistoriesFromTheEnginesBinLines) {
    // Bins 1..3 of 10, 30 and 60 histories.
    const std::vector<std::int64_t> histories = {0, 10, 30, 60};
    // The last complete "--- k / n" line marks bins 1 to k-1 finished. "2 / 3" gives 10/100 = 0.1,
    // and "3 / 3" gives 40/100 = 0.4. Without histories each finished bin counts 1/3. A line still
    // being written, or one whose bin exceeds the run's count, is not taken.
    const struct {
        std::string log;
        double withHistories, withoutHistories;
    } cases[] = {
        {"", 0, 0},
        {"  ---  照射条件  ---\r\n", 0, 0},
        {" banner\r\n --- 1 / 3\r\n", 0, 0},
        {" --- 1 / 3\r\n --- 2 / 3\r\n", 0.1, 1.0 / 3},
        {" --- 1 / 3\n --- 2 / 3\n --- 3 / 3\n", 0.4, 2.0 / 3},
        {" --- 1 / 3\r\n --- 2 / 3\r\n --- 3 / ", 0.1, 1.0 / 3},  // a line being written
        {" --- 2 / 3\r\n --- 9 / 3\r\n", 0.1, 1.0 / 3},           // not a bin of the run
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(shareOfHistories(c.log, histories), c.withHistories) << c.log;
        EXPECT_DOUBLE_EQ(shareOfHistories(c.log, {}), c.withoutHistories) << c.log;
    }
}

TEST(Executors, SlurmPartitionsAndTaskStates) {
    // Each line is a partition and a node's processors, and '*' marks the default partition. The
    // largest count wins: debug 8, big 64. An unknown partition gives 0.
    const std::string nodes = "debug* 4\ndebug* 8\nbig 64\nbig 32+\n";
    EXPECT_EQ(largestNodeCpus(nodes, ""), 8);
    EXPECT_EQ(largestNodeCpus(nodes, "debug"), 8);
    EXPECT_EQ(largestNodeCpus(nodes, "big"), 64);
    EXPECT_EQ(largestNodeCpus(nodes, "gpu"), 0);
    // No partition is marked default, so an empty name finds none and gives 0.
    EXPECT_EQ(largestNodeCpus("big 16\n", ""), 0);  // no default partition

    // Only tasks of job 41 count: "4_1" and "141_6" belong to other jobs, and the step line
    // "41_4.batch" does not replace task 4's TIMEOUT. "CANCELLED by 0" keeps its first word, and
    // "[2-3,5]" expands to tasks 2, 3 and 5.
    const std::string sacct = "41_0|COMPLETED\n41_1|CANCELLED by 0\n41_[2-3,5]|PENDING\n41_4|TIMEOUT\n"
                              "41_4.batch|CANCELLED\n4_1|FAILED\n141_6|FAILED\n";
    EXPECT_EQ(sacctTaskStates(sacct, "41"),
              (std::map<long, std::string>{{0, "COMPLETED"}, {1, "CANCELLED"}, {2, "PENDING"}, {3, "PENDING"},
                                           {4, "TIMEOUT"}, {5, "PENDING"}}));
}

}  // namespace
}  // namespace sweep
