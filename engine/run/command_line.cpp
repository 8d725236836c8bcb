/*
 * Turns the program's arguments into a CommandLine and then does one of three things: prints a
 * generated text (help, version, man option list or bash completion), reports a refusal with
 * kUsageStatus, or hands the options to runEngine. corvaneOptions is the one option table that
 * parsing, help, the man list and the completion all read, so a new option must be declared there.
 * parseCommandLine goes through the arguments in the order given. It stops at the first problem or
 * at the first option that only prints a text. corvaneMain reads the console encoding before
 * parsing, so a refusal's Japanese prefix is already converted.
 */
#include "run/command_line.h"

#include <unistd.h>

#include <charconv>
#include <iostream>
#include <utility>

#include "record/message_text.h"
#include "record/companion_file.h"
#include "run/console.h"
#include "run/process_signals.h"
#include "run/progress_line.h"
#include "run/run_sequence.h"

#ifndef CORVANE_VERSION
// Printed by --version when the build does not define CORVANE_VERSION.
#define CORVANE_VERSION "unknown"
#endif

namespace corvane {
namespace {

// Upper bound checked for --threads. The "1 to 4096" in the option's help string is written by
// hand and must change with it.
constexpr int kMaxThreads = 4096;

// Only action and refusal are set; corvaneMain reads nothing else from a refused line.
CommandLine refused(const std::string& why) {
    CommandLine line;
    line.action = CommandLine::Action::Refused;
    line.refusal = why;
    return line;
}

}  // namespace

const std::vector<OptionDeclaration>& corvaneOptions() {
    using O = OptionDeclaration;
    // Built once on first use and returned by reference, so every caller reads the same
    // declarations in the same order. The ranges written in the help strings must match
    // kMaxThreads and kLargestReplica.
    static const std::vector<OptionDeclaration> options = {
        O::switchOption("--batch",
                        "No Enter waits; standard input is not read. Otherwise the same run, files, messages and "
                        "exit statuses. When standard error is a terminal, progress is one line updated in place "
                        "(histories done and time left).")
            .withLocalHelp("Enter キーを待たずに計算します (スクリプト用)。"),
        O::valueOption("--threads", "N",
                       "Compute on N threads (1 to 4096); the result file is the same to the bit for any N. "
                       "Without it, the processors this process may run on (CPU affinity, cgroup quota), at most "
                       "64.")
            .withLocalHelp("N 個のスレッドで計算します (結果は同一)。")
            .withMissing("a number of threads"),
        O::valueOption("--replica", "R",
                       "Run the stretch of the random stream that starts R x 2^50 draws after the usual start (R "
                       "from 0 to 16383; 0, the default, is the usual run to the bit). Replicas of the same "
                       "conditions are independent runs; the companion file states the replica, and corvane-sweep "
                       "--replicas merges them.")
            .withLocalHelp("乱数列を R x 2^50 個先から使います (0 から 16383)。")
            .withMissing("a replica number"),
        O::switchOption("--forced",
                        "Score forced detection at every collision beside the analog tallies: the scattered "
                        "fluence spectrum and dosimetric sums of every sphere and of the entrance disc as expected "
                        "contributions, in the companion file's forced rows. The result file, and every analog "
                        "tally, are the same to the bit; the run takes longer per history.")
            .withLocalHelp("強制検出 (forced detection) も計算します (結果ファイルは同一)。"),
        O::wordOption("--lang", {"ja", "en"},
                      "The language of the console dialogue: ja Japanese (the default) or en English.")
            .withLocalHelp("対話の言語: ja 日本語 (既定) または en 英語。")
            .withMissing("a language, ja or en"),
        O::switchOption("--version", "Print the version.").withLocalHelp("版を表示します。"),
        O::switchOption("--help", "Print this help.").withAlias("-h").withLocalHelp("この説明を表示します。"),
        O::switchOption("--generate-man-options", "The man page's option list, for the build.").asHidden(),
        O::switchOption("--generate-bash-completion", "The bash completion, for the build.").asHidden(),
    };
    return options;
}

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
    using A = CommandLine::Action;
    using K = GivenArgument::Kind;
    // Options that end parsing at once with their own action. Their names are also handed to
    // readArguments as the stopping list.
    static const std::vector<std::pair<std::string, A>> answers = {
        {"--help", A::Help},
        {"--version", A::Version},
        {"--generate-man-options", A::WriteManOptions},
        {"--generate-bash-completion", A::WriteCompletion}};
    std::vector<std::string> stopping;
    for (const auto& [name, action] : answers) stopping.push_back(name);
    CommandLine line;
    const std::vector<std::string> given(arguments.begin(), arguments.end());
    for (const GivenArgument& a : readArguments(corvaneOptions(), given, stopping)) {
        // The user's text goes through safeText before it is quoted in the refusal.
        if (a.kind == K::Operand || a.kind == K::Unknown) return refused("unknown argument \"" + safeText(a.text) + "\"");
        if (a.kind == K::ValueMissing) return refused(a.option->name + " needs " + a.option->missing);
        if (a.kind == K::ValueUnwanted) return refused(a.option->name + " takes no value");
        const std::string& name = a.option->name;
        // The first of these options returns at once. So "--batch --help" gives Help, but
        // "--threads 0 --help" is refused first, because --threads comes earlier.
        for (const auto& [answer, action] : answers) {
            if (name == answer) {
                line.action = action;
                return line;
            }
        }
        // A repeated option overwrites the earlier one: "--lang en --lang ja" ends in Japanese.
        if (name == "--batch") {
            line.batch = true;
        } else if (name == "--forced") {
            line.forced = true;
        } else if (name == "--lang") {
            // wordProblem compares the value with the declared words ja and en. Only after it
            // passes can anything other than "en" mean Japanese.
            if (const std::string problem = wordProblem(*a.option, a.text); !problem.empty()) return refused(problem);
            line.language = a.text == "en" ? ConsoleLanguage::English : ConsoleLanguage::Japanese;
        } else {
            // Only --threads and --replica reach this branch; every other declared option is
            // handled above.
            const bool replica = name == "--replica";
            const int lowest = replica ? 0 : 1;
            const int highest = replica ? kLargestReplica : kMaxThreads;
            const std::string_view value = a.text;
            int number = 0;
            // from_chars takes no leading '+' or space. A value too large for int gives
            // result_out_of_range. A "-" sign is read, but the range check then refuses negatives.
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
            // The end test refuses trailing text: "8x" reads 8 and stops at 'x'. Example:
            // "--threads 0" reads 0, which is below lowest 1, so it is refused with "from 1 to
            // 4096".
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() || number < lowest ||
                number > highest) {
                return refused(name + " \"" + safeText(value) + "\" is not a whole number from " +
                               std::to_string(lowest) + " to " + std::to_string(highest));
            }
            (replica ? line.replica : line.threads) = number;
        }
    }
    // With no arguments the action stays Run and threads stays 0, which the header describes as
    // the processors this process may run on.
    return line;
}

