// Moving between the windows: start, the explanation window's buttons, the
// condition window's exit and close box, the viewer's exit and close box.

#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "input/form1.h"
#include "input_support.h"
#include "shell/form3.h"
#include "app/navigator.h"
#include "shell/ui_style.h"
#include "viewer/form2.h"
#include "viewer/last_folder.h"

using namespace tessaray;
using namespace tessaray_test;

// Drives a Navigator built over a shared Module1 state, a RecordingSink and an EndRecorder, and
// checks which of Form3, Form1 and Form2 exist and are visible after each click, close or signal.
// Each test runs in a fresh temporary folder that init makes current and fills with the
// coefficient table, so the relative files Att_Coeff2023.dat and B2F.dat are found and created
// there. Program ends are seen as statuses in the EndRecorder and user messages as entries in the
// sink, so tests check both after each step. cleanup drops the Navigator, then restores the
// previous directory, then deletes the folder.
class NavigationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startShowsOnlyTheExplanation();
    void explanationWindowLayout();
    void cancelAndCloseBoxEndTheProgram_data();
    void cancelAndCloseBoxEndTheProgram();
    void missingTableEndsTheProgram();
    void okLoadsTheTableAndShowsForm1();
    void closingForm1RebuildsItWithDefaults();
    void viewerExitKeepsForm1Entries();
    void viewerCloseBoxDiscardsOnlyTheViewer();
    void exitFromForm1EndsTheProgram();
    void finishedRunNoticeOpensItsResult();

private:
    // Common opening for tests that need Form1: start, click OK on Form3, and record a failure if
    // no Form1 was built.
    void startAndPressOk();
    // The tests watch whether this file exists to see which paths keep it and which delete it.
    QString b2fPath() const { return work_->filePath(QStringLiteral("B2F.dat")); }

    // Held by pointer so that cleanup can delete the folder only after the previous directory is
    // current again.
    std::unique_ptr<QTemporaryDir> work_;
    // Directory current before init, put back in cleanup so that later tests do not run inside a
    // deleted folder.
    QString previousDir_;
    // Handed to the Navigator in init; the tests read its coefficient arrays after OK to see
    // whether the table was loaded into it.
    Module1 state_;
    RecordingSink messages_;
    EndRecorder ends_;
    // Built last in init, because it takes state_, messages_ and the end function.
    std::unique_ptr<Navigator> navigator_;
};

void NavigationTest::initTestCase() {
    // The viewer remembers its folder in the settings: the test location's, never the user's.
    QStandardPaths::setTestModeEnabled(true);
}

void NavigationTest::init() {
    // Each test gets its own folder, made current so the Navigator's relative file names resolve
    // inside it.
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
    previousDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work_->path()));
    // The table OK loads; missingTableEndsTheProgram deletes it to take the failure path.
    QVERIFY(writeFile(work_->filePath(QStringLiteral("Att_Coeff2023.dat")), coefficientTableText()));
    // These members outlive a single test, so they are reset here to keep one test's values out of
    // the next.
    state_ = Module1{};
    messages_.messages.clear();
    ends_.statuses.clear();
    navigator_ = std::make_unique<Navigator>(state_, messages_, ends_.function());
}

void NavigationTest::cleanup() {
    // The Navigator and its windows go first, while the temporary folder is still current; the
    // folder itself is removed last.
    navigator_.reset();
    QDir::setCurrent(previousDir_);
    work_.reset();
}

void NavigationTest::startAndPressOk() {
    navigator_->start();
    navigator_->form3()->okButton()->click();
    QVERIFY(navigator_->form1());
}

