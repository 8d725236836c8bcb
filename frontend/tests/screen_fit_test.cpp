// Every window on the small screens users have: a 1600 x 1200 screen at
// 200 % (800 x 600 available to the windows) and a 1366 x 768 laptop at
// 100 %, chosen by TESSARAY_TEST_SCREEN ("1366x768@1"; 1600x1200@2 without
// it). A fixed-size window too large for the screen is built shrunk as a
// whole, twips and fonts by one factor; the analysis window is laid out to
// the screen. In both languages every control lies on the screen and shows
// its whole caption.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "app/language.h"
#include "input/form1.h"
#include "shell/form3.h"
#include "shell/module1.h"
#include "shell/ui_style.h"
#include "viewer/analysis_window.h"
#include "viewer/file_browser.h"
#include "viewer/fluence_plot.h"
#include "viewer/form2.h"
#include "viewer/result_document.h"
#include "viewer_test_support.h"

using namespace viewer_test;

namespace {

// The screen of this run: its size and the scale of its desktop.
struct ScreenUnderTest {
    QSize size{1600, 1200};
    double scale = 2;
};

ScreenUnderTest screenUnderTest() {
    ScreenUnderTest screen;
    const QByteArray named = qgetenv("TESSARAY_TEST_SCREEN");
    int width = 0, height = 0;
    double scale = 0;
    if (std::sscanf(named.constData(), "%dx%d@%lf", &width, &height, &scale) == 3) screen = {QSize(width, height), scale};
    return screen;
}

QString nameOf(const QWidget* widget) {
    return QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" ") + widget->objectName() +
           QStringLiteral(" \"") + (qobject_cast<const QAbstractButton*>(widget)
                                        ? qobject_cast<const QAbstractButton*>(widget)->text()
                                        : qobject_cast<const QLabel*>(widget) ? qobject_cast<const QLabel*>(widget)->text()
                                                                              : QString()) +
           QStringLiteral("\"");
}

// The controls a user works with or reads on `window`: buttons, boxes,
// lists, tables, plots and the labels that hold text.
QList<QWidget*> controlsOf(QWidget* window) {
    QList<QWidget*> found;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window)) continue;
        const auto* label = qobject_cast<QLabel*>(w);
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QAbstractItemView*>(w) || qobject_cast<tessaray::FluenceBandPlot*>(w) ||
            (label && !label->text().isEmpty()))
            found << w;
    }
    return found;
}

// Whether a control shows its whole caption: the text as wide as the room
// the style leaves for it beside the indicator or inside the frame, and no
// more than a few pixels higher. Empty where it fits, else what it needs.
QString captionCut(const QWidget* w) {
    QString text;
    QRect room;
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        text = button->text();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        const bool check = qobject_cast<const QCheckBox*>(w), radio = qobject_cast<const QRadioButton*>(w);
        room = w->style()->subElementRect(check   ? QStyle::SE_CheckBoxContents
                                          : radio ? QStyle::SE_RadioButtonContents
                                                  : QStyle::SE_PushButtonContents,
                                          &option, w);
    } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->wordWrap() || label->textFormat() == Qt::RichText || label->text().startsWith(u'<')) return {};
        // Clipped by design, whole in its tooltip.
        if (label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) return {};
        text = label->text();
        room = label->contentsRect();
    }
    if (text.isEmpty()) return {};
    text.remove(u'&');
    const QFontMetrics metrics(w->font());
    int widest = 0;
    for (const QString& line : text.split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    const int lines = static_cast<int>(text.count(u'\n')) + 1;
    if (widest <= room.width() && lines * metrics.height() <= room.height() + 4) return {};
    return QStringLiteral(" needs %1x%2, has %3x%4").arg(widest).arg(lines * metrics.height()).arg(room.width()).arg(room.height());
}

}  // namespace

class ScreenFitTest : public QObject {
    Q_OBJECT

private slots:
    void factorIsOneWhereTheDesignFits() {
        const struct {
            QSize designed;
            QRect available;
            double factor;
        } cases[] = {
            {QSize(1259, 632), QRect(0, 0, 1920, 1200), 1.0},
            {QSize(784, 560), QRect(0, 0, 800, 600), 1.0},             // exactly, with its frame
            {QSize(1259, 632), QRect(0, 0, 800, 600), 784.0 / 1259},   // too wide
            {QSize(688, 585), QRect(0, 0, 800, 600), 560.0 / 585},     // too high with its title bar
            {QSize(688, 585), QRect(100, 30, 800, 600), 560.0 / 585},  // where the area lies does not matter
            {QSize(688, 585), QRect(0, 0, 100, 100), 0.25},            // never below a legible quarter
        };
        for (const auto& c : cases) QCOMPARE(tessaray::fittingScale(c.designed, c.available), c.factor);
    }

