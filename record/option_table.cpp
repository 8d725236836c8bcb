/*
 * Keeps a program's options in one table of OptionDeclaration values, made by static factories and
 * refined by with... methods that each return a changed copy. readArguments registers every
 * declaration with a CLI11 App and records each option as its callback fires, with how many
 * leftover arguments came before it. It then puts the leftovers back in between, so the result
 * follows the command line and ends with any failure. The help and man page lists are laid out by
 * optionList through wrapped, and bashCompletion writes a completion script from the same table.
 */
#include "record/option_table.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <utility>

#include "record/message_text.h"

namespace corvane {
namespace {

// Thrown from an option's callback to stop reading after --help or --version.
struct StopReading {};

// Finds the declaration an argument names, or null. A long argument is cut at its first '=', so
// '--threads=4' finds '--threads'; a short alias must match whole, so '-t4' finds nothing.
const OptionDeclaration* declarationOf(const std::vector<OptionDeclaration>& table, std::string_view argument) {
    if (argument.rfind("--", 0) == 0) argument = argument.substr(0, argument.find('='));
    for (const OptionDeclaration& option : table) {
        if (argument == option.name || (!option.alias.empty() && argument == option.alias)) return &option;
    }
    return nullptr;
}

// Anything of two or more characters starting with '-' is an unknown option; everything else, a
// lone '-' included, is an operand.
GivenArgument extra(const std::string& text) {
    const bool optionLike = text.size() > 1 && text[0] == '-';
    return {optionLike ? GivenArgument::Kind::Unknown : GivenArgument::Kind::Operand, nullptr, text};
}

// The words of `text` laid out from column `column` (counted from the line's
// start, the first line starting there too) to at most `width` columns; a
// "\n" in the text starts a new line.
std::string wrapped(const std::string& text, std::size_t column, std::size_t width) {
    std::string out;
    const std::string indent(column, ' ');
    std::size_t at = 0;
    bool firstLine = true;
    // The <= runs once more after the last newline, so an empty text gives one empty line and a
    // trailing newline adds a blank indented line.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string paragraph = text.substr(at, end - at);
        std::string line;
        std::size_t word = 0;
        const auto flush = [&] {
            // The first line gets no indent because the caller has already padded its head up to
            // column.
            out += (firstLine ? "" : indent) + line + "\n";
            firstLine = false;
            line.clear();
        };
        while (word < paragraph.size()) {
            const std::size_t space = std::min(paragraph.find(' ', word), paragraph.size());
            const std::string piece = paragraph.substr(word, space - word);
            word = space + 1;
            if (piece.empty()) continue;
            // A line is flushed only when it already holds a word, so a word wider than the room
            // stands alone past width. With column 24, width 80 and a 50-character line, a
            // 6-character word needs 81 columns and starts the next line.
            if (!line.empty() && column + line.size() + 1 + piece.size() > width) flush();
            line += (line.empty() ? "" : " ") + piece;
        }
        flush();
        at = end + 1;
    }
    return out;
}

// The option list: each tag followed by its text. Tags longer than
// `longestBeside` stand on a line of their own, the text below them.
std::string optionList(const std::vector<OptionDeclaration>& table, bool withLocalHelp, std::size_t width,
                       std::size_t longestBeside) {
    // The column is set by the longest shown tag allowed beside its text, so one long tag does not
    // push every text right: with longestBeside 20 and tags of 12 and 25 characters, the column is
    // 2+12+2=16.
    std::size_t longest = 0;
    for (const OptionDeclaration& option : table) {
        const std::size_t length = option.tag().size();
        if (!option.hidden && length <= longestBeside) longest = std::max(longest, length);
    }
    const std::size_t column = 2 + longest + 2;
    std::string out;
    for (const OptionDeclaration& option : table) {
        if (option.hidden) continue;
        std::string head = "  " + option.tag();
        // Since head is two spaces and the tag, this holds exactly for tags longer than longest:
        // they take a line of their own and the text starts below at column.
        if (head.size() + 2 > column) {
            out += head + "\n";
            head.clear();
        }
        head.resize(column, ' ');
        // The local line stands beside the tag; the English text then starts on a new line padded
        // to column.
        if (withLocalHelp && !option.localHelp.empty()) {
            out += head + option.localHelp + "\n";
            head = std::string(column, ' ');
        }
        out += head + wrapped(option.help, column, width);
    }
    return out;
}

// A bash word list as $'a\nb' (the completion sets IFS to a newline).
std::string wordList(const std::vector<std::string>& words) {
    std::string list;
    for (const std::string& w : words) list += (list.empty() ? "" : "\\n") + w;
    return "$'" + list + "'";
}

// The pattern list of one bash case branch: each option's name, then its alias, joined with ' | ',
// as in '--output | -o'.
std::string caseLabels(const std::vector<const OptionDeclaration*>& options) {
    std::string labels;
    for (const OptionDeclaration* option : options) {
        labels += (labels.empty() ? "" : " | ") + option->name;
        if (!option->alias.empty()) labels += " | " + option->alias;
    }
    return labels;
}

}  // namespace