void NavigationTest::startShowsOnlyTheExplanation() {
    navigator_->start();
    QVERIFY(navigator_->form3());
    QVERIFY(navigator_->form3()->isVisible());
    QVERIFY(!navigator_->form1());
    QVERIFY(!navigator_->form2());
    // The focus check below only holds once the window is active, so wait for that first.
    QVERIFY(QTest::qWaitForWindowActive(navigator_->form3()));
    QCOMPARE(QApplication::focusWidget(), navigator_->form3()->okButton());
    // Zero proves that start alone does not load the table; OK does.
    QCOMPARE(state_.AirCoefficient[1], 0.0);  // nothing loaded before "OK"
}

void NavigationTest::explanationWindowLayout() {
    navigator_->start();
    Form3* form3 = navigator_->form3();
    QCOMPARE(form3->objectName(), QStringLiteral("Form3"));
    QCOMPARE(form3->windowTitle(), QStringLiteral(" Air Kerma to absorbed dose of Soft tissue conversion factors "));
    // Equal minimum and maximum sizes make the window fixed at 838 by 530.
    QCOMPARE(form3->minimumSize(), QSize(838, 530));
    QCOMPARE(form3->maximumSize(), QSize(838, 530));
    QCOMPARE(form3->okButton()->objectName(), QStringLiteral("Command1"));
    QCOMPARE(form3->okButton()->geometry(), twipsRect(6840, 6480, 1695, 615));
    QCOMPARE(form3->cancelButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(form3->okButton()->palette().color(QPalette::Button), kLightYellow);
    QWidget* drawing = form3->findChild<QWidget*>(QStringLiteral("Picture2"));
    QVERIFY(drawing);
    QCOMPARE(drawing->geometry(), twipsRect(480, 2400, 5415, 5295));
    // The drawing is not blank: it paints well over a few colours.
    const QImage image = drawing->grab().toImage();
    // Sample every third pixel in both directions; more than 20 distinct colours means the drawing
    // painted, and the message reports the count on failure.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
    for (const char* name : {"Label23", "Label21", "Label7", "Label1", "Label22", "Label30", "Picture1", "Picture3"})
        QVERIFY2(form3->findChild<QWidget*>(QString::fromLatin1(name)), name);
    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the horizontal centre is checked, within 2 pixels.
    QVERIFY(qAbs(form3->frameGeometry().center().x() - screen.center().x()) <= 2);
}

void NavigationTest::cancelAndCloseBoxEndTheProgram_data() {
    // closeBox chooses the close box over Cancel; viewerVisited first goes through Form1 and the
    // viewer, so Form3 is reached again while a hidden Form2 still exists.
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<bool>("viewerVisited");
    QTest::newRow("Cancel") << false << false;
    QTest::newRow("close box") << true << false;
    QTest::newRow("Cancel with the viewer hidden") << false << true;
}

void NavigationTest::cancelAndCloseBoxEndTheProgram() {
    QFETCH(bool, closeBox);
    QFETCH(bool, viewerVisited);
    if (viewerVisited) {
        // Form1 -> viewer -> Form1 -> close Form1: back on Form3 with the viewer hidden.
        startAndPressOk();
        navigator_->form1()->findChild<QPushButton*>(QStringLiteral("Command4"))->click();
        QVERIFY(navigator_->form2());
        // Emitting the signal directly stands for the viewer's exit button.
        emit navigator_->form2()->exitRequested();
        // close returns true only if the window accepted the close.
        QVERIFY(navigator_->form1()->close());
        QVERIFY(navigator_->form3()->isVisible());
        QVERIFY(navigator_->form2() && !navigator_->form2()->isVisible());
    } else {
        navigator_->start();
    }
    // Written just before ending, so that the check below shows this path leaves the file alone.
    QVERIFY(writeFile(b2fPath(), "0100.0\r\n"));
    if (closeBox) navigator_->form3()->close();
    else navigator_->form3()->cancelButton()->click();
    // Exactly one end, with status 0.
    QCOMPARE(ends_.statuses, std::vector<int>{0});
    QVERIFY(QFile::exists(b2fPath()));  // "B2F.dat" is left in place on this path
    QVERIFY(messages_.messages.empty());
}

void NavigationTest::missingTableEndsTheProgram() {
    QVERIFY(QFile::remove(work_->filePath(QStringLiteral("Att_Coeff2023.dat"))));
    navigator_->start();
    navigator_->form3()->okButton()->click();
    // A missing table gives exactly one fatal message: its first line is the translated notice,
    // and the lines after carry the file-not-found detail.
    QCOMPARE(int(messages_.messages.size()), 1);
    QCOMPARE(messages_.messages[0].kind, QStringLiteral("fatal"));
    QCOMPARE(messages_.messages[0].text.section(u'\n', 0, 0), QStringLiteral("係数ファイル Att_Coeff2023.dat が見つかりません"));
    QVERIFY2(messages_.messages[0].text.section(u'\n', 1).contains(QStringLiteral("Att_Coeff2023.dat: file not found")),
             qPrintable(messages_.messages[0].text));
    // Status 1 here, against 0 for Cancel and Exit, and no Form1 is built.
    QCOMPARE(ends_.statuses, std::vector<int>{1});
    QVERIFY(!navigator_->form1());
}

void NavigationTest::okLoadsTheTableAndShowsForm1() {
    startAndPressOk();
    QVERIFY(navigator_->form1()->isVisible());
    QVERIFY(!navigator_->form3()->isVisible());
    // Entries in both arrays match the fixture table, so OK loaded the table into the shared
    // state.
    QCOMPARE(state_.AirCoefficient[160], tableValue(160, 5));
    QCOMPARE(state_.TissueCoefficient[300], tableValue(300, 6));
    QVERIFY(messages_.messages.empty());
    QVERIFY(ends_.statuses.empty());
}

void NavigationTest::closingForm1RebuildsItWithDefaults() {
    startAndPressOk();
    QPointer<Form1> first = navigator_->form1();
    // An entry that differs from the default 100, saved by Command1, which creates B2F.dat.
    first->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("80"));
    first->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    QVERIFY(QFile::exists(b2fPath()));
    // Closing Form1 deletes B2F.dat and goes back to Form3, and the Navigator forgets Form1.
    QVERIFY(first->close());
    QVERIFY(!QFile::exists(b2fPath()));
    QVERIFY(navigator_->form3()->isVisible());
    QVERIFY(!navigator_->form1());
    // "OK" at once, before the old window is gone: a new one with the defaults.
    state_.AirCoefficient[160] = 0;
    navigator_->form3()->okButton()->click();
    QVERIFY(navigator_->form1());
    // The old window may still exist while deletion is pending, so a different pointer shows that
    // a new Form1 was built.
    QVERIFY(navigator_->form1() != first.data());
    // Defaults of the new window: Text1 is "100" and Command2 is off.
    QCOMPARE(navigator_->form1()->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("100"));
    QVERIFY(!navigator_->form1()->findChild<QPushButton*>(QStringLiteral("Command2"))->isEnabled());
    QCOMPARE(state_.AirCoefficient[160], tableValue(160, 5));  // reloaded
    // Runs the event loop until the old Form1 is actually deleted.
    QTRY_VERIFY(first.isNull());
    QVERIFY(ends_.statuses.empty());
}

