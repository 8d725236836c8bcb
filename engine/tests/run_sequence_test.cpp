/*
 * Tests the engine's run sequence from the condition checks to the written result.
 * `checkRunConditions` is called after `deriveRunValues` on changed copies of one valid set of
 * conditions, to find which values it refuses and which edge values it accepts. Whole runs go
 * through `RunFolder`, which writes the parameters and tables into a scratch folder and calls
 * `runEngine` on scripted input. Each run returns its exit status, console text, error text and
 * whatever input the engine did not read. The last tests check the English dialogue, the in-place
 * progress line and the conversion of console text to the legacy Japanese character sets.
 */
#include "run/run_sequence.h"
#include "run/condition_checks.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "core_test_support.h"
#include "record/engine_error.h"
#include "files/result_file.h"
#include "record/companion_file.h"
#include "record/sha256.h"
#include "run/progress_line.h"

namespace corvane {
namespace {

using testing::ScratchFolder;
using testing::readFile;
using testing::runParameterText;
using testing::smoothRow;
using testing::writeFile;

// The base set of conditions that every case below changes. It names the result "r.csv", which the
// tests check was never created.
RunParameters validConditions() { return testing::conditions80kV(0.0f, "r.csv"); }

// Each case changes one copy of the base conditions. The case passes only when the check throws an
// `EngineError` with status InvalidConditions and a message that contains the case's text.
TEST(RunConditions, RefusesValuesOutsideTheDataModel) {
    ScratchFolder folder;
    // "sub" lets a name under "sub/" reach the file-name length check. The folder called
    // "folder.csv" must be refused as a result name.
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_directory(folder / "folder.csv");
    const struct {
        // Only a substring is matched, so a case can pin a whole phrase or just the part that
        // tells it apart.
        const char* mentions;  // the field, its value and the limit
        void (*change)(RunParameters&);
    } cases[] = {
        {"tubePotential = 150.1 kV is above the limit of 150 kV", [](RunParameters& p) { p.tubePotential = 150.1f; }},
        {"tubePotential = -1 kV is negative", [](RunParameters& p) { p.tubePotential = -1; }},
        {"targetAngle = 0 degrees", [](RunParameters& p) { p.targetAngle = 0; }},
        {"targetAngle = 90 degrees", [](RunParameters& p) { p.targetAngle = 90; }},
        {"targetAngle = -5 degrees", [](RunParameters& p) { p.targetAngle = -5; }},
        {"inherentFiltration = -0.5 mm is negative", [](RunParameters& p) { p.inherentFiltration = -0.5f; }},
        {"aluminiumFilter = -1 mm", [](RunParameters& p) { p.aluminiumFilter = -1; }},
        {"copperFilter = -0.1 mm", [](RunParameters& p) { p.copperFilter = -0.1f; }},
        {"fieldDiameter = -10 cm is negative", [](RunParameters& p) { p.fieldDiameter = -10; }},
        {"incidentFluence = -1 /cm2 is negative", [](RunParameters& p) { p.incidentFluence = -1; }},
        {"gives more photons than the limit", [](RunParameters& p) { p.fieldDiameter = 1e30f; p.incidentFluence = 1e30f; }},
        {"resultFileName (line 11) is blank", [](RunParameters& p) { p.resultFileName = std::string(30, ' '); }},
        {"\"folder.csv\" is the name of a folder", [](RunParameters& p) { p.resultFileName = nameLine30("folder.csv"); }},
        {"the folder", [](RunParameters& p) { p.resultFileName = nameLine30("missing/r.csv"); }},
        // A run of energy bins with no photon in the field, hence no history.
        {"incidentFluence = 0 /cm2 give no photon in the field", [](RunParameters& p) { p.incidentFluence = 0; }},
        {"fieldDiameter = 0 cm and", [](RunParameters& p) { p.fieldDiameter = 0; }},
        {"give no photon history", [](RunParameters& p) { p.incidentFluence = 1e-45f; p.fieldDiameter = 0.5f; }},
        // A name longer than the file system takes (255 bytes on ext4): the
        // result's own, or its companion's, one byte longer.
        {"is 300 bytes long; a file name in the folder",
         [](RunParameters& p) { p.resultFileName = std::string(296, 'a') + ".csv"; }},
        {"its part \"bbbbbbbbbb", [](RunParameters& p) { p.resultFileName = "sub/" + std::string(296, 'b') + ".csv"; }},
        {"the companion file", [](RunParameters& p) { p.resultFileName = std::string(251, 'c') + ".csv"; }},
    };
    // `deriveRunValues` runs after each change and before the check, so values the check reads
    // that depend on several fields (such as the photon limit from field diameter and fluence)
    // follow the change.
    for (const auto& c : cases) {
        RunParameters p = validConditions();
        c.change(p);
        deriveRunValues(p);
        try {
            checkRunConditions(p, folder.path());
            // ADD_FAILURE, not FAIL, so one wrongly accepted case does not hide the cases after
            // it.
            ADD_FAILURE() << "accepted: " << c.mentions;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.status(), ExitStatus::InvalidConditions);
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
    // Nothing was created by the checks.
    EXPECT_FALSE(std::filesystem::exists(folder / "r.csv"));
}

// The edge values must pass. The 250-byte stem plus ".csv" makes a 254-byte result name, and its
// companion, with ".json", makes exactly 255. The refused case above uses a 251-byte stem, which
// makes a 256-byte companion.
TEST(RunConditions, AcceptsTheEdgesOfTheDataModel) {
    ScratchFolder folder;
    // The folder must exist for "sub/r.csv" to be accepted.
    std::filesystem::create_directory(folder / "sub");
    const struct {
        void (*change)(RunParameters&);
    } cases[] = {
        {[](RunParameters& p) { p.tubePotential = 150; }},
        {[](RunParameters& p) { p.tubePotential = 0.4f; }},  // header-only result
        {[](RunParameters& p) { p.tubePotential = 0; }},
        {[](RunParameters& p) { p.tubePotential = 0.4f; p.incidentFluence = 0; }},  // no energy bin, no photon
        {[](RunParameters& p) { p.fieldDiameter = 70; }},    // wider than the phantom
        {[](RunParameters& p) { p.resultFileName = std::string(250, 'n') + ".csv"; }},  // the companion's 255 bytes
        {[](RunParameters& p) { p.targetAngle = 0.01f; }},
        {[](RunParameters& p) { p.targetAngle = 89.99f; }},
        {[](RunParameters& p) { p.resultFileName = nameLine30("sub/r.csv"); }},
        {[](RunParameters& p) { p.resultFileName = nameLine30("  spaced name.csv"); }},
    };
    for (const auto& c : cases) {
        RunParameters p = validConditions();
        c.change(p);
        deriveRunValues(p);
        // The tube potential and name are streamed out so that a failure shows which case it was.
        EXPECT_NO_THROW(checkRunConditions(p, folder.path())) << p.tubePotential << " " << p.resultFileName;
    }
    // Accepting conditions must not create the result file.
    EXPECT_FALSE(std::filesystem::exists(folder / "sub" / "r.csv"));
}

// Runs `work` as the unprivileged user "nobody" in a child process and
// returns what it returned; for root, who writes into any folder. An empty
// `failure` means the child ran.
std::string asUnprivilegedUser(const std::function<std::string()>& work, std::string& failure) {
    // When there is no passwd entry for "nobody", 65534 is used for both the uid and the gid.
    const struct passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    // The pipe carries the child's returned string back to the parent.
    int channel[2];
    if (::pipe(channel) != 0) {
        failure = "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        failure = "no fork";
        return {};
    }
    // Child: it drops root and then runs `work`, whose string it writes into the pipe.
    if (child == 0) {
        ::close(channel[0]);
        std::string said;
        int status = 0;
        // The supplementary groups and the gid are dropped while the process is still root,
        // because after `setuid` it could no longer change them. The `geteuid` test makes sure
        // root really was given up before `work` runs.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() == 0) {
            said = std::string("could not give up root: ") + std::strerror(errno);
            status = 2;
        } else {
            said = work();
        }
        // Keeps writing until every byte is sent, since one `write` may take only part. A failed
        // write ends the child with status 3.
        for (std::size_t done = 0; done < said.size();) {
            const ssize_t n = ::write(channel[1], said.data() + done, said.size() - done);
            if (n <= 0) ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(status);
    }
    ::close(channel[1]);
    // The parent closed its own write end first, so `read` returns 0 once the child exits and this
    // loop can end.
    std::string said;
    char chunk[512];
    for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) != 0;) {
        // A read interrupted by a signal is retried. Any other error stops the read and keeps what
        // arrived.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    // Waits for the child, retrying after interruptions, so that its exit status is known.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal or a nonzero exit (2 when root could not be dropped, 3 when the pipe write failed)
    // is reported with whatever the child wrote.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = "the child ended with status " + std::to_string(status) + ": " + said;
    }
    return said;
}

// Root can write into any folder, so when the test runs as root the check runs in a child as
// "nobody". Otherwise it runs in this process.
TEST(RunConditions, RefusesAFolderThatCannotBeWritten) {
    ScratchFolder folder;
    // Open to every user down to the locked folder, which nobody may write.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
    // The scratch folder is readable and searchable by all users, so "nobody" can reach "locked",
    // whose permissions take write away from everyone.
    std::filesystem::create_directory(folder / "locked");
    const auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                          std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                          std::filesystem::perms::others_read | std::filesystem::perms::others_exec;
    std::filesystem::permissions(folder / "locked", readOnly);
    RunParameters p = validConditions();
    p.resultFileName = nameLine30("locked/r.csv");
    // A check that accepts the folder returns text without "is not writable", so the expectation
    // below fails and shows that text.
    const auto check = [&]() -> std::string {
        try {
            checkRunConditions(p, folder.path());
            return "accepted a read-only folder";
        } catch (const EngineError& e) {
            return e.what();
        }
    };
    std::string failure;
    // `failure` stays empty on the in-process path, so the first expectation holds there.
    const std::string outcome = ::geteuid() == 0 ? asUnprivilegedUser(check, failure) : check();
    EXPECT_EQ(failure, "");
    EXPECT_NE(outcome.find("is not writable"), std::string::npos) << outcome;
    EXPECT_FALSE(std::filesystem::exists(folder / "locked" / "r.csv"));
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all);
}