// A declaration with neither value nor words is a switch, as takesValue returns false; the other
// factories start from this one.
OptionDeclaration OptionDeclaration::switchOption(std::string name, std::string help) {
    OptionDeclaration option;
    option.name = std::move(name);
    option.help = std::move(help);
    return option;
}

OptionDeclaration OptionDeclaration::valueOption(std::string name, std::string value, std::string help) {
    OptionDeclaration option = switchOption(std::move(name), std::move(help));
    option.value = std::move(value);
    return option;
}

OptionDeclaration OptionDeclaration::wordOption(std::string name, std::vector<std::string> words, std::string help) {
    OptionDeclaration option = switchOption(std::move(name), std::move(help));
    option.words = std::move(words);
    return option;
}

// Each with... method and asHidden copies *this and changes one field, leaving the original as it
// was, so calls can be chained.
OptionDeclaration OptionDeclaration::withAlias(std::string shortName) const {
    OptionDeclaration option = *this;
    option.alias = std::move(shortName);
    return option;
}

OptionDeclaration OptionDeclaration::withLocalHelp(std::string line) const {
    OptionDeclaration option = *this;
    option.localHelp = std::move(line);
    return option;
}

OptionDeclaration OptionDeclaration::withCompletion(ValueCompletion kind) const {
    OptionDeclaration option = *this;
    option.completion = kind;
    return option;
}

OptionDeclaration OptionDeclaration::withMissing(std::string what) const {
    OptionDeclaration option = *this;
    option.missing = std::move(what);
    return option;
}

OptionDeclaration OptionDeclaration::asHidden() const {
    OptionDeclaration option = *this;
    option.hidden = true;
    return option;
}

std::string OptionDeclaration::tag() const {
    std::string tag = alias.empty() ? name : alias + ", " + name;
    if (!value.empty()) {
        tag += " " + value;
    } else if (!words.empty()) {
        std::string list;
        for (const std::string& w : words) list += (list.empty() ? "" : "|") + w;
        tag += " " + list;
    }
    return tag;
}