void NavigationTest::viewerExitKeepsForm1Entries() {
    startAndPressOk();
    Form1* form1 = navigator_->form1();
    form1->findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(QStringLiteral("17"));
    // Command1 saves the entries (and B2F.dat) and turns Command2 on; Command4 then opens the
    // viewer and hides Form1.
    form1->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    form1->findChild<QPushButton*>(QStringLiteral("Command4"))->click();
    Form2* viewer = navigator_->form2();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QVERIFY(!form1->isVisible());
    emit viewer->exitRequested();
    QVERIFY(form1->isVisible());
    QVERIFY(!viewer->isVisible());
    // Exit shows the same Form1 again, with its entries and button state intact.
    QCOMPARE(navigator_->form1(), form1);
    QCOMPARE(form1->findChild<QLineEdit*>(QStringLiteral("Text2"))->text(), QStringLiteral("17"));
    QVERIFY(form1->findChild<QPushButton*>(QStringLiteral("Command2"))->isEnabled());
    QVERIFY(QFile::exists(b2fPath()));  // survives the visit to the viewer
    // Opening again reuses the hidden viewer.
    form1->findChild<QPushButton*>(QStringLiteral("Command4"))->click();
    // The second Command4 shows the hidden viewer again instead of building one.
    QCOMPARE(navigator_->form2(), viewer);
    QVERIFY(viewer->isVisible());
}

