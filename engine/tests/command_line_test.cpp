// Corvane for scripts: the command line, the processors a run may take, the
// progress line in place, and a batch run against the interactive one.

#include "run/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "record/companion_file.h"
#include "record/engine_error.h"
#include "run/progress_line.h"
#include "run/run_sequence.h"
#include "transport/allowed_cores.h"

namespace corvane {
namespace {

using testing::ScratchFolder;
using testing::readFile;
using testing::runParameterText;
using testing::writeFile;

// Each row gives the arguments and the expected action. Batch, threads, replica and language are
// compared only when the line is not refused. A refusal is checked by a fragment of its reason.
// Later rows show how order counts: "--version --bogus" stays Version, a later "--lang ja"
// overrides "--lang=en", and "--threads 0" after "--help" is never reported.
TEST(CommandLine, ReadsTheOptionsAndTheFirstProblemInOrder) {
    using A = CommandLine::Action;
    using L = ConsoleLanguage;
    // The language field defaults to Japanese, so only the rows that expect English name it; every
    // other row is compared against Japanese.
    const struct {
        std::vector<std::string_view> arguments;
        A action;
        bool batch;
        int threads;
        int replica;
        const char* refusal;  // part of the reason, for refused lines
        L language = L::Japanese;
    } cases[] = {
        {{}, A::Run, false, 0, 0, ""},
        {{"--batch"}, A::Run, true, 0, 0, ""},
        {{"--threads", "3"}, A::Run, false, 3, 0, ""},
        {{"--batch", "--threads=12"}, A::Run, true, 12, 0, ""},
        {{"--threads", "1", "--batch"}, A::Run, true, 1, 0, ""},
        {{"--batch", "--help"}, A::Help, true, 0, 0, ""},
        {{"-h"}, A::Help, false, 0, 0, ""},
        {{"--version", "--bogus"}, A::Version, false, 0, 0, ""},
        {{"--threads"}, A::Refused, false, 0, 0, "--threads needs a number"},
        {{"--threads", "0"}, A::Refused, false, 0, 0, "\"0\" is not a whole number from 1 to 4096"},
        {{"--threads", "4097"}, A::Refused, false, 0, 0, "\"4097\""},
        {{"--threads", "2x"}, A::Refused, false, 0, 0, "\"2x\""},
        {{"--threads="}, A::Refused, false, 0, 0, "\"\" is not"},
        {{"--threads", "-2"}, A::Refused, false, 0, 0, "\"-2\""},
        {{"--replica", "3"}, A::Run, false, 0, 3, ""},
        {{"--batch", "--replica=16383", "--threads", "2"}, A::Run, true, 2, 16383, ""},
        {{"--replica=0"}, A::Run, false, 0, 0, ""},
        {{"--replica"}, A::Refused, false, 0, 0, "--replica needs a replica number"},
        {{"--replica", "16384"}, A::Refused, false, 0, 0, "\"16384\" is not a whole number from 0 to 16383"},
        {{"--replica", "-1"}, A::Refused, false, 0, 0, "--replica \"-1\""},
        {{"--replica=1.5"}, A::Refused, false, 0, 0, "\"1.5\" is not"},
        {{"--replica="}, A::Refused, false, 0, 0, "\"\" is not"},
        {{"batch"}, A::Refused, false, 0, 0, "unknown argument \"batch\""},
        {{"--bat\x1b[2J"}, A::Refused, false, 0, 0, "unknown argument \"--bat\\x1B[2J\""},        {{"--lang", "en"}, A::Run, false, 0, 0, "", L::English},
        {{"--lang=en", "--batch"}, A::Run, true, 0, 0, "", L::English},
        {{"--lang=en", "--lang", "ja"}, A::Run, false, 0, 0, ""},
        {{"--lang", "de"}, A::Refused, false, 0, 0, "--lang \"de\" is not one of ja, en"},
        {{"--lang=EN"}, A::Refused, false, 0, 0, "--lang \"EN\" is not one of ja, en"},
        {{"--lang"}, A::Refused, false, 0, 0, "--lang needs a language"},
        {{"--batch=yes"}, A::Refused, false, 0, 0, "--batch takes no value"},
        // The first problem decides, before or after --help.
        {{"--bogus", "--help"}, A::Refused, false, 0, 0, "unknown argument \"--bogus\""},
        {{"--threads", "0", "-h"}, A::Refused, false, 0, 0, "--threads \"0\" is not"},
        {{"--lang", "en", "--help", "--threads", "0"}, A::Help, false, 0, 0, "", L::English},
        {{"--replica", "2", "--bogus", "--threads"}, A::Refused, false, 0, 0, "unknown argument \"--bogus\""},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments);
        // The label is the first argument only, so rows that share a first argument get the same
        // label; for refused rows, the refusal printed after it tells them apart.
        const std::string label = c.arguments.empty() ? "(none)" : std::string(c.arguments.front());
        EXPECT_EQ(line.action, c.action) << label;
        // A refused line is checked only for its reason, so the batch, thread and replica values
        // written in those rows are never compared.
        if (c.action == A::Refused) {
            EXPECT_NE(line.refusal.find(c.refusal), std::string::npos) << label << ": " << line.refusal;
        } else {
            EXPECT_EQ(line.batch, c.batch) << label;
            EXPECT_EQ(line.threads, c.threads) << label;
            EXPECT_EQ(line.replica, c.replica) << label;
            EXPECT_EQ(line.language, c.language) << label;
        }
    }
}


// quotaFromCpuMax divides the quota by the period of a cgroup v2 cpu.max line: "200000 100000"
// gives 2.0 and "50000 100000" gives 0.5. A "max" quota, text that does not parse, an empty file
// and a zero period each give no quota.
TEST(AllowedCores, ReadsTheQuotaFiles) {
    const struct {
        std::string_view cpuMax;
        std::optional<double> quota;
    } v2[] = {{"max 100000\n", std::nullopt}, {"200000 100000\n", 2.0}, {"150000 100000", 1.5},
              {"50000 100000\n", 0.5},         {"garbage", std::nullopt},  {"", std::nullopt},
              {"100000 0\n", std::nullopt}};
    for (const auto& c : v2) EXPECT_EQ(quotaFromCpuMax(c.cpuMax), c.quota) << c.cpuMax;
    // The v1 pair reads cpu.cfs_quota_us over cpu.cfs_period_us: 400000 over 100000 gives 4.0,
    // while a quota of -1 or one that does not parse gives none.
    EXPECT_EQ(quotaFromCfs("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(quotaFromCfs("400000\n", "100000\n"), 4.0);
    EXPECT_EQ(quotaFromCfs("x", "100000"), std::nullopt);

    // The rows show three rules. The quota is rounded up, so 1.5 of 8 gives 2. The smaller of
    // quota and affinity is kept, so 16.0 against 2 gives 2 and 48.0 against 64 gives 48. There is
    // at least one core, even for a quota of 0.5 or an affinity of 0.
    const struct {
        int affinity;
        std::optional<double> quota;
        int cores;
    } cores[] = {{8, std::nullopt, 8}, {8, 2.0, 2}, {8, 1.5, 2}, {8, 0.5, 1}, {2, 16.0, 2}, {0, std::nullopt, 1},
                 {64, 48.0, 48}};
    for (const auto& c : cores) EXPECT_EQ(allowedCores(c.affinity, c.quota), c.cores) << c.affinity;
}

// With no cpu.max in step_0, the limits on the way up are "max" at job_7, 3.0 at slurm and "max"
// at the root, so 3.0 wins. Once step_0 holds 1.2, the tighter 1.2 wins. A process in the root
// group, whose only limit is "max", gets no quota.
TEST(AllowedCores, TakesTheTightestQuotaUpTheGroupTree) {
    ScratchFolder root;
    // cgroup v2: a job's group under a limited slice; the tighter limit counts.
    std::filesystem::create_directories(root / "slurm/job_7/step_0");
    writeFile(root / "cpu.max", "max 100000\n");
    writeFile(root / "slurm/cpu.max", "300000 100000\n");
    writeFile(root / "slurm/job_7/cpu.max", "max 100000\n");
    EXPECT_EQ(cgroupCpuQuota(root.path(), "0::/slurm/job_7/step_0\n"), 3.0);
    writeFile(root / "slurm/job_7/step_0/cpu.max", "120000 100000\n");
    EXPECT_EQ(cgroupCpuQuota(root.path(), "0::/slurm/job_7/step_0\n"), 1.2);
    EXPECT_EQ(cgroupCpuQuota(root.path(), "0::/\n"), std::nullopt);

    // cgroup v1: the "cpu" controller mounted jointly with "cpuacct".
    ScratchFolder v1;
    // The v1 lookup takes the line whose controller list holds "cpu" and finds the quota files
    // under the directory named by that list. When only a memory line is given, there is no quota.
    std::filesystem::create_directories(v1 / "cpu,cpuacct/docker/abc");
    writeFile(v1 / "cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "200000\n");
    writeFile(v1 / "cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(cgroupCpuQuota(v1.path(), "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n"), 2.0);
    EXPECT_EQ(cgroupCpuQuota(v1.path(), "5:memory:/docker/abc\n"), std::nullopt);

    // The real lookup on the machine running the tests yields at least one core, whatever limits
    // apply there.
    EXPECT_GE(allowedCoresOfThisProcess(), 1);
}

// The histories vector is indexed by bin, with entry 0 outside the bins, for 1000 histories in
// all. Each bin line redraws with the share done by earlier bins and a time left from the rate so
// far. At bin 3, 100 histories in 10 s is 10 a second, so the 900 left take 90 s. At bin 4, 400 in
// 40 s leaves 600 for 60 s. With none done, the time left is unknown.
TEST(InPlaceProgress, RedrawsOneLineWithTheShareDoneAndTheTimeLeft) {
    std::ostringstream terminal;
    double now = 100;
    // Bins 1..4 of 0, 100, 300 and 600 histories.
    InPlaceProgress progress(terminal, ConsoleEncoding::Utf8, {0, 0, 100, 300, 600}, [&now] { return now; });
    progress.binLines() << " --- 1 / 4\n" << std::flush;
    progress.binLines() << " --- 2 / 4\n" << std::flush;
    now = 110;
    progress.binLines() << " --- 3 / 4\n";  // 100 of 1000 begun after 10 s
    now = 140;
    progress.binLines() << " --- 4 / 4\n";  // 400 after 40 s
    progress.finish();
    // The blank after the 10 % line covers the last character of the line before it, since
    // "0:01:30" is one character shorter than "--:--:--". The 40 % line is as long as the one it
    // overwrites and needs no blank. finish draws 100 % and ends the line.
    const std::string tail = "  (progress, time left)";
    EXPECT_EQ(terminal.str(),
              "\r  進捗   0.0 %  残り時間 --:--:--" + tail +
              "\r  進捗   0.0 %  残り時間 --:--:--" + tail +
              "\r  進捗  10.0 %  残り時間 0:01:30" + tail + " " +  // blank over the longer line before
              "\r  進捗  40.0 %  残り時間 0:01:00" + tail +
              "\r  進捗 100.0 %  残り時間 0:00:00" + tail + "\n");
    // Text written to binLines() only drives the progress and never reaches the terminal.
    EXPECT_EQ(terminal.str().find(" --- "), std::string::npos);
}

// 30 kV through a 4 cm field at 3000 photons per cm2: about 38 000 histories,
// enough for every thread to run pieces that are joined.
std::string smallRunParameters() {
    return runParameterText("30.0", "12.0", "1.0", "0.5", "0.0", "4.0", "3000", "1", "1", "1", "small.csv");
}

// What one run left behind: its exit status, the dialogue and progress text, the error reports,
// and the result file as read back.
struct InProcessRun {
    int status;
    std::string out;
    std::string err;
    std::string result;
};

// Each call runs in a fresh scratch folder holding the same run files. The input answers the Enter
// waits: "\n\n" for the two waits of an interactive run, and empty for a batch run.
InProcessRun runInProcess(const std::string& input, bool batch, int threads, std::ostream* terminal = nullptr) {
    ScratchFolder folder;
    testing::writeRunFiles(folder.path(), smallRunParameters());
    std::istringstream in(input);
    std::ostringstream out, err;
    RunOptions options;
    options.folder = folder.path();
    // The clock is pinned so that the times printed in the dialogue match between runs, which lets
    // whole outputs be compared.
    options.clock = [] { return ClockTime{12, 0, 0}; };
    options.batch = batch;
    options.threads = threads;
    options.progressTerminal = terminal;
    const int status = runEngine(in, out, err, options);
    return {status, out.str(), err.str(), readFile(folder / "small.csv")};
}

// The one-thread interactive run is the reference. Every batch run, on 1, 2, 3 or 5 threads, must
// print the same dialogue and write the same result file byte for byte.
TEST(BatchRun, SameDialogueAndResultAsTheInteractiveRunOnAnyThreads) {
    const InProcessRun interactive = runInProcess("\n\n", false, 1);
    ASSERT_EQ(interactive.status, 0) << interactive.err;
    // A result of over 1000 bytes shows a real file was written, so the comparisons below cannot
    // pass on two empty files.
    ASSERT_GT(interactive.result.size(), 1000u);
    for (const int threads : {1, 2, 3, 5}) {
        const InProcessRun batch = runInProcess("", true, threads);
        EXPECT_EQ(batch.status, 0) << threads << ": " << batch.err;
        EXPECT_EQ(batch.out, interactive.out) << threads;
        EXPECT_EQ(batch.result, interactive.result) << threads;
    }
    // Without --batch, closed input still ends the run at the first wait.
    EXPECT_EQ(runInProcess("", false, 2).status, 7);
}

// When a terminal is given, the bin lines disappear from the dialogue stream but the dialogue
// itself stays. The terminal holds one line redrawn from its first carriage return to 100 % and a
// final newline, and the result still matches a one-thread interactive run.
TEST(BatchRun, ProgressInPlaceReplacesTheBinLines) {
    std::ostringstream terminal;
    const InProcessRun batch = runInProcess("", true, 2, &terminal);
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(batch.out.find(" --- 1 / 60"), std::string::npos);
    EXPECT_NE(batch.out.find("計算終了時刻"), std::string::npos);
    const std::string shown = terminal.str();
    EXPECT_EQ(shown.front(), '\r');
    EXPECT_NE(shown.find("\r  進捗 100.0 %"), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\n');
    EXPECT_EQ(batch.result, runInProcess("\n\n", false, 1).result);
}

using testing::ProgramRun;

// Runs the built program in the folder, with the arguments as one string and the input as its
// standard input.
ProgramRun runCorvane(const std::filesystem::path& folder, const std::string& arguments, const std::string& input) {
    return testing::runCorvaneProgram(folder, &input, arguments);
}

TEST(CorvaneProgram, BatchAndThreadsWriteTheInteractiveResult) {
    ScratchFolder folder;
    testing::writeRunFiles(folder.path(), smallRunParameters());
    const ProgramRun interactive = runCorvane(folder.path(), "", "\n\n");
    ASSERT_EQ(interactive.status, 0) << interactive.err;
    const std::string result = readFile(folder / "small.csv");
    // The first result is removed so that the file read after the batch run is one that run wrote
    // itself.
    std::filesystem::remove(folder / "small.csv");

    const ProgramRun batch = runCorvane(folder.path(), "--batch --threads 3", "");
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(readFile(folder / "small.csv"), result);
    // Standard error is no terminal here: the usual bin lines, the same dialogue.
    EXPECT_NE(batch.out.find(" --- 60 / 60\n"), std::string::npos);
    // An empty standard error shows the batch run reported no failure and drew no progress line
    // there.
    EXPECT_EQ(batch.err, "");
}

// Replica 0, whether named or left out, must write the same result. Replica 3 on two threads
// writes another result from the same history counts, and the companion records which replica ran.
// Since 16383 is the largest replica, 16384 is refused with the usage status.
TEST(CorvaneProgram, ReplicaZeroIsTheUsualRunAndAnotherReplicaAnotherStretch) {
    ScratchFolder folder;
    testing::writeRunFiles(folder.path(), smallRunParameters());
    ASSERT_EQ(runCorvane(folder.path(), "--batch", "").status, 0);
    const std::string usual = readFile(folder / "small.csv");
    EXPECT_EQ(readCompanionFile(folder / "small.json").provenance->replica, 0);

    const ProgramRun zero = runCorvane(folder.path(), "--batch --replica 0", "");
    ASSERT_EQ(zero.status, 0) << zero.err;
    EXPECT_EQ(readFile(folder / "small.csv"), usual) << "replica 0 is the stream from its start, to the bit";
    const CompanionFile zeroCompanion = readCompanionFile(folder / "small.json");

    const ProgramRun third = runCorvane(folder.path(), "--batch --replica=3 --threads 2", "");
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_NE(readFile(folder / "small.csv"), usual);
    const CompanionFile thirdCompanion = readCompanionFile(folder / "small.json");
    EXPECT_EQ(thirdCompanion.provenance->replica, 3);
    // Equal history counts show the bins were planned the same way; only the stretch of the random
    // stream moved, by 3 x kReplicaStride draws.
    EXPECT_EQ(thirdCompanion.histories, zeroCompanion.histories) << "the same conditions, another stretch of the stream";

    const ProgramRun bad = runCorvane(folder.path(), "--batch --replica 16384", "");
    EXPECT_EQ(bad.status, kUsageStatus);
    EXPECT_NE(bad.err.find("--replica \"16384\" is not a whole number from 0 to 16383"), std::string::npos) << bad.err;
}

// Every status the engine ends with, from its list of them: a status added
// there and not here stops the build.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr bool isEngineStatus(ExitStatus status) {
    switch (status) {
        case ExitStatus::Success:
        case ExitStatus::OpenFailed:
        case ExitStatus::ReadFailed:
        case ExitStatus::InvalidConditions:
        case ExitStatus::InvalidData:
        case ExitStatus::WriteFailed:
        case ExitStatus::ConsoleClosed:
        case ExitStatus::ConsoleWriteFailed:
            return true;
    }
    // Values outside the listed enumerators fall through to false, so the scan below keeps only
    // the engine's own statuses.
    return false;
}
#pragma GCC diagnostic pop

TEST(CommandLine, HelpListsEveryExitStatus) {
    const std::string help = helpText();
    const std::size_t list = help.find("Exit statuses: ");
    ASSERT_NE(list, std::string::npos) << help;
    // Each status is a number that opens an entry of the list ("N meaning").
    std::vector<int> listed;
    // 15 is the length of "Exit statuses: ", so the entries start right after it, and they are
    // split at commas.
    std::istringstream entries(help.substr(list + 15));
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        // An entry may start with blanks or a line break where the help text wraps, so the number
        // starts at the first other character.
        const std::size_t first = entry.find_first_not_of(" \n");
        ASSERT_NE(first, std::string::npos) << help;
        listed.push_back(std::stoi(entry.substr(first)));
        // Text beyond the digits shows that the entry gives a meaning and not just a number.
        EXPECT_NE(entry.find_first_not_of("0123456789", first), std::string::npos) << "no meaning: " << entry;
    }
    std::vector<int> expected = {1, kUsageStatus};  // an internal failure, and the command line
    // 0 to 255 spans every exit status a process can report.
    for (int status = 0; status < 256; ++status) {
        if (isEngineStatus(static_cast<ExitStatus>(status))) expected.push_back(status);
    }
    // The list is compared in order, so the help must give the statuses in ascending order with no
    // repeats.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected) << help;
}

TEST(CommandLine, HelpListsEveryOptionDeclared) {
    const std::string help = helpText();
    for (const OptionDeclaration& option : corvaneOptions()) {
        // A visible option must appear as its tag after two blanks, together with its local help.
        // A hidden option must never appear in that form.
        EXPECT_EQ(help.find("  " + option.tag()) != std::string::npos, !option.hidden) << option.name << "\n" << help;
        if (!option.hidden) {
            EXPECT_NE(help.find(option.localHelp), std::string::npos) << option.name;
        }
    }
    EXPECT_NE(help.find("Usage: Corvane [--batch] [--threads N] [--replica R] [--forced] [--lang ja|en]\n"), std::string::npos)
        << help;
}

// Help and version end with status 0, and the version output starts with "Corvane ". A refused
// option ends with the usage status and prints nothing on standard output; the folder left empty
// shows no file was written.
TEST(CorvaneProgram, HelpVersionAndRefusedOptions) {
    ScratchFolder folder;
    const ProgramRun help = runCorvane(folder.path(), "--help", "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: Corvane [--batch] [--threads N]"), std::string::npos) << help.out;
    const ProgramRun version = runCorvane(folder.path(), "--version", "");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("Corvane ", 0), 0u) << version.out;

    const ProgramRun refused = runCorvane(folder.path(), "--threads 0", "");
    EXPECT_EQ(refused.status, kUsageStatus);
    EXPECT_NE(refused.err.find("--threads \"0\" is not a whole number"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    // Nothing was run: no banner, no file.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace corvane