std::vector<GivenArgument> readArguments(const std::vector<OptionDeclaration>& table,
                                         const std::vector<std::string>& arguments,
                                         const std::vector<std::string>& stoppingOptions) {
    // Dropping the built-in help flag leaves --help to the table, and allow_extras keeps
    // undeclared arguments and operands in remaining() rather than failing the parse.
    CLI::App app;
    app.set_help_flag();
    app.allow_extras();
    // Each option as it is read, with the number of other arguments before it.
    std::vector<std::pair<std::size_t, GivenArgument>> read;
    for (const OptionDeclaration& declaration : table) {
        const std::string names = declaration.alias.empty() ? declaration.name : declaration.alias + "," + declaration.name;
        // expected(1) makes a value option take exactly one argument; for a switch,
        // disable_flag_override makes CLI11 reject '--switch=value' with an ArgumentMismatch,
        // turned into ValueUnwanted below.
        CLI::Option* option = declaration.takesValue() ? app.add_option(names)->expected(1) : app.add_flag(names);
        if (!declaration.takesValue()) option->disable_flag_override();
        const bool stops = std::find(stoppingOptions.begin(), stoppingOptions.end(), declaration.name) !=
                           stoppingOptions.end();
        // trigger_on_parse runs the callback as each occurrence is read, so read keeps
        // command-line order and a stopping option ends the parse at once. remaining_size() then
        // counts the leftovers met so far. Each result points at its declaration, so the table
        // must outlive the result.
        option->trigger_on_parse()->each([&app, &read, &declaration, stops](const std::string& value) {
            read.emplace_back(app.remaining_size(),
                              GivenArgument{GivenArgument::Kind::Option, &declaration,
                                            declaration.takesValue() ? value : std::string()});
            // Throwing StopReading ends app.parse here; it is caught below and records no failure.
            if (stops) throw StopReading{};
        });
    }
    // "--name=" gives the empty value, as the shell passed it.
    std::vector<std::string> reversed;
    // CLI11's parse of a vector takes its arguments last first, so the list is built reversed.
    for (auto a = arguments.rbegin(); a != arguments.rend(); ++a) {
        const OptionDeclaration* option = declarationOf(table, *a);
        // An exact '--name=' for a value option becomes '--name' followed by an empty argument,
        // which the option then takes as its value instead of the next argument.
        if (option != nullptr && option->takesValue() && *a == option->name + "=") {
            reversed.emplace_back();
            reversed.push_back(option->name);
        } else {
            reversed.push_back(*a);
        }
    }
    std::optional<GivenArgument> failure;
    try {
        app.parse(reversed);
    } catch (const StopReading&) {
    } catch (const CLI::ArgumentMismatch& e) {
        // A value missing at the end of the line, or a switch given a value
        // (CLI11 names the switch without its dashes).
        const OptionDeclaration* last = arguments.empty() ? nullptr : declarationOf(table, arguments.back());
        // A value option that is the very last argument has no value; any other mismatch is taken
        // as a switch given a value.
        if (last != nullptr && last->takesValue() && arguments.back() == last->name) {
            failure = GivenArgument{GivenArgument::Kind::ValueMissing, last, arguments.back()};
        } else {
            const std::string what = e.what();
            const std::string name = what.substr(0, what.find(' '));
            // The switch's name is the first word of CLI11's message; a single letter is a short
            // alias and gets one dash, anything longer two.
            const OptionDeclaration* flag = declarationOf(table, (name.size() == 1 ? "-" : "--") + name);
            std::string given;
            // The last argument starting with that switch's '--name=' becomes the text; an
            // unmatched name falls back to Unknown with the whole message.
            for (const std::string& a : arguments) {
                if (flag != nullptr && a.rfind(flag->name + "=", 0) == 0) given = a;
            }
            failure = flag != nullptr ? GivenArgument{GivenArgument::Kind::ValueUnwanted, flag, given}
                                      : GivenArgument{GivenArgument::Kind::Unknown, nullptr, what};
        }
    } catch (const CLI::ParseError& e) {
        failure = GivenArgument{GivenArgument::Kind::Unknown, nullptr, e.what()};
    }
    const std::vector<std::string> extras = app.remaining();
    std::vector<GivenArgument> given;
    std::size_t next = 0;
    // Before each option go the leftovers counted before it: 'a --batch b' reads --batch after one
    // leftover, giving a, --batch, b.
    for (auto& [before, argument] : read) {
        for (; next < before && next < extras.size(); ++next) given.push_back(extra(extras[next]));
        given.push_back(std::move(argument));
    }
    for (; next < extras.size(); ++next) given.push_back(extra(extras[next]));
    if (failure) given.push_back(*failure);
    return given;
}

// Returns empty at the first matching word; otherwise all words, in table order, are listed after
// the value passed through safeText.
std::string wordProblem(const OptionDeclaration& option, const std::string& value) {
    std::string list;
    for (const std::string& w : option.words) {
        if (value == w) return {};
        list += (list.empty() ? "" : ", ") + w;
    }
    return option.name + " \"" + safeText(value) + "\" is not one of " + list;
}

std::string helpOptionList(const std::vector<OptionDeclaration>& table) { return optionList(table, true, 80, 20); }

// txt2man takes a tag only with its text beside it: the text's column is past
// the longest tag.
std::string manOptionList(const std::vector<OptionDeclaration>& table) {
    // npos lets every shown tag count toward the column, so each text sits beside its tag.
    return optionList(table, false, 78, std::string::npos);
}