// A working directory with a coefficient table and a material table.
struct RunFolder {
    ScratchFolder folder;
    // Writes the parameter text and the tables into the scratch folder. `rows` gives the
    // coefficient row for each index, and the default is `smoothRow`.
    explicit RunFolder(const std::string& parameters,
                       const std::function<testing::CoefficientRow(int)>& rows = smoothRow) {
        testing::writeRunFiles(folder.path(), parameters, rows);
    }
    struct Outcome {
        int status;
        std::string out;
        std::string err;
        std::string unread;  // what the engine left of its input
    };
    // The default input is two Enter presses: one before the calculation and one at the end.
    Outcome run(const std::string& input = "\n\n", std::function<ClockTime()> clock = localClock,
                ConsoleLanguage language = ConsoleLanguage::Japanese) {
        std::istringstream in(input);
        std::ostringstream out, err;
        RunOptions options;
        options.folder = folder.path();
        options.clock = std::move(clock);
        options.language = language;
        const int status = runEngine(in, out, err, options);
        std::string unread;
        // Reads up to a NUL byte, which the inputs here do not contain, so `unread` holds
        // everything the engine left in the stream.
        std::getline(in, unread, '\0');
        return {status, out.str(), err.str(), unread};
    }
};

// A short 10 kV run in water, "r.csv".
std::string tenKilovoltRun() {
    // Conditions: 10 kV, 12 degrees, 0.5 mm inherent filtration, no Al or Cu filter, a 2 cm field
    // and 1000 photons per cm2.
    return runParameterText("0010.0", "12.000", "00.500", "00.000", "00.000", "0002.0", "0000001000.", "01", "01", "01",
                            "r.csv");
}

