/*
 * Reads Tessaray's command line against one option table and decides whether the program answers
 * on the console or opens its windows. answerOnConsole reads the arguments once and makes two
 * passes over them. The first pass returns at the first --help, --version or build generator,
 * wherever it stands. Only after that does the second pass look for a bad --lang value, a value
 * given to a switch, or an unknown double-dash name. chosenLanguage reads the same list again and
 * is meant for arguments that answerOnConsole let through.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "record/message_text.h"
#include "record/option_table.h"

namespace tessaray {

namespace {

// Qt's options of the windowing classes, which Qt also takes with two dashes.
constexpr std::array<std::string_view, 16> kQtOptions{
    "platform", "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "reverse", "session", "style", "stylesheet", "widgetcount", "display", "geometry",
    "title", "qmljsdebugger"};

// Qt options count as Qt's with one dash or two, and with or without "=VALUE". So "--style=Fusion"
// and "-style" both compare as "style", and a lone "-" compares as the empty name and matches
// nothing.
bool isQtOption(std::string_view argument) {
    std::string_view name = argument.substr(argument.rfind("--", 0) == 0 ? 2 : 1);
    if (const auto equals = name.find('='); equals != std::string_view::npos) name = name.substr(0, equals);
    return std::find(kQtOptions.begin(), kQtOptions.end(), name) != kQtOptions.end();
}

// The same text goes to standard output for --help and to standard error after each refusal, so
// both always describe the same options.
std::string usage() {
    return "Usage: Tessaray [--help | --version] [--lang ja|en] [Qt options]\n"
           "\n"
           "The desktop front-end of Corvane: the explanation window, the condition window that writes\n"
           "\"B2F.dat\" and starts Corvane in a terminal, the result viewer with the air-kerma to soft-tissue\n"
           "dose conversion factors, and its analysis window. It works in the current folder, where the\n"
           "coefficient table \"Att_Coeff2023.dat\" is looked for first (then in the installed data folder).\n"
           "\n" +
           corvane::helpOptionList(tessarayOptions()) +
           "\n"
           "Qt's own options (-platform NAME, -style NAME, ...) are passed to Qt.\n"
           "Exit statuses: 0 ended through its windows, 64 command line not understood.\n";
}

// The options read from the table, Qt's own and their values passed over.
std::vector<corvane::GivenArgument> readTessarayArguments(const std::vector<std::string>& arguments) {
    // Each call reads the whole list afresh from the table, so answerOnConsole and chosenLanguage
    // always agree on how every argument is split.
    return corvane::readArguments(tessarayOptions(), arguments);
}

}  // namespace

const std::vector<corvane::OptionDeclaration>& tessarayOptions() {
    using O = corvane::OptionDeclaration;
    // The options are built once, on the first call, and the returned reference stays valid for
    // the program's life. The hidden generator switches are still real options, so answerOnConsole
    // must answer them.
    static const std::vector<O> options = {
        O::switchOption("--help", "Print this text on standard output and exit, without a window.").withAlias("-h"),
        O::switchOption("--version", "Print the version and exit."),
        O::wordOption("--lang", {"ja", "en"},
                      "The language of the windows: ja Japanese, en English. Without it the first of LC_ALL, "
                      "LC_MESSAGES and LANG that is set decides: Japanese for a Japanese locale, for C or POSIX and "
                      "when none is set, English for any other. Qt's own dialogs (file dialogs, Yes/No, OK/Cancel) "
                      "follow the same language; their Japanese comes from Qt's catalogue qtbase_ja.qm (Debian "
                      "package qt6-translations-l10n). Another value is a usage error.")
            .withMissing("ja or en"),
        O::switchOption("--generate-man-options", "The man page's option list, for the build.").asHidden(),
        O::switchOption("--generate-bash-completion", "The bash completion, for the build.").asHidden(),
    };
    return options;
}

std::optional<Language> chosenLanguage(const std::vector<std::string>& arguments) {
    std::optional<Language> chosen;
    for (const corvane::GivenArgument& a : readTessarayArguments(arguments)) {
        if (a.kind == corvane::GivenArgument::Kind::Option && a.option->name == "--lang") {
            // A later valid --lang replaces an earlier one, and an invalid one is skipped here.
            // For example "--lang en --lang xx" gives English, although answerOnConsole refuses
            // those arguments first.
            if (const auto named = languageNamed(a.text)) chosen = named;
        }
    }
    return chosen;
}

std::optional<ConsoleAnswer> answerOnConsole(const std::vector<std::string>& arguments, const std::string& version) {
    using K = corvane::GivenArgument::Kind;
    const std::vector<corvane::GivenArgument> given = readTessarayArguments(arguments);
    // --help and --version answer wherever they stand.
    for (const corvane::GivenArgument& a : given) {
        if (a.kind != K::Option) continue;
        const std::string& name = a.option->name;
        if (name == "--help") return ConsoleAnswer{0, usage(), {}};
        if (name == "--version") return ConsoleAnswer{0, "Tessaray " + version + "\n", {}};
        if (name == "--generate-man-options") return ConsoleAnswer{0, corvane::manOptionList(tessarayOptions()), {}};
        if (name == "--generate-bash-completion") {
            return ConsoleAnswer{0, corvane::bashCompletion(tessarayOptions(), "Tessaray", "_tessaray", false,
                                                            {"-platform", "-style"}),
                                 {}};
        }
    }
    for (const corvane::GivenArgument& a : given) {
        // Every missing value is reported in --lang's words, because --lang is the only option in
        // the table that takes a value.
        if (a.kind == K::ValueMissing || (a.kind == K::Option && a.option->name == "--lang" && !languageNamed(a.text))) {
            const std::string value = a.kind == K::ValueMissing ? "nothing" : corvane::quotedBytes(a.text);
            return ConsoleAnswer{64, {}, "Tessaray: --lang takes ja or en, not " + value + "\n" + usage()};
        }
        if (a.kind == K::ValueUnwanted) {
            return ConsoleAnswer{64, {}, "Tessaray: " + a.option->name + " takes no value\n" + usage()};
        }
        // Qt's options, and the values of Qt's options, go on to Qt; so does
        // anything with one dash, which Qt reads or leaves alone.
        if (a.kind == K::Unknown && a.text.rfind("--", 0) == 0 && a.text.size() > 2 && !isQtOption(a.text)) {
            return ConsoleAnswer{64, {}, "Tessaray: unknown option " + corvane::quotedBytes(a.text) + "\n" + usage()};
        }
    }
    // Nothing to answer: the caller opens the windows.
    return std::nullopt;
}

}  // namespace tessaray
