// Tessaray: the desktop front-end that sets up runs of the engine Corvane and
// shows their results. It starts on the explanation window.

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/language.h"

#include "app/navigator.h"
#include "shell/artwork.h"
#include "shell/message_sink.h"
#include "shell/module1.h"
#include "shell/program_end.h"
#include "shell/ui_style.h"

int main(int argc, char* argv[]) {
    // --help and --version answer on the console, with no display needed.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const auto answer = tessaray::answerOnConsole(arguments, TESSARAY_VERSION)) {
        std::fputs(answer->out.c_str(), stdout);
        std::fputs(answer->err.c_str(), stderr);
        return answer->status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaray"));
    // The windows' language, with Qt's own dialogs in the same one.
    const tessaray::LanguageInstallation language(
        tessaray::chosenLanguage(arguments).value_or(tessaray::languageOfEnvironment()));
    if (!language.qtCatalogueLoaded() && language.language() != tessaray::Language::English) {
        std::fprintf(stderr, "Tessaray: Qt's catalogue %s is missing (Debian package qt6-translations-l10n); "
                             "file dialogs and standard buttons stay in English\n",
                     qPrintable(language.qtCataloguePath()));
    }
    if (language.language() == tessaray::Language::English && !language.programTextsLoaded()) {
        std::fputs("Tessaray: the English texts could not be loaded; the windows stay in Japanese\n", stderr);
    }
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    // The program ends only through its own buttons and close boxes, never
    // because every window happens to be hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    tessaray::installFontSubstitutions();
    QApplication::setWindowIcon(tessaray::artworkIcon(QStringLiteral("tessaray")));

    tessaray::Module1 state;
    tessaray::DialogMessageSink messages;
    tessaray::Navigator navigator(state, messages, tessaray::leaveEventLoop());
    navigator.start();
    return QApplication::exec();
}