void NavigationTest::viewerCloseBoxDiscardsOnlyTheViewer() {
    startAndPressOk();
    Form1* form1 = navigator_->form1();
    form1->findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(QStringLiteral("17"));
    // No Command1 here: the unsaved entry must still survive the viewer's close box.
    form1->findChild<QPushButton*>(QStringLiteral("Command4"))->click();
    QPointer<Form2> viewer = navigator_->form2();
    // The close box destroys only the viewer: the Navigator forgets it and shows Form1 again.
    QVERIFY(viewer->close());
    QVERIFY(form1->isVisible());
    QVERIFY(!navigator_->form2());
    QTRY_VERIFY(viewer.isNull());
    QCOMPARE(form1->findChild<QLineEdit*>(QStringLiteral("Text2"))->text(), QStringLiteral("17"));
    // With the old viewer gone, Command4 builds a new one.
    form1->findChild<QPushButton*>(QStringLiteral("Command4"))->click();
    QVERIFY(navigator_->form2());
    QVERIFY(navigator_->form2()->isVisible());
}

void NavigationTest::exitFromForm1EndsTheProgram() {
    startAndPressOk();
    // Command1 creates B2F.dat; Command3 deletes it and ends with status 0.
    navigator_->form1()->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    QVERIFY(QFile::exists(b2fPath()));
    navigator_->form1()->findChild<QPushButton*>(QStringLiteral("Command3"))->click();
    QVERIFY(!QFile::exists(b2fPath()));
    QCOMPARE(ends_.statuses, std::vector<int>{0});
}

// The button of the finished-run notice opens the viewer on that run's
// result, read; the viewer remembers its folder for the next start.
void NavigationTest::finishedRunNoticeOpensItsResult() {
    startAndPressOk();
    Form1* form1 = navigator_->form1();
    QVERIFY(QDir(work_->path()).mkdir(QStringLiteral("runs")));
    // Canonical path, the form compared with the remembered folder at the end.
    const QString folder = QFileInfo(work_->filePath(QStringLiteral("runs"))).canonicalFilePath();
    const QString result = QDir(folder).filePath(QStringLiteral("run.csv"));
    QVERIFY(QFile::copy(QStringLiteral(FRONTEND_FIXTURES "/viewer/engine_80kV.csv"), result));
    // Emitting finished stands for a completed run, with the copied result as its output.
    emit form1->runCompletion().finished(result);
    auto* open = form1->findChild<QPushButton*>(QStringLiteral("Command5"));
    // The notice shows Command5 only after a run finishes.
    QVERIFY(!open->isHidden());
    open->click();
    Form2* viewer = navigator_->form2();
    QVERIFY(viewer && viewer->isVisible());
    QVERIFY(!form1->isVisible());
    QVERIFY(viewer->document());
    QCOMPARE(viewer->document()->path, result);
    QVERIFY(messages_.messages.empty());
    // Settings are in test mode, set in initTestCase, so the remembered folder goes to the test
    // location.
    QCOMPARE(tessaray::rememberedFolder(), folder);
}

// QTEST_MAIN creates the application object that the windows need.
QTEST_MAIN(NavigationTest)
#include "navigation_test.moc"
