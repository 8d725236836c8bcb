#pragma once
// The options of a program's command line, declared once in a table: the
// command line is read from it (with CLI11), and the option list of --help,
// the OPTIONS section of the man page and the bash completion are written
// from it, so that none of them can drift from what the program takes.
// "--name value" and "--name=value" are the same everywhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What the bash completion offers for an option's value.
enum class ValueCompletion { Nothing, Words, Files, Folders };

struct OptionDeclaration {
    std::string name;                // "--threads"
    std::string alias;               // "-h", or empty
    std::string value;               // the value's name ("N"); empty for a switch unless words are given
    std::vector<std::string> words;  // the only values the option takes, when it takes a list
    ValueCompletion completion = ValueCompletion::Nothing;
    std::string missing = "a value";  // "--name needs <missing>" when the value is not there
    std::string localHelp;            // a line in Japanese before the English text, or empty
    std::string help;                 // the English text; "\n" starts a new line
    bool hidden = false;              // read but never listed (the build's generators)

    // A switch, an option with a value, an option with one of a list of words.
    static OptionDeclaration switchOption(std::string name, std::string help);
    static OptionDeclaration valueOption(std::string name, std::string value, std::string help);
    static OptionDeclaration wordOption(std::string name, std::vector<std::string> words, std::string help);
    OptionDeclaration withAlias(std::string shortName) const;
    OptionDeclaration withLocalHelp(std::string line) const;
    OptionDeclaration withCompletion(ValueCompletion kind) const;
    OptionDeclaration withMissing(std::string what) const;
    OptionDeclaration asHidden() const;

    bool takesValue() const { return !value.empty() || !words.empty(); }
    // The option as the lists show it: "-h, --help", "--threads N",
    // "--executor local|parallel|slurm".
    std::string tag() const;
};

// One argument of a command line, or one option with its value, in the order
// given.
struct GivenArgument {
    enum class Kind {
        Option,         // a declared option; `text` is its value ("" for a switch)
        Operand,        // an argument that is no option (a file or folder name, "-")
        Unknown,        // an argument that looks like an option and is none of the table
        ValueMissing,   // the last argument, an option that needs a value
        ValueUnwanted,  // a switch given a value ("--batch=yes"), `text` the argument
    };
    Kind kind = Kind::Operand;
    const OptionDeclaration* option = nullptr;
    std::string text;
};

// Reads the arguments after the program name against the table. Never
// throws for what the user typed: every argument is accounted for, in order,
// so that a program reports the first problem of its command line. Reading
// stops after an option marked to stop it (--help, --version).
std::vector<GivenArgument> readArguments(const std::vector<OptionDeclaration>& table,
                                         const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& stoppingOptions = {});

// "--name "value" is not one of a, b" when the value is not one of the
// option's words; empty when it is.
std::string wordProblem(const OptionDeclaration& option, const std::string& value);

// The option list of --help: two spaces, the tag, the local line and the
// English text wrapped to 80 columns.
std::string helpOptionList(const std::vector<OptionDeclaration>& table);

// The OPTIONS section's body of the man page (txt2man's tagged paragraphs,
// every text beside its tag): the English text only.
std::string manOptionList(const std::vector<OptionDeclaration>& table);

// The bash completion script of `program`, a function `function` offering
// the options, the words an option takes and file or folder names for its
// value; operands are completed as file names when `operandsAreFiles`.
// `foreignOptions` are options another parser of the program reads (Qt's
// "-platform NAME", "-style NAME"): offered with the others, their values
// left to the user.
std::string bashCompletion(const std::vector<OptionDeclaration>& table, const std::string& program,
                           const std::string& function, bool operandsAreFiles,
                           const std::vector<std::string>& foreignOptions = {});

}  // namespace corvane
