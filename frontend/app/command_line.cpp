#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "record/message_text.h"

namespace tessaray {

namespace {

std::string usage() {
    return "Usage: Tessaray [--help | --version] [--lang ja|en] [Qt options]\n"
           "\n"
           "The desktop front-end of Corvane: the explanation window, the condition window that writes\n"
           "\"B2F.dat\" and starts Corvane in a terminal, the result viewer with the air-kerma to soft-tissue\n"
           "dose conversion factors, and its analysis window. It works in the current folder, where the\n"
           "coefficient table \"Att_Coeff2023.dat\" is looked for first (then in the installed data folder).\n"
           "\n"
           "  --help     print this text and exit\n"
           "  --version  print the version and exit\n"
           "  --lang ja|en\n"
           "             the language of the windows: Japanese or English (default: from LC_ALL,\n"
           "             LC_MESSAGES or LANG; Japanese for a Japanese locale, for C or POSIX and\n"
           "             when none is set, English for any other)\n"
           "\n"
           "Qt's own options (-platform NAME, -style NAME, ...) are passed to Qt.\n"
           "Exit statuses: 0 ended through its windows, 64 command line not understood.\n";
}

// Qt's options of the windowing classes, which Qt also takes with two dashes.
constexpr std::array<std::string_view, 16> kQtOptions{
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "reverse", "session", "style", "stylesheet", "widgetcount", "display", "geometry",
    "title", "qmljsdebugger"};

bool isQtOption(std::string_view argument) {
    std::string_view name = argument.substr(2);
    if (const auto equals = name.find('='); equals != std::string_view::npos) name = name.substr(0, equals);
    return std::find(kQtOptions.begin(), kQtOptions.end(), name) != kQtOptions.end();
}

// The value of "--lang VALUE" or "--lang=VALUE" starting at arguments[i],
// with the index of its last argument; nothing when arguments[i] is not --lang.
struct LanguageOption {
    std::optional<std::string> value;  // empty when the value is missing
    std::size_t last;
};
std::optional<LanguageOption> languageOptionAt(const std::vector<std::string>& arguments, std::size_t i) {
    const std::string& argument = arguments[i];
    if (argument == "--lang") {
        if (i + 1 < arguments.size()) return LanguageOption{arguments[i + 1], i + 1};
        return LanguageOption{std::nullopt, i};
    }
    if (argument.rfind("--lang=", 0) == 0) return LanguageOption{argument.substr(7), i};
    return std::nullopt;
}

}  // namespace

std::optional<Language> chosenLanguage(const std::vector<std::string>& arguments) {
    std::optional<Language> chosen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (const auto option = languageOptionAt(arguments, i)) {
            if (option->value) chosen = languageNamed(*option->value);
            i = option->last;
        }
    }
    return chosen;
}

std::optional<ConsoleAnswer> answerOnConsole(const std::vector<std::string>& arguments, const std::string& version) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") return ConsoleAnswer{0, usage(), {}};
        if (argument == "--version") return ConsoleAnswer{0, "Tessaray " + version + "\n", {}};
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (const auto option = languageOptionAt(arguments, i)) {
            if (!option->value || !languageNamed(*option->value)) {
                const std::string given = option->value ? corvane::quotedBytes(*option->value) : "nothing";
                return ConsoleAnswer{64, {}, "Tessaray: --lang takes ja or en, not " + given + "\n" + usage()};
            }
            i = option->last;
            continue;
        }
        const std::string& argument = arguments[i];
        if (argument.rfind("--", 0) == 0 && argument.size() > 2 && !isQtOption(argument)) {
            return ConsoleAnswer{64, {}, "Tessaray: unknown option " + corvane::quotedBytes(argument) + "\n" + usage()};
        }
    }
    return std::nullopt;
}

}  // namespace tessaray