std::string bashCompletion(const std::vector<OptionDeclaration>& table, const std::string& program,
                           const std::string& function, bool operandsAreFiles,
                           const std::vector<std::string>& foreignOptions) {
    std::vector<const OptionDeclaration*> free, files, folders, worded;
    std::vector<std::string> names;
    // Each shown option with a value goes to one case branch, words before file or folder
    // completion, the rest to the free branch; switches only add their names. Hidden options are
    // neither offered nor completed.
    for (const OptionDeclaration& option : table) {
        if (option.hidden) continue;
        names.push_back(option.name);
        if (!option.alias.empty()) names.push_back(option.alias);
        if (!option.takesValue()) continue;
        if (!option.words.empty()) {
            worded.push_back(&option);
        } else if (option.completion == ValueCompletion::Files) {
            files.push_back(&option);
        } else if (option.completion == ValueCompletion::Folders) {
            folders.push_back(&option);
        } else {
            free.push_back(&option);
        }
    }
    std::string s;
    s += "# bash completion of " + program + ": its options, the words some of them take";
    s += operandsAreFiles ? ",\n# and file names elsewhere." : ".";
    s += "\n# Written by " + program +
         " --generate-bash-completion from\n# the same declarations as its --help and its man page. Needs nothing\n"
         "# of the bash-completion package.\n\n";
    s += function + "() {\n";
    s += "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
         "    local prev=\n"
         "    if ((COMP_CWORD > 0)); then\n"
         "        prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
         "    fi\n"
         "    local IFS=$'\\n'\n"
         "    # The option whose value is completed: \"--name value\", \"--name=value\" as\n"
         "    # one word, or \"--name\" \"=\" \"value\" as bash splits it at the '='.\n"
         "    local option= value=$cur prefix=\n"
         "    if [[ $cur == --*=* ]]; then\n"
         "        option=${cur%%=*}\n"
         "        value=${cur#*=}\n"
         "        prefix=$option=\n"
         "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
         "        option=${COMP_WORDS[COMP_CWORD - 2]}\n"
         "    else\n"
         "        option=$prev\n"
         "    fi\n"
         "    case $option in\n";
    // The '--name=' prefix is put back on each offered word so the completed word keeps it.
    for (const OptionDeclaration* option : worded) {
        s += "        " + caseLabels({option}) + ")\n";
        s += "            COMPREPLY=($(compgen -P \"$prefix\" -W " + wordList(option->words) + " -- \"$value\"))\n";
        s += "            return 0\n            ;;\n";
    }
    std::string freeLabels = caseLabels(free);
    // Foreign options join the free branch, whose values get no completion, and their names are
    // offered with the others.
    for (const std::string& name : foreignOptions) {
        freeLabels += (freeLabels.empty() ? "" : " | ") + name;
        names.push_back(name);
    }
    // The branch is written only when it has a label, since a case branch needs a pattern.
    if (!freeLabels.empty()) {
        s += "        " + freeLabels + ")\n            COMPREPLY=()\n            return 0\n            ;;\n";
    }
    if (!folders.empty()) {
        // compopt -o filenames makes bash treat the words as file names; its error output is
        // discarded.
        s += "        " + caseLabels(folders) +
             ")\n            compopt -o filenames 2>/dev/null\n"
             "            COMPREPLY=($(compgen -P \"$prefix\" -d -- \"$value\"))\n            return 0\n            ;;\n";
    }
    if (!files.empty()) {
        s += "        " + caseLabels(files) +
             ")\n            compopt -o filenames 2>/dev/null\n"
             "            COMPREPLY=($(compgen -P \"$prefix\" -f -- \"$value\"))\n            return 0\n            ;;\n";
    }
    s += "    esac\n";
    s += "    if [[ $cur == -* ]]; then\n";
    s += "        COMPREPLY=($(compgen -W " + wordList(names) + " -- \"$cur\"))\n";
    s += "        return 0\n    fi\n";
    if (operandsAreFiles) {
        s += "    compopt -o filenames 2>/dev/null\n    COMPREPLY=($(compgen -f -- \"$cur\"))\n";
    } else {
        s += "    COMPREPLY=()\n";
    }
    s += "    return 0\n}\n\ncomplete -F " + function + " " + program + "\n";
    return s;
}

}  // namespace corvane