namespace {

// The usage line's options, in the order declared.
std::string usageOptions() {
    // Leaves out hidden options and --help and --version, which are not part of a run's usage.
    std::string usage;
    for (const OptionDeclaration& option : corvaneOptions()) {
        if (option.hidden || option.name == "--help" || option.name == "--version") continue;
        usage += " [" + option.tag() + "]";
    }
    return usage;
}

}  // namespace

// Built in UTF-8; corvaneMain converts it with toConsoleText before printing.
std::string helpText() {
    return "使い方: Corvane" + usageOptions() + "\n"
           "Usage: Corvane" + usageOptions() + "\n"
           "\n"
           "作業フォルダの \"B2F.dat\" の照射条件でモンテカルロ計算を行い、結果ファイルを書きます。\n"
           "Runs the Monte Carlo simulation of the conditions in \"B2F.dat\" of the working\n"
           "folder and writes the result file named on its last line.\n"
           "\n" +
           helpOptionList(corvaneOptions()) +
           "\n"
           "Exit statuses: 0 done, 1 internal failure, 2 input file missing, 3 unreadable line,\n"
           "4 invalid conditions, 5 invalid data table, 6 result not written, 7 input ended,\n"
           "8 result written but console output lost, 64 command line not understood.\n";
}

std::string versionText() { return std::string("Corvane ") + CORVANE_VERSION + "\n"; }

int corvaneMain(int argc, char** argv) {
    // Done before anything else, so a run started later is already covered.
    ignoreSignalsThatWouldLoseARun();
    const ConsoleEncoding encoding = consoleEncodingFromLocale();
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    const CommandLine line = parseCommandLine(arguments);
    switch (line.action) {
        case CommandLine::Action::Help:
            std::cout << toConsoleText(helpText(), encoding) << std::flush;
            return 0;
        case CommandLine::Action::Version:
            std::cout << versionText() << std::flush;
            return 0;
        case CommandLine::Action::WriteManOptions:
            std::cout << manOptionList(corvaneOptions()) << std::flush;
            return 0;
        case CommandLine::Action::WriteCompletion:
            std::cout << bashCompletion(corvaneOptions(), "Corvane", "_corvane", false) << std::flush;
            return 0;
        case CommandLine::Action::Refused:
            // Only the Japanese prefix is converted. The refusal text and the English words are
            // written as they are.
            std::cerr << toConsoleText("コマンドラインの誤り: ", encoding) << "command line: " << line.refusal
                      << "; see Corvane --help\n"
                      << std::flush;
            return kUsageStatus;
        case CommandLine::Action::Run:
            break;
    }
    RunOptions options;
    options.encoding = encoding;
    options.batch = line.batch;
    options.threads = line.threads;
    options.replica = line.replica;
    options.forced = line.forced;
    options.language = line.language;
    // A progress terminal is set only in batch mode and only when standard error is a terminal
    // (isatty returns 1).
    if (line.batch && ::isatty(STDERR_FILENO) == 1) options.progressTerminal = &std::cerr;
    return runEngine(std::cin, std::cout, std::cerr, options);
}

}  // namespace corvane