// Runs the engine on the run's folder with its two Enter presses, the
// installed data folder being `installed`.
int runWithInstalledData(const RunFolder& run, const ScratchFolder& installed, std::ostream& out, std::ostream& err) {
    // Two Enter presses, as in `RunFolder::run`.
    std::istringstream in("\n\n");
    RunOptions options;
    options.folder = run.folder.path();
    options.installedData = installed.path();
    return runEngine(in, out, err, options);
}

// Data files missing from the working folder come from the installed data
// folder, one console line naming each; the companion records those bytes.
TEST(RunSequence, DataFilesMissingFromTheWorkingFolderComeFromTheInstalledFolder) {
    // Both tables this run reads are moved out of the working folder, so each must come from
    // `installed`.
    RunFolder run(tenKilovoltRun());
    ScratchFolder installed;
    for (const char* name : {"Att_Coeff2023.dat", "water.dat"}) {
        std::filesystem::rename(run.folder / name, installed / name);
    }
    std::ostringstream out, err;
    ASSERT_EQ(runWithInstalledData(run, installed, out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    const std::string console = out.str();
    const auto lineOf = [&](const char* name) {
        return "    * データファイル " + std::string(name) + "：インストール先の " + (installed / name).string() + " を使用\n";
    };
    // The coefficient line must come before the material line, and both must come before the first
    // progress line.
    const std::size_t coefficients = console.find(lineOf("Att_Coeff2023.dat"));
    const std::size_t water = console.find(lineOf("water.dat"));
    ASSERT_NE(coefficients, std::string::npos) << console;
    ASSERT_NE(water, std::string::npos) << console;
    EXPECT_LT(coefficients, water);
    EXPECT_LT(water, console.find(" --- 1 / 20\n"));
    // This run's material is water, so the soft-tissue table must not be named.
    EXPECT_EQ(console.find("ICRUSoft.dat"), std::string::npos) << "a table the run does not read was named";
    EXPECT_TRUE(std::filesystem::exists(run.folder / "r.csv"));
    const CompanionFile companion = readCompanionFile(run.folder / "r.json");
    ASSERT_TRUE(companion.provenance.has_value());
    // The companion's provenance holds each file name and the SHA-256 of the bytes read from the
    // installed folder.
    EXPECT_EQ(companion.provenance->coefficients,
              (CompanionSource{"Att_Coeff2023.dat", sha256Hex(readFile(installed / "Att_Coeff2023.dat"))}));
    EXPECT_EQ(companion.provenance->material, (CompanionSource{"water.dat", sha256Hex(readFile(installed / "water.dat"))}));
}

// The working folder holds its water table as "WATER.DAT". The run takes it without printing a
// data-file line, although `installed` holds a full set. The companion records the name
// "water.dat" with the hash of the upper-case file.
TEST(RunSequence, DataFilesOfTheWorkingFolderAreTakenWithoutAWord) {
    RunFolder run(tenKilovoltRun());
    ScratchFolder installed;
    testing::writeRunFiles(installed.path(), tenKilovoltRun());
    std::filesystem::rename(run.folder / "water.dat", run.folder / "WATER.DAT");
    std::ostringstream out, err;
    ASSERT_EQ(runWithInstalledData(run, installed, out, err), 0) << err.str();
    EXPECT_EQ(out.str().find("データファイル"), std::string::npos) << out.str();
    const CompanionFile companion = readCompanionFile(run.folder / "r.json");
    ASSERT_TRUE(companion.provenance.has_value());
    EXPECT_EQ(companion.provenance->material, (CompanionSource{"water.dat", sha256Hex(readFile(run.folder / "WATER.DAT"))}));
}

// 200 kV is above the 150 kV limit. The conditions are printed and then refused before any Enter
// prompt, so all of "typed\n\n" is left unread and no result file exists.
TEST(RunSequence, RefusesInvalidConditionsBeforeTheFirstEnter) {
    RunFolder run(runParameterText("0200.0", "12.000", "01.000", "00.000", "00.000", "0010.0", "0000000001.", "01",
                                   "01", "01", "r.csv"));
    const auto outcome = run.run("typed\n\n");
    EXPECT_EQ(outcome.status, static_cast<int>(ExitStatus::InvalidConditions));
    EXPECT_NE(outcome.out.find("    * 管電圧 =  200.0 [kV]\n"), std::string::npos);
    EXPECT_NE(outcome.out.find("    * ファントム物質：水\n\n"), std::string::npos);
    EXPECT_EQ(outcome.out.find("Enter"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("tubePotential = 200 kV is above the limit of 150 kV"), std::string::npos);
    EXPECT_EQ(outcome.unread, "typed\n\n");
    EXPECT_FALSE(std::filesystem::exists(run.folder / "r.csv"));
}

// The rows keep `smoothRow`'s first value and fix the other two. With a 3 mm Cu filter, the
// refusal names the copper filter.
TEST(RunSequence, RefusesASpectrumThatFiltersToNothingBeforeAnyHistory) {
    RunFolder run(runParameterText("0020.0", "12.000", "00.000", "00.000", "03.000", "0010.0", "0000000001.", "01",
                                   "01", "01", "r.csv"),
                  [](int k) { return testing::CoefficientRow{smoothRow(k).target, 0.5, 1000.0}; });
    const auto outcome = run.run();
    EXPECT_EQ(outcome.status, static_cast<int>(ExitStatus::InvalidConditions));
    EXPECT_NE(outcome.err.find("copperFilter = 3 mm"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out.find(" --- 1 / "), std::string::npos);
    // One Enter was taken and no progress line was printed, so this refusal comes after the first
    // Enter and before any history.
    EXPECT_EQ(outcome.unread, "\n");
    EXPECT_FALSE(std::filesystem::exists(run.folder / "r.csv"));
}

// Code "02" in the last selector position needs ICRUSoft.dat, which was removed. The open failure
// must come before the start time is printed.
TEST(RunSequence, MaterialTableIsLoadedAfterTheSpectrum) {
    RunFolder run(runParameterText("0010.0", "12.000", "00.000", "00.000", "00.000", "0001.0", "0000000010.", "01",
                                   "01", "02", "r.csv"));
    std::filesystem::remove(run.folder / "ICRUSoft.dat");
    const auto outcome = run.run();
    EXPECT_EQ(outcome.status, static_cast<int>(ExitStatus::OpenFailed));
    EXPECT_NE(outcome.err.find("open error: ICRUSoft.dat"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out.find("計算開始時刻"), std::string::npos);
}

// The first clock call gives the start time and the second gives the end time. Exactly two calls
// are expected. The 27-byte result name is shown cut to its first 20 bytes.
TEST(RunSequence, SmallRunPrintsProgressTimesAndWritesTheResult) {
    RunFolder run(runParameterText("0010.0", "12.000", "00.500", "00.000", "00.000", "0002.0", "0000001000.", "01",
                                   "01", "01", "abcdefghijklmnopqrstuvw.csv"));
    int calls = 0;
    const auto outcome = run.run("go\n\n", [&calls]() {
        return ++calls == 1 ? ClockTime{9, 5, 3} : ClockTime{23, 59, 0};
    });
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    std::string progress;
    // One progress line for each of 20 steps, " --- k / 20".
    for (int k = 1; k <= 20; ++k) progress += " --- " + std::to_string(k) + " / 20\n";
    const std::string tail = progress +
                             "\n"
                             "\n"
                             " 計算開始時刻 = 9: 5: 3\n"
                             "\n"
                             " 計算終了時刻 =23:59: 0\n"
                             "\n"
                             "---  計算結果は abcdefghijklmnopqrst に保存しました ---\n"
                             "\n"
                             "\n"
                             " ---  Enter キーを押してください  ---\n"
                             "Stop - Program terminated.\n";
    // Makes sure the output is long enough before `substr` takes its tail.
    ASSERT_GE(outcome.out.size(), tail.size());
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - tail.size()), tail);
    EXPECT_EQ(calls, 2);

    const std::string result = readFile(run.folder / "abcdefghijklmnopqrstuvw.csv");
    // 31 line ends, counted as 11 + 20.
    EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 11 + 20);
    // Photons were followed: some bin counted incident photons.
    EXPECT_NE(result.find(",        0.,"), std::string::npos);
    bool counted = false;
    // Each "\r\n  " begins a row. The 11 bytes that start 6 bytes after the row begins are
    // compared with a zero count, and any row that differs shows that photons were counted.
    for (std::size_t pos = result.find("\r\n  ") ; pos != std::string::npos; pos = result.find("\r\n  ", pos + 1)) {
        if (result.compare(pos + 2 + 6, 11, ",        0.") != 0) counted = true;
    }
    EXPECT_TRUE(counted);
}

// The English dialogue says every line of the Japanese one in English (the
// words of the front-end's English catalogue where they are the same) and
// the run writes the same result to the byte.
TEST(RunSequence, EnglishDialogueRunsTheSameRun) {
    // Codes "02" and a 0.1 mm Cu filter, so this run uses soft tissue and a filtered spectrum.
    const std::string conditions = runParameterText("0010.0", "12.000", "00.500", "00.000", "00.100", "0002.0",
                                                    "0000001000.", "02", "02", "02", "r.csv");
    // Each call returns a new clock with its own counter, so both runs see the same start and end
    // times.
    const auto clock = [] {
        return [calls = 0]() mutable { return ++calls == 1 ? ClockTime{9, 5, 3} : ClockTime{9, 6, 0}; };
    };
    RunFolder japanese(conditions), english(conditions);
    const auto ja = japanese.run("go\n\n", clock());
    const auto en = english.run("go\n\n", clock(), ConsoleLanguage::English);
    ASSERT_EQ(ja.status, 0) << ja.err;
    ASSERT_EQ(en.status, 0) << en.err;
    std::string progress;
    for (int k = 1; k <= 20; ++k) progress += " --- " + std::to_string(k) + " / 20\n";
    EXPECT_EQ(en.out,
              "\n"
              "  ----- Monte Carlo simulation -----\n"
              "  X-ray spectra measured in a phantom\n"
              "\n"
              "    * Phantom size: 60 cm diameter x 30 cm thick\n"
              "    * Source-to-surface distance  SSD = 70 cm, fixed\n"
              "    * Detectors (counters): spheres of 1 cm diameter on the beam's central axis\n"
              "    * Depths: 0, 2, 5, 10, 15, 20 cm\n"
              "\n"
              "  ---  Irradiation conditions  ---\n"
              "\n"
              "    * Tube voltage =   10.0 [kV]\n"
              "    * High-voltage generator: 3φ 12-peak\n"
              "    * Target angle =   12.0 [deg]\n"
              "    * Inherent filtration =  0.500 [mmAl eq.]\n"
              "    * Al filter =  0.000 [mm]\n"
              "    * Cu filter =  0.100 [mm]\n"
              "    * Field diameter =    2.0 [cm]\n"
              "    * Incident photons per unit area =       1000. [/cm2]\n"
              "    * Incident X-ray spectrum: Tucker's formula\n"
              "    * Phantom material: Soft tissue (ICRU)\n"
              "\n"
              "  ---  Press Enter to start the calculation  ---\n"
              "\n"
              "\n"
              "  ---  The calculation may take a long time  ---\n"
              "         To stop the calculation once started,\n"
              "             press Ctrl+C\n"
              "\n" +
                  progress +
                  "\n"
                  "\n"
                  " Start time = 9: 5: 3\n"
                  "\n"
                  " End time   = 9: 6: 0\n"
                  "\n"
                  "---  The result was saved in r.csv                ---\n"
                  "\n"
                  "\n"
                  " ---  Press Enter  ---\n"
                  "Stop - Program terminated.\n");
    // The English run took both Enter presses.
    EXPECT_EQ(en.unread, "");
    // The Japanese dialogue has as many lines, and the run is the same.
    EXPECT_EQ(std::count(ja.out.begin(), ja.out.end(), '\n'), std::count(en.out.begin(), en.out.end(), '\n'));
    // The result file must match to the byte, so the console language must not affect the
    // calculation.
    EXPECT_EQ(readFile(english.folder / "r.csv"), readFile(japanese.folder / "r.csv"));
}

// The weights {0, 100, 300} total 400. After the second bin's line, 100 of 400 has begun after 20
// s, which gives 25 %. The remaining 300 at 5 per second takes 60 s, shown as 0:01:00. Each update
// starts with "\r" so that it overwrites the last one, and `finish` prints 100 % and a newline.
TEST(InPlaceProgress, SpeaksEnglishWhenAskedTo) {
    std::ostringstream terminal;
    double now = 100;
    InPlaceProgress progress(terminal, ConsoleEncoding::ShiftJis, {0, 100, 300}, [&now] { return now; },
                             ConsoleLanguage::English);
    now = 120;
    progress.binLines() << " --- 2 / 2\n";  // 100 of 400 begun after 20 s
    progress.finish();
    EXPECT_EQ(terminal.str(), "\r  progress  25.0 %  time left 0:01:00\r  progress 100.0 %  time left 0:00:00\n");
}

TEST(RunSequence, ShowsTheNameWithoutHalfACharacter) {
    // 19 bytes and a 3-byte character across the 20th: the saved-to line shows
    // the 19 bytes and a blank; the file keeps its whole name.
    const std::string name = "a結果ファイル結.csv";
    // At 0.4 kV the result is header-only, as in the edge cases above, so the run stays short.
    RunFolder run(runParameterText("0000.4", "12.000", "00.000", "00.000", "00.000", "0001.0", "0000000001.", "01",
                                   "01", "01", name));
    const auto outcome = run.run();
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The 19 bytes "a結果ファイル" are followed by a blank in place of the split character.
    EXPECT_NE(outcome.out.find("\n---  計算結果は a結果ファイル  に保存しました ---\n"), std::string::npos) << outcome.out;
    EXPECT_TRUE(std::filesystem::exists(run.folder / name));
}

// Codes "02" and "09" must give the same result, and code "01" a different one, written as Birch's
// formula.
TEST(RunSequence, AnyFormulaCodeButOneIsTucker) {
    std::string results[3];
    const char* codes[3] = {"02", "09", "01"};
    for (int i = 0; i < 3; ++i) {
        RunFolder run(runParameterText("0015.0", "12.000", "00.500", "00.000", "00.000", "0002.0", "0000002000.",
                                       codes[i], "01", "01", "r.csv"));
        ASSERT_EQ(run.run().status, 0);
        results[i] = readFile(run.folder / "r.csv");
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_NE(results[0], results[2]);
    EXPECT_NE(results[2].find(" by Birch formula\r\n"), std::string::npos);
}

// Several spellings and aliases of Shift_JIS and EUC-JP are recognised. Other codesets, including
// ASCII and EUC-KR, fall back to UTF-8.
TEST(Console, ChoosesTheEncodingByCodeset) {
    const struct {
        const char* codeset;
        ConsoleEncoding encoding;
    } cases[] = {
        {"UTF-8", ConsoleEncoding::Utf8},          {"ANSI_X3.4-1968", ConsoleEncoding::Utf8},
        {"SHIFT_JIS", ConsoleEncoding::ShiftJis},  {"Shift_JIS", ConsoleEncoding::ShiftJis},
        {"SJIS", ConsoleEncoding::ShiftJis},       {"CP932", ConsoleEncoding::ShiftJis},
        {"WINDOWS-31J", ConsoleEncoding::ShiftJis}, {"EUC-JP", ConsoleEncoding::EucJp},
        {"eucJP", ConsoleEncoding::EucJp},         {"EUC-KR", ConsoleEncoding::Utf8},
    };
    for (const auto& c : cases) EXPECT_EQ(encodingForCodeset(c.codeset), c.encoding) << c.codeset;
}

TEST(Console, ConvertsLinesToTheLegacyJapaneseSets) {
    const std::string text = " 管電圧φ×‐ [kV]";
    // UTF-8 output is passed through unchanged.
    EXPECT_EQ(toConsoleText(text, ConsoleEncoding::Utf8), text);
    EXPECT_EQ(toConsoleText(text, ConsoleEncoding::ShiftJis),
              " \x8A\xC7\x93\x64\x88\xB3\x83\xD3\x81\x7E\x81\x5D [kV]");
    EXPECT_EQ(toConsoleText(text, ConsoleEncoding::EucJp), " \xB4\xC9\xC5\xC5\xB0\xB5\xA6\xD5\xA1\xDF\xA1\xBE [kV]");
    // A character the set lacks, and a broken sequence, become "?".
    EXPECT_EQ(toConsoleText("a\xF0\x9F\x98\x80" "b\xE7" "c", ConsoleEncoding::ShiftJis), "a?b?c");

    std::istringstream in("");
    std::ostringstream out, err;
    // `Console` converts each line to its encoding. `line()` with no text writes a bare newline.
    Console console(in, out, err, ConsoleEncoding::ShiftJis);
    console.line("  ---  照射条件  ---");
    console.line();
    EXPECT_EQ(out.str(), "  ---  \x8F\xC6\x8E\xCB\x8F\xF0\x8C\x8F  ---\n\n");
    try {
        // The input is empty, so waiting for Enter must throw ConsoleClosed and not return.
        console.waitForEnter();
        FAIL() << "an Enter wait passed at the end of the input";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.status(), ExitStatus::ConsoleClosed);
        EXPECT_NE(std::string(e.what()).find("read error: standard input"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvane
