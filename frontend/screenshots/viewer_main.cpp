// Renders the result viewer to a PNG after reading a result file and drawing
// the spectra of one depth, for reviewing the window's look.
//
//   viewer_main OUTPUT_FOLDER RESULT.csv [DATA_FOLDER] [DEPTH_OPTION]
//
// The pictures are written to OUTPUT_FOLDER/viewer.png, with the true fluence
// of the companion drawn instead of the counts to OUTPUT_FOLDER/viewer_true.png
// (when the companion file lies beside the result), and, of the analysis
// window opened on the same file (its true fluence at 0 cm drawn when the
// companion file lies beside the result), OUTPUT_FOLDER/analysis.png (the true
// fluence at 0 cm with 5 and 15 cm laid over it, and the dosimetric table).
// DATA_FOLDER holds the coefficient table (default: the current folder);
// DEPTH_OPTION is the option button to draw, "Option2" (0 cm) .. "Option7"
// (20 cm) or "Option1" (incident), default "Option4" (5 cm). With
// TESSARAY_SCREENSHOT_SCREEN set (large_screen.h) the windows open on that
// screen, and OUTPUT_FOLDER/screen_<screen>.png shows the whole screen.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>

#include "shell/coefficient_table.h"
#include "shell/message_sink.h"
#include "shell/module1.h"
#include "large_screen.h"
#include "shell/ui_style.h"
#include "viewer/analysis_window.h"
#include "viewer/file_browser.h"
#include "viewer/form2.h"

namespace {

class ConsoleSink : public tessaray::MessageSink {
public:
    void warning(QWidget*, const QString& text) override { report("warning", text); }
    bool confirm(QWidget*, const QString& text) override {
        report("question", text);
        return false;
    }
    bool ask(QWidget*, const QString& text) override {
        report("question", text);
        return false;
    }
    void fatal(QWidget*, const QString& text) override { report("error", text); }
    int count = 0;

private:
    void report(const char* kind, const QString& text) {
        ++count;
        std::fprintf(stderr, "viewer_main: %s: %s\n", kind, text.toUtf8().constData());
    }
};

}  // namespace

int main(int argc, char** argv) {
    useLargeOffscreenScreen();
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: viewer_main OUTPUT_FOLDER RESULT.csv [DATA_FOLDER] [DEPTH_OPTION]\n");
        return 2;
    }
    const QString output = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("viewer.png"));
    const QFileInfo result(QString::fromLocal8Bit(argv[2]));
    const QString dataFolder = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QDir::currentPath();
    const QString depthOption = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("Option4");

    tessaray::installFontSubstitutions();
    tessaray::Module1 state;
    QString error;
    tessaray::AnalysisCoefficients coefficients;
    if (!tessaray::loadCoefficientTable(state, &error, QDir(dataFolder), &coefficients)) {
        std::fprintf(stderr, "viewer_main: %s\n", error.toUtf8().constData());
        return 1;
    }

    ConsoleSink messages;
    auto* viewer = new tessaray::Form2(state, messages);
    viewer->setAnalysisCoefficients(coefficients);
    tessaray::attachAnalysisWindow(*viewer, messages);
    viewer->applyOpeningState();
    viewer->findChild<tessaray::FolderList*>("Dir1")->setPath(result.absolutePath());
    if (!viewer->findChild<tessaray::FileList*>("File1")->selectFile(result.fileName())) {
        std::fprintf(stderr, "viewer_main: %s is not listed\n", qPrintable(result.fileName()));
        return 1;
    }
    viewer->previewResultFile();
    viewer->readResultFile();
    if (messages.count != 0) return 1;

    auto* option = viewer->findChild<QRadioButton*>(depthOption);
    if (!option) {
        std::fprintf(stderr, "viewer_main: no option button %s\n", qPrintable(depthOption));
        return 2;
    }
    option->setChecked(true);
    viewer->drawSpectra();
    viewer->show();
    QApplication::processEvents();
    // The cursor over the 30 keV bin.
    viewer->trackCursor(1190.0f, 500.0f);
    QApplication::processEvents();

    if (!viewer->grab().save(output)) {
        std::fprintf(stderr, "viewer_main: cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s\n", qPrintable(output));

    // The same drawing from the companion's true fluence with its bands.
    viewer->setTrueFluenceShown(true);
    if (viewer->showsTrueFluence()) {
        QApplication::processEvents();
        viewer->trackCursor(1190.0f, 500.0f);
        const QString trueOutput = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("viewer_true.png"));
        if (!viewer->grab().save(trueOutput)) {
            std::fprintf(stderr, "viewer_main: cannot write %s\n", qPrintable(trueOutput));
            return 1;
        }
        std::printf("%s\n", qPrintable(trueOutput));
        viewer->setTrueFluenceShown(false);
    } else {
        std::fprintf(stderr, "viewer_main: no companion beside %s: viewer_true.png not drawn\n",
                     qPrintable(result.fileName()));
    }

    // The analysis window reads the coefficient table of the working directory.
    QDir::setCurrent(dataFolder);
    viewer->findChild<QPushButton*>("AnalysisButton")->click();
    auto* analysis = viewer->findChild<tessaray::AnalysisWindow*>();
    analysis->drawTrueFluence(0);
    // Two depths laid over the surface's spectrum for comparison, with their legend.
    analysis->addComparison(2);
    analysis->addComparison(4);
    QApplication::processEvents();
    const QString analysisOutput = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("analysis.png"));
    if (!analysis->grab().save(analysisOutput)) {
        std::fprintf(stderr, "viewer_main: cannot write %s\n", qPrintable(analysisOutput));
        return 1;
    }
    std::printf("%s\n", qPrintable(analysisOutput));
    // On a screen of its own, the whole screen as the user sees it: the
    // viewer and the analysis window beside it (or over it where the screen
    // holds no room for both).
    if (!screenshotScreen().isEmpty()) {
        const QString desktopOutput = QDir(QString::fromLocal8Bit(argv[1]))
                                          .filePath(QStringLiteral("screen_%1.png").arg(QString::fromLatin1(screenshotScreen())));
        QImage desktop(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
        desktop.fill(QColor(58, 110, 165));
        QPainter painter(&desktop);
        for (QWidget* window : {static_cast<QWidget*>(viewer), static_cast<QWidget*>(analysis)})
            painter.drawPixmap(window->geometry(), window->grab());
        painter.end();
        if (!desktop.save(desktopOutput)) {
            std::fprintf(stderr, "viewer_main: cannot write %s\n", qPrintable(desktopOutput));
            return 1;
        }
        std::printf("%s\n", qPrintable(desktopOutput));
    }
    delete viewer;
    return 0;
}
