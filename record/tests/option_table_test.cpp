// The option table a program's command line is read with and its lists are
// written from.

#include "record/option_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane {
namespace {

const std::vector<OptionDeclaration>& table() {
    static const std::vector<OptionDeclaration> options = {
        OptionDeclaration::valueOption("--threads", "N", "threads"),
        OptionDeclaration::wordOption("--lang", {"ja", "en"}, "language"),
        OptionDeclaration::valueOption("--data", "DIR", "data").withCompletion(ValueCompletion::Folders),
        OptionDeclaration::switchOption("--batch", "no waits"),
        OptionDeclaration::switchOption("--help", "help").withAlias("-h"),
        OptionDeclaration::switchOption("--secret", "never listed").asHidden(),
    };
    return options;
}

// The arguments read, one word each: "name=value" for an option, "?x" for
// an unknown argument, "=x" for an operand, "name!" for a missing value,
// "name~" for a switch given one.
std::string readAs(const std::vector<std::string>& arguments) {
    std::string shown;
    for (const GivenArgument& a : readArguments(table(), arguments, {"--help"})) {
        using K = GivenArgument::Kind;
        shown += shown.empty() ? "" : " ";
        switch (a.kind) {
            case K::Option: shown += a.option->name + (a.option->takesValue() ? "=" + a.text : ""); break;
            case K::Operand: shown += "=" + a.text; break;
            case K::Unknown: shown += "?" + a.text; break;
            case K::ValueMissing: shown += a.option->name + "!"; break;
            case K::ValueUnwanted: shown += a.option->name + "~"; break;
        }
    }
    return shown;
}

TEST(OptionTable, ReadsEveryArgumentInOrder) {
    const struct {
        std::vector<std::string> arguments;
        const char* read;
    } cases[] = {
        {{}, ""},
        {{"--threads", "3", "--batch"}, "--threads=3 --batch"},
        {{"--threads=3", "--lang=en"}, "--threads=3 --lang=en"},
        // The value as given, whatever it looks like; "--name=" gives it empty.
        {{"--threads", "--batch"}, "--threads=--batch"},
        {{"--threads=", "5"}, "--threads= =5"},
        {{"--threads", ""}, "--threads="},
        {{"--lang", "x=y"}, "--lang=x=y"},
        // Operands and unknown arguments keep their places among the options.
        {{"a.csv", "--batch", "-", "out"}, "=a.csv --batch =- =out"},
        {{"--bogus", "--threads", "2", "-x", "--lang=de=1"}, "?--bogus --threads=2 ?-x --lang=de=1"},
        {{"--bat\x1b[2J", "batch"}, "?--bat\x1b[2J =batch"},
        {{"--threads=2", "--threads", "3"}, "--threads=2 --threads=3"},
        // The value missing at the end, a switch given a value.
        {{"--batch", "--threads"}, "--batch --threads!"},
        {{"--lang=en", "--batch=yes"}, "--lang=en --batch~"},
        // Reading stops at --help; what came before it is kept.
        {{"--batch", "--help", "--bogus", "--threads"}, "--batch --help"},
        {{"--bogus", "-h"}, "?--bogus --help"},
        // Hidden options are read like the others.
        {{"--secret"}, "--secret"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readAs(c.arguments), c.read) << (c.arguments.empty() ? "(none)" : c.arguments.front());
    }
}

TEST(OptionTable, NamesAValueNotAmongTheWords) {
    EXPECT_EQ(wordProblem(table()[1], "en"), "");
    EXPECT_EQ(wordProblem(table()[1], "d\x1b"), "--lang \"d\\x1B\" is not one of ja, en");
}

TEST(OptionTable, ListsEveryOptionButTheHiddenOnes) {
    std::vector<OptionDeclaration> options = table();
    options[0].localHelp = "スレッド数";
    options[0].help = "compute on N threads; the result is the same to the bit whatever the number of threads, "
                      "which the engine's streams guarantee.\nA second line.";
    options.push_back(OptionDeclaration::wordOption("--executor", {"local", "parallel", "slurm"}, "how they run"));
    const std::string help = helpOptionList(options);
    EXPECT_EQ(help.substr(0, help.find("  --lang")),
              "  --threads N   スレッド数\n"
              "                compute on N threads; the result is the same to the bit whatever\n"
              "                the number of threads, which the engine's streams guarantee.\n"
              "                A second line.\n");
    // A tag too long to stand beside the text stands above it.
    EXPECT_NE(help.find("\n  --executor local|parallel|slurm\n                how they run\n"), std::string::npos)
        << help;
    EXPECT_NE(help.find("\n  -h, --help    help\n"), std::string::npos) << help;
    const std::string man = manOptionList(options);
    EXPECT_EQ(man.find("スレッド数"), std::string::npos) << man;
    // In the man page every tag has its text beside it, as txt2man takes a tag.
    EXPECT_NE(man.find("\n  --executor local|parallel|slurm  how they run\n"), std::string::npos) << man;
    for (const std::string& list : {help, man}) {
        for (const auto& option : options) {
            EXPECT_EQ(list.find(option.name) != std::string::npos, !option.hidden) << option.name << "\n" << list;
        }
        for (std::size_t line = 0, end; line < list.size(); line = end + 1) {
            end = list.find('\n', line);
            if (list.compare(line, 16, std::string(16, ' ')) == 0) {
                EXPECT_LE(end - line, 80u) << list.substr(line, end - line);
            }
        }
    }
}

// What the completion offers for the words typed, from bash itself.
std::string completed(const std::string& script, const std::vector<std::string>& words) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "option_table_test.bash";
    std::ofstream(file) << script;
    std::string command = "cd / && bash --norc --noprofile -c 'source \"$1\"; shift; COMP_WORDS=(\"$@\"); "
                          "COMP_CWORD=$(($# - 1)); _probe; printf \"%s\\n\" \"${COMPREPLY[@]}\"' complete " +
                          file.string();
    for (const std::string& w : words) command += " '" + w + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    return out;
}

TEST(OptionTable, CompletionOffersOptionsWordsAndFolders) {
    const std::string script = bashCompletion(table(), "probe", "_probe", false);
    EXPECT_NE(script.find("complete -F _probe probe\n"), std::string::npos);
    const struct {
        std::vector<std::string> words;
        const char* offered;
    } cases[] = {
        {{"probe", "--th"}, "--threads\n"},
        {{"probe", "-"}, "--threads\n--lang\n--data\n--batch\n--help\n-h\n"},
        {{"probe", "--lang", "e"}, "en\n"},
        {{"probe", "--lang=j"}, "--lang=ja\n"},
        {{"probe", "--lang", "=", "e"}, "en\n"},
        {{"probe", "--threads", ""}, "\n"},
        {{"probe", "--data", "ro"}, "root\n"},
        {{"probe", "--data=ro"}, "--data=root\n"},
        {{"probe", "--batch", "ro"}, "\n"},
        {{"probe", "--sec"}, "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(completed(script, c.words), c.offered) << c.words.back();
}

}  // namespace
}  // namespace corvane
