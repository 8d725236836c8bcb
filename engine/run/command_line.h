#pragma once
// Corvane's command line: with no arguments the interactive run; options for
// scripts and batch schedulers.

#include <string>
#include <string_view>
#include <vector>

#include "record/option_table.h"
#include "run/console.h"

namespace corvane {

// Exit status of a command line Corvane does not understand (EX_USAGE).
constexpr int kUsageStatus = 64;

struct CommandLine {
    // WriteManOptions, WriteCompletion: the build's generators of the man
    // page's option list and of the bash completion.
    enum class Action { Run, Help, Version, Refused, WriteManOptions, WriteCompletion };
    Action action = Action::Run;
    bool batch = false;  // --batch: no Enter waits
    int threads = 0;     // --threads N; 0: the processors this process may run on
    int replica = 0;     // --replica R: the run starts R x 2^50 draws along the stream
    bool forced = false; // --forced: forced detection beside the analog tallies
    ConsoleLanguage language = ConsoleLanguage::Japanese;  // --lang ja|en
    std::string refusal; // why the command line was refused
};

// Corvane's options, the one declaration of each: --batch, --threads N (N
// from 1 to 4096), --replica R (R from 0 to 16383), --lang ja|en, --version,
// --help (-h), and the two hidden options of the build.
const std::vector<OptionDeclaration>& corvaneOptions();

// Reads the arguments after the program name ("--name value" or
// "--name=value"); the first problem, in the order given, refuses the line.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// The text of --help and of --version.
std::string helpText();
std::string versionText();

// Corvane's whole program: reads the command line, then runs the engine on the
// files of the working directory. Returns the exit status.
int corvaneMain(int argc, char** argv);

}  // namespace corvane