    // Every fixed-size window: built at the factor of its design on this
    // screen (shrunk where it does not fit), its controls and fonts with it,
    // on the screen with its frame once shown centred, every button inside it.
    void everyFixedWindowFitsTheScreen() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const ScreenUnderTest screen = screenUnderTest();
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), screen.scale);
        QCOMPARE(available.size(), screen.size / screen.scale);

        tessaray::Module1 state;
        fillCoefficients(state);
        RecordingSink sink;
        const struct {
            const char* name;
            QSize designedTwips;
            const char* control;    // a control and its design place, font size
            QRect controlTwips;
            double points;
            std::function<QWidget*()> make;
        } windows[] = {
            {"Form1", QSize(10320, 8775), "Command3", QRect(8520, 8040, 1335, 495), 12,
             [&] { return new tessaray::Form1(sink, [](int) {}); }},
            {"Form2", QSize(18885, 9480), "Picture1", QRect(6480, 120, 8415, 8775), 18,
             [&] { return new tessaray::Form2(state, sink); }},
            {"Form3", QSize(12570, 7950), "Command1", QRect(6840, 6480, 1695, 615), 14.25,
             [&] { return new tessaray::Form3(); }},
        };
        for (const auto& w : windows) {
            const QSize designed(tessaray::twips(w.designedTwips.width()), tessaray::twips(w.designedTwips.height()));
            const double factor = tessaray::fittingScale(designed, available);
            std::unique_ptr<QWidget> window(w.make());
            const QString where = QString::fromLatin1(w.name);
            QCOMPARE(tessaray::LayoutScale::of(window.get()), factor);
            // The whole window by the one factor (the design's own pixels at 1).
            const double pixel = factor < 1 ? factor / 15 : 1.0 / 15;
            QVERIFY2(std::abs(window->width() - w.designedTwips.width() * pixel) <= 1, qPrintable(where));
            QVERIFY2(std::abs(window->height() - w.designedTwips.height() * pixel) <= 1, qPrintable(where));
            QCOMPARE(window->minimumSize(), window->maximumSize());
            QVERIFY2(window->width() + tessaray::kWindowFrameAllowance.width() <= available.width() &&
                         window->height() + tessaray::kWindowFrameAllowance.height() <= available.height(),
                     qPrintable(where));
            // A control keeps its place and size in proportion, and the window's font shrinks alike.
            auto* control = window->findChild<QWidget*>(QString::fromLatin1(w.control));
            QVERIFY2(control, w.control);
            QVERIFY2(std::abs(control->x() - w.controlTwips.left() * pixel) <= 1, qPrintable(where));
            QVERIFY2(std::abs(control->y() - w.controlTwips.top() * pixel) <= 1, qPrintable(where));
            if (w.controlTwips.width() > 0) {
                QVERIFY2(std::abs(control->width() - w.controlTwips.width() * pixel) <= 1, qPrintable(where));
                QVERIFY2(std::abs(control->height() - w.controlTwips.height() * pixel) <= 1, qPrintable(where));
            }
            const int pixels = (w.name == QStringLiteral("Form2") ? control : window.get())->font().pixelSize();
            QVERIFY2(std::abs(pixels - w.points * 96.0 / 72.0 * factor) <= 1, qPrintable(where + QString::number(pixels)));
            // Shown centred, the window and every button on it lie on the screen.
            tessaray::showCentred(window.get());
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY2(available.contains(window->frameGeometry()), qPrintable(where));
            const QList<QPushButton*> buttons = window->findChildren<QPushButton*>();
            QVERIFY(!buttons.isEmpty());
            for (QPushButton* button : buttons) {
                const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
                QVERIFY2(available.contains(onScreen), qPrintable(where + " " + button->objectName()));
                QVERIFY2(window->rect().contains(QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size())),
                         qPrintable(where + " " + button->objectName()));
            }
        }
    }

    // Every window, the analysis window opened from the viewer on a result
    // with its companion included, in Japanese and in English: on the screen
    // with its frame, every control inside the window and showing its whole
    // caption. The fixed windows keep a few controls of their design outside
    // their client area, unseen but working; only those wholly outside are
    // passed over there. The analysis window's tables and plot keep room to
    // be read.
    void everyWindowAndControlLiesOnTheScreenInBothLanguages() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDir dir(folder.path());
        // A short run of the engine at 60 kV with its companion (dosimetry included).
        for (const char* name : {"run60kV.csv", "run60kV.json"})
            QVERIFY(QFile::copy(QStringLiteral(FRONTEND_FIXTURES "/viewer/") + name, dir.filePath(name)));
        QVERIFY(QFile::copy(QStringLiteral(SHIPPED_DATA "/Att_Coeff2023.dat"), dir.filePath("Att_Coeff2023.dat")));

        for (const tessaray::Language language : {tessaray::Language::Japanese, tessaray::Language::English}) {
            std::optional<tessaray::LanguageInstallation> installed;
            if (language == tessaray::Language::English) installed.emplace(language);
            const QString lang = tessaray::languageCode(language) + QStringLiteral(": ");

            tessaray::Module1 state;
            fillCoefficients(state);
            RecordingSink sink;
            std::vector<std::pair<QString, QWidget*>> windows;
            std::unique_ptr<QWidget> form1(new tessaray::Form1(sink, [](int) {}));
            std::unique_ptr<QWidget> form3(new tessaray::Form3());
            std::unique_ptr<tessaray::Form2> form2(new tessaray::Form2(state, sink));
            form2->setAnalysisCoefficients(tessaray::loadAnalysisCoefficients(dir));
            tessaray::attachAnalysisWindow(*form2, sink);
            for (QWidget* w : {form1.get(), form3.get(), static_cast<QWidget*>(form2.get())}) {
                tessaray::showCentred(w);
                QVERIFY(QTest::qWaitForWindowExposed(w));
            }
            form2->applyOpeningState();
            form2->findChild<tessaray::FolderList*>(QStringLiteral("Dir1"))->setPath(dir.path());
            QVERIFY(form2->findChild<tessaray::FileList*>(QStringLiteral("File1"))->selectFile(QStringLiteral("run60kV.csv")));
            form2->readResultFile();
            QVERIFY2(form2->document(), qPrintable(sink.warnings.join(u'|')));
            form2->findChild<QPushButton*>(QStringLiteral("AnalysisButton"))->click();
            auto* analysis = form2->findChild<tessaray::AnalysisWindow*>();
            QVERIFY(analysis);
            QVERIFY(QTest::qWaitForWindowExposed(analysis));
            analysis->drawTrueFluence(3);
            QCoreApplication::processEvents();
            QVERIFY(analysis->analysis() && analysis->analysis()->dosimetry);

            QStringList cut;
            // Each tab of the analysis window's tables in turn.
            auto* tabs = analysis->findChild<QTabWidget*>(QStringLiteral("TableTabs"));
            QVERIFY(tabs && tabs->count() == 3);
            const std::vector<std::pair<QString, QWidget*>> shown{{QStringLiteral("Form1"), form1.get()},
                                                                  {QStringLiteral("Form2"), form2.get()},
                                                                  {QStringLiteral("Form3"), form3.get()},
                                                                  {QStringLiteral("AnalysisWindow tab 0"), analysis},
                                                                  {QStringLiteral("AnalysisWindow tab 1"), analysis},
                                                                  {QStringLiteral("AnalysisWindow tab 2"), analysis}};
            for (const auto& [name, window] : shown) {
                const QString where = lang + name;
                const bool laidOut = window == analysis;
                if (laidOut) {
                    tabs->setCurrentIndex(name.back().digitValue());
                    QCoreApplication::processEvents();
                }
                QVERIFY2(available.contains(window->frameGeometry()),
                         qPrintable(where + QStringLiteral(" frame %1,%2 %3x%4")
                                               .arg(window->frameGeometry().x()).arg(window->frameGeometry().y())
                                               .arg(window->frameGeometry().width()).arg(window->frameGeometry().height())));
                for (QWidget* control : controlsOf(window)) {
                    const QRect inWindow(control->mapTo(window, QPoint(0, 0)), control->size());
                    if (!laidOut && !inWindow.intersects(window->rect())) continue;
                    const QString what = where + QStringLiteral(": ") + nameOf(control);
                    QVERIFY2(!control->size().isEmpty(), qPrintable(what));
                    QVERIFY2(window->rect().contains(inWindow),
                             qPrintable(what + QStringLiteral(" at %1,%2 %3x%4 in %5x%6")
                                                   .arg(inWindow.x()).arg(inWindow.y()).arg(inWindow.width())
                                                   .arg(inWindow.height()).arg(window->width()).arg(window->height())));
                    QVERIFY2(available.contains(QRect(control->mapToGlobal(QPoint(0, 0)), control->size())),
                             qPrintable(what));
                    if (const QString need = captionCut(control); !need.isEmpty()) cut << what + need;
                    // Room to read: three rows of a table.
                    if (auto* table = qobject_cast<QTableView*>(control)) {
                        QVERIFY2(table->viewport()->height() >= 3 * table->verticalHeader()->defaultSectionSize(),
                                 qPrintable(what + QStringLiteral(" %1 px high").arg(table->viewport()->height())));
                    }
                }
            }
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("captions cut:\n") + cut.join(u'\n')));
            // And a plot of a useful size.
            const auto* plot = analysis->plot();
            QVERIFY2(plot->width() >= 300 && plot->height() >= 150,
                     qPrintable(lang + QStringLiteral("plot %1x%2").arg(plot->width()).arg(plot->height())));
        }
    }
};

// The screen is set before the application starts.
int main(int argc, char** argv) {
    const ScreenUnderTest screen = screenUnderTest();
    const QByteArray config = FRONTEND_FIXTURES "/screens/" + QByteArray::number(screen.size.width()) + "x" +
                              QByteArray::number(screen.size.height()) + ".json";
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    qputenv("QT_SCALE_FACTOR", QByteArray::number(screen.scale));
    QApplication app(argc, argv);
    tessaray::installFontSubstitutions();
    ScreenFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
