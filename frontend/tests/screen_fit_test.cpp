// The fixed-size windows on a screen too small for their design: at 200 %
// on a 1600 x 1200 screen (800 x 600 available to the windows) each is
// built shrunk as a whole, twips and fonts by one factor, so that it and
// every button on it lie on the screen.

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

#include "input/form1.h"
#include "shell/form3.h"
#include "shell/module1.h"
#include "shell/ui_style.h"
#include "viewer/form2.h"
#include "viewer_test_support.h"

using namespace viewer_test;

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

    // Every fixed-size window: shrunk by the factor of its design on this
    // screen, its controls and fonts with it, on the screen with its frame
    // once shown centred, every button inside it.
    void everyFixedWindowFitsTheScreen() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        QCOMPARE(available, QRect(0, 0, 800, 600));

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
            QVERIFY2(factor < 1.0, w.name);
            std::unique_ptr<QWidget> window(w.make());
            const QString where = QString::fromLatin1(w.name);
            QCOMPARE(tessaray::LayoutScale::of(window.get()), factor);
            // The whole window by the one factor.
            QVERIFY2(std::abs(window->width() - w.designedTwips.width() * factor / 15) <= 1, qPrintable(where));
            QVERIFY2(std::abs(window->height() - w.designedTwips.height() * factor / 15) <= 1, qPrintable(where));
            QCOMPARE(window->minimumSize(), window->maximumSize());
            QVERIFY2(window->width() + tessaray::kWindowFrameAllowance.width() <= available.width() &&
                         window->height() + tessaray::kWindowFrameAllowance.height() <= available.height(),
                     qPrintable(where));
            // A control keeps its place and size in proportion, and the window's font shrinks alike.
            auto* control = window->findChild<QWidget*>(QString::fromLatin1(w.control));
            QVERIFY2(control, w.control);
            QVERIFY2(std::abs(control->x() - w.controlTwips.left() * factor / 15) <= 1, qPrintable(where));
            QVERIFY2(std::abs(control->y() - w.controlTwips.top() * factor / 15) <= 1, qPrintable(where));
            if (w.controlTwips.width() > 0) {
                QVERIFY2(std::abs(control->width() - w.controlTwips.width() * factor / 15) <= 1, qPrintable(where));
                QVERIFY2(std::abs(control->height() - w.controlTwips.height() * factor / 15) <= 1, qPrintable(where));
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
};

// At 200 % on a 1600 x 1200 screen, set before the application starts.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" FRONTEND_FIXTURES "/screens/1600x1200.json");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ScreenFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
