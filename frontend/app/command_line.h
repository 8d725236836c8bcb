#pragma once
// What Tessaray answers on the console before any window opens: its usage,
// its version, or a refusal of an option it does not know. Qt's own options
// (-platform, -style, ...) are left to Qt.

#include <optional>
#include <string>
#include <vector>

#include "app/language.h"
#include "record/option_table.h"

namespace tessaray {

// Tessaray's options, declared once: its command line is read from them, and
// its --help, the option list of its man page and its bash completion are
// written from them.
const std::vector<corvane::OptionDeclaration>& tessarayOptions();

struct ConsoleAnswer {
    int status = 0;      // the exit status
    std::string out;     // for standard output
    std::string err;     // for standard error
};

// The answer to the arguments after the program name, or nothing when the
// windows are to open: "--help" (or "-h") gives the usage, "--version" the
// version, both with status 0; an argument "--name" that neither Tessaray
// nor Qt knows gives the usage on standard error with status 64, and so does
// "--lang" (or "--lang=VALUE") with a value other than "ja" or "en".
std::optional<ConsoleAnswer> answerOnConsole(const std::vector<std::string>& arguments, const std::string& version);

// The language "--lang ja|en" (or "--lang=ja|en") names, the last one given;
// nothing without the option. For arguments answerOnConsole let through.
std::optional<Language> chosenLanguage(const std::vector<std::string>& arguments);

}  // namespace tessaray
