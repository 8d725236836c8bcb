// The result viewer window: its layout, the file lists, preview, reading,
// deletion, the opening state against Reset, and leaving the window.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <cstdio>

#include <memory>

#include "shell/artwork.h"
#include "shell/ui_style.h"
#include "viewer/file_browser.h"
#include "viewer/form2.h"
#include "viewer/plot_canvas.h"
#include "viewer_test_support.h"

using tessaray::Form2;
using tessaray::Module1;
using namespace viewer_test;

// Each test gets a new temporary folder, shared state with filled coefficients, a recording sink
// and a new viewer from init, and cleanup deletes the viewer. The tests reach the window through
// its named child controls and check the warnings and questions the sink recorded instead of
// showing dialogs.
class ViewerFormTest : public QObject {
    Q_OBJECT

private:
    // Replaced in each init, so the previous QTemporaryDir is destroyed then and by default
    // removes its folder with the files the last test wrote.
    std::unique_ptr<QTemporaryDir> folder_;
    QDir dir_;
    std::unique_ptr<Module1> state_;
    std::unique_ptr<RecordingSink> sink_;
    // A QPointer, not a unique_ptr, because closing the window deletes it; the pointer turns null
    // then, and exitAndCloseBox relies on that.
    QPointer<Form2> form_;

    // Stops the whole run with qFatal when no child has the name, so a renamed control shows up at
    // once instead of as a null dereference deep in a test.
    template <typename T>
    T* child(const char* name) {
        T* found = form_->findChild<T*>(QString::fromLatin1(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    QString text(const char* name) { return child<QLineEdit>(name)->text(); }
    // The tables of the document the viewer last read (empty before the first).
    const tessaray::ResultTables& tables() const {
        static const tessaray::ResultTables none;
        return form_->document() ? form_->document()->tables : none;
    }
    QString caption(const char* name) { return child<QLabel>(name)->text(); }
    tessaray::FileList* file1() { return child<tessaray::FileList>("File1"); }

    // Opens the viewer on the temporary folder and selects a file there.
    void openOn(const QString& fileName = QString()) {
        // The opening state returns the folder list to the current folder, so it must come before
        // setPath or it would undo the move to the temporary folder.
        form_->applyOpeningState();
        child<tessaray::FolderList>("Dir1")->setPath(dir_.path());
        // A failing QVERIFY here returns only from this helper; the test is marked failed, but the
        // caller's next lines still run.
        if (!fileName.isEmpty()) QVERIFY(file1()->selectFile(fileName));
    }

private slots:
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        dir_ = QDir(folder_->path());
        state_ = std::make_unique<Module1>();
        fillCoefficients(*state_);
        sink_ = std::make_unique<RecordingSink>();
        // Created with new and held by the QPointer because the window may delete itself.
        form_ = new Form2(*state_, *sink_);
    }
    // Deleting through a null QPointer is a no-op, so this is harmless after the window deleted
    // itself on close.
    void cleanup() { delete form_.data(); }

    void layoutFollowsTheDesign() {
        QCOMPARE(form_->objectName(), QStringLiteral("Form2"));
        // The design sizes are in twips and converted by tessaray::twips; equal minimum and
        // maximum sizes mean the window cannot be resized.
        QCOMPARE(form_->size(), QSize(tessaray::twips(18885), tessaray::twips(9480)));
        QCOMPARE(form_->minimumSize(), form_->maximumSize());
        QCOMPARE(form_->windowTitle(), QStringLiteral("Ｘ線スペクトル　　空気カーマ - 軟部組織吸収線量 換算係数"));
        // The viewer's own window icon, not the program's.
        QCOMPARE(form_->windowIcon().pixmap(32, 32).toImage(),
                 tessaray::artworkIcon(QStringLiteral("form2_icon")).pixmap(32, 32).toImage());
        // Controls sit at the design's twip rectangles, given as left, top, width and height.
        QCOMPARE(child<QWidget>("Picture1")->geometry(), tessaray::twipsRect(6480, 120, 8415, 8775));
        QCOMPARE(child<QWidget>("File1")->geometry(), tessaray::twipsRect(120, 2760, 4095, 2490));
        QCOMPARE(child<QPushButton>("Command2")->text(), QStringLiteral("Spectra draw"));
        QCOMPARE(child<QPushButton>("Command3")->toolTip(), QStringLiteral(" bye "));
        QCOMPARE(child<QRadioButton>("Option7")->text(), QStringLiteral("20 cm"));
        QCOMPARE(caption("Label30"), QStringLiteral("factors.  calculated by"));
        QCOMPARE(text("Text10"), QStringLiteral("Text10"));
        QCOMPARE(child<QPushButton>("Command4")->palette().color(QPalette::Button), tessaray::kLightCyan);
        QCOMPARE(child<QCheckBox>("Check2")->palette().color(QPalette::WindowText), tessaray::kGreen);
        // The focus chain starts at "Exit" and runs through the lists.
        QCOMPARE(child<QWidget>("Command3")->nextInFocusChain(), child<QWidget>("File1"));
        // The chain runs from Drive1 on to the plot picture, and the opening focus is on Exit.
        QCOMPARE(child<QWidget>("Drive1")->nextInFocusChain(), child<QWidget>("Picture1"));
        QCOMPARE(form_->focusWidget(), child<QWidget>("Command3"));
    }

    void drivesStartWithTheRoot() {
        auto* drives = child<tessaray::DriveList>("Drive1");
        // At least the root entry is listed, and it always comes first.
        QVERIFY(drives->count() >= 1);
        QCOMPARE(drives->itemData(0).toString(), QStringLiteral("/"));
        for (int i = 0; i < drives->count(); ++i) {
            const QString root = drives->itemData(i).toString();
            // Mount points under /proc, /sys and /dev are kept out of the drive list.
            QVERIFY2(!root.startsWith("/proc") && !root.startsWith("/sys") && !root.startsWith("/dev"), qPrintable(root));
        }
        // The current folder of "/" is the program's current folder.
        QCOMPARE(drives->currentFolderOf("/"), QDir::cleanPath(QDir::currentPath()));
    }

    void fileListShowsCsvFilesIgnoringCase() {
        // Only names ending in ".csv" in any case are listed; "old.csv.bak", the folder
        // "sub.csv.d" and "c.Csv" one level down must not appear.
        writeFile(dir_, "b.csv", "x");
        writeFile(dir_, "A.CSV", "x");
        writeFile(dir_, "notes.txt", "x");
        writeFile(dir_, "old.csv.bak", "x");
        QVERIFY(dir_.mkdir("sub.csv.d"));
        QVERIFY(dir_.mkpath("inner/deeper"));
        writeFile(QDir(dir_.filePath("inner")), "c.Csv", "x");
        openOn();
        QStringList names;
        for (int i = 0; i < file1()->count(); ++i) names << file1()->item(i)->text();
        // Only the top-level files "A.CSV" and "b.csv" are expected, with "A.CSV" first.
        QCOMPARE(names, (QStringList{"A.CSV", "b.csv"}));

        // Walking down into a folder and back up again.
        auto* dir1 = child<tessaray::FolderList>("Dir1");
        // Finds the row of "inner" by its cleaned path; inner stays -1 if the folder list does not
        // show it.
        int inner = -1;
        for (int row = 0; row < dir1->count(); ++row)
            if (dir1->folderAt(row) == QDir::cleanPath(dir_.filePath("inner"))) inner = row;
        QVERIFY(inner >= 0);
        // Emitting itemActivated stands in for a double-click or Enter on the row.
        emit dir1->itemActivated(dir1->item(inner));
        QCOMPARE(dir1->path(), QDir::cleanPath(dir_.filePath("inner")));
        QCOMPARE(file1()->count(), 1);
        QCOMPARE(file1()->item(0)->text(), QStringLiteral("c.Csv"));
        // Subfolders are listed below the current folder, so "deeper" is the last row once "inner"
        // is open.
        QVERIFY(dir1->folderAt(dir1->count() - 1).endsWith("/deeper"));
        // The row just above the current folder is its parent, so activating it walks back up to
        // the temporary folder.
        emit dir1->itemActivated(dir1->item(dir1->currentRow() - 1));
        QCOMPARE(dir1->path(), QDir::cleanPath(dir_.path()));
        QCOMPARE(file1()->count(), 2);
    }

    void previewShowsTheFirstTenLines() {
        writeFile(dir_, "run.csv", resultText(peakedRows(20, 5)));
        writeFile(dir_, "short.csv", "only line\r\n");
        openOn("run.csv");
        // Set to text only so the check below can show that previewing clears it.
        child<QLineEdit>("Text3")->setText("123");
        form_->previewResultFile();
        auto* preview = child<tessaray::PreviewBox>("Picture2");
        // The result file has more header lines than this, and only the first ten are shown.
        QCOMPARE(preview->lines().size(), 10);
        QCOMPARE(preview->lines().first(), QStringLiteral(" Constant potential rectification"));
        QCOMPARE(preview->lines().last(), QStringLiteral(" in water phantom"));
        QVERIFY(child<QPushButton>("Command4")->isEnabled());
        QVERIFY(text("Text3").isEmpty());

        QVERIFY(file1()->selectFile("short.csv"));
        form_->previewResultFile();
        // A file shorter than ten lines shows just its lines, with the CR LF removed.
        QCOMPARE(preview->lines(), QStringList{"only line"});
    }

    // Moving through File1 with the arrow keys moves the preview along, and
    // "OK" and "File delete" act on the file shown.
    void previewFollowsTheSelectionHoweverItMoves() {
        QByteArray high = resultText(peakedRows(20, 5));
        // Only the tube potential differs between the two files, so the second preview line tells
        // them apart.
        high.replace("Tube potential =   80.0 [kV]", "Tube potential =  150.0 [kV]");
        writeFile(dir_, "a80.csv", resultText(peakedRows(20, 5)));
        writeFile(dir_, "b150.csv", high);
        openOn();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_));
        auto* preview = child<tessaray::PreviewBox>("Picture2");
        const QRect first = file1()->visualItemRect(file1()->item(0));
        // A real mouse click at the centre of the first row runs the click path that selectFile
        // skips, including the focus handed to "OK".
        QTest::mouseClick(file1()->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(file1()->selectedFileName(), QStringLiteral("a80.csv"));
        QCOMPARE(preview->lines().value(1), QStringLiteral(" Tube potential =   80.0 [kV]"));
        QCOMPARE(form_->focusWidget(), child<QWidget>("Command1"));  // a click hands the focus to "OK"

        file1()->setFocus();
        QTest::keyClick(file1(), Qt::Key_Down);
        QCOMPARE(file1()->selectedFileName(), QStringLiteral("b150.csv"));
        QCOMPARE(preview->lines().value(1), QStringLiteral(" Tube potential =  150.0 [kV]"));
        // Arrow keys leave the focus in the list, so repeated presses keep moving the selection.
        QCOMPARE(form_->focusWidget(), static_cast<QWidget*>(file1()));  // the keys keep moving in the list
        form_->readResultFile();
        // Reading takes the file the keys moved to, not the one that was clicked.
        QCOMPARE(form_->headerLines().value(1), QStringLiteral(" Tube potential =  150.0 [kV]"));

        QTest::keyClick(file1(), Qt::Key_Up);
        QCOMPARE(preview->lines().value(1), QStringLiteral(" Tube potential =   80.0 [kV]"));
        // The answer queued for the confirmation question; the file deleted is the one shown after
        // the Up key.
        sink_->answer = true;
        form_->deleteResultFile();
        QCOMPARE(sink_->questions, QStringList{" このファイルを削除してもいいですか？　\na80.csv"});
        QVERIFY(!QFile::exists(dir_.filePath("a80.csv")));
        QVERIFY(QFile::exists(dir_.filePath("b150.csv")));
    }

    // A result written into the shown folder appears without Reset; the
    // selection and the preview stay on the file the user chose.
    void newResultsAppearWhileTheViewerIsOpen() {
        writeFile(dir_, "b.csv", resultText(peakedRows(20, 5)));
        writeFile(dir_, "gone.csv", "x\r\n");
        openOn("b.csv");
        form_->previewResultFile();
        const QStringList shown = child<tessaray::PreviewBox>("Picture2")->lines();
        QCOMPARE(shown.size(), 10);

        writeFile(dir_, "a-new.csv", "other\r\n");
        QVERIFY(QFile::remove(dir_.filePath("gone.csv")));
        // QTRY polls while events run, because the folder watch reports the new and removed files
        // asynchronously; the 2 counted are b.csv and a-new.csv.
        QTRY_COMPARE(file1()->count(), 2);
        QTRY_VERIFY(!file1()->findItems("a-new.csv", Qt::MatchExactly).isEmpty());
        // The new file sorts above b.csv, but the selection and preview stay on b.csv.
        QCOMPARE(file1()->item(0)->text(), QStringLiteral("a-new.csv"));
        QCOMPARE(file1()->selectedFileName(), QStringLiteral("b.csv"));
        QCOMPARE(child<tessaray::PreviewBox>("Picture2")->lines(), shown);

        // Another folder is watched instead once it is shown.
        QVERIFY(dir_.mkdir("inner"));
        // Moving to "inner" must move the watch with it, so a file written there is listed without
        // Reset.
        child<tessaray::FolderList>("Dir1")->setPath(dir_.filePath("inner"));
        QCOMPARE(file1()->count(), 0);
        writeFile(QDir(dir_.filePath("inner")), "inside.csv", "x\r\n");
        QTRY_COMPARE(file1()->count(), 1);
    }

    // The file whose conditions the preview shows gets new content: written
    // again in place (same name, same inode) or replaced by a rename. The
    // preview shows the new conditions each time, twice in a row.
    void previewFollowsTheShownFileWhenItIsRewritten_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("rewritten in place") << true;
        QTest::newRow("renamed over") << false;
    }
    void previewFollowsTheShownFileWhenItIsRewritten() {
        QFETCH(bool, inPlace);
        // writeFile returns the path it wrote, or an empty string on failure.
        const QString path = writeFile(dir_, "run.csv", resultText(peakedRows(20, 5)));
        openOn("run.csv");
        form_->previewResultFile();
        auto* preview = child<tessaray::PreviewBox>("Picture2");
        QCOMPARE(preview->lines().value(1), QStringLiteral(" Tube potential =   80.0 [kV]"));
        // Two changes in a row show the watch is still attached after the first change; a rename
        // gives the path a new inode, and a watch left on the old file would miss the second
        // change.
        for (const char* voltage : {" 120.0", "  60.0"}) {
            // The inode before the change is compared below to prove which kind of replacement
            // happened.
            struct stat before {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
            QByteArray text = resultText(peakedRows(20, 5));
            text.replace("Tube potential =   80.0", QByteArray("Tube potential = ") + voltage);
            if (inPlace) {
                QFile file(path);
                // " 120.0" and "  60.0" are six characters like "  80.0", so the new text is
                // exactly as long as the file; ReadWrite does not truncate, and the write replaces
                // every byte.
                QVERIFY(file.open(QIODevice::ReadWrite));
                QCOMPARE(file.write(text), text.size());
            } else {
                QVERIFY(!writeFile(dir_, "fresh.tmp", text).isEmpty());
                // rename swaps in the new file under the same name, and the path then refers to a
                // new inode.
                QVERIFY(::rename(QFile::encodeName(dir_.filePath("fresh.tmp")).constData(),
                                 QFile::encodeName(path).constData()) == 0);
            }
            struct stat after {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
            // The inode is the same only when the file was written in place.
            QCOMPARE(after.st_ino == before.st_ino, inPlace);
            QTRY_COMPARE(preview->lines().value(1),
                         QStringLiteral(" Tube potential = ") + QLatin1String(voltage) + QStringLiteral(" [kV]"));
            // The new content changes the preview but not the selection.
            QCOMPARE(file1()->selectedFileName(), QStringLiteral("run.csv"));
        }
    }

    void readWithoutSelectionAsksForAFile() {
        writeFile(dir_, "run.csv", resultText(peakedRows(20, 5)));
        openOn();
        // Reading with nothing selected only warns; no document is made and drawing stays
        // disabled.
        form_->readResultFile();
        QCOMPARE(sink_->warnings, QStringList{"ファイルを選んで下さい"});
        QVERIFY(!child<QPushButton>("Command2")->isEnabled());
        QVERIFY(!form_->document());
    }

    // From the keyboard: a click on a file leaves the focus on "OK", Enter
    // reads the file and moves the focus to "Spectra draw", Enter draws.
    void enterReadsThePreviewedFileAndDraws() {
        QFile::copy(FRONTEND_FIXTURES "/viewer/engine_80kV.csv", dir_.filePath("engine.csv"));
        openOn("engine.csv");
        form_->previewResultFile();
        QCOMPARE(form_->focusWidget(), child<QWidget>("Command1"));
        // Return on the focused "OK" button reads the previewed file.
        QTest::keyClick(form_->focusWidget(), Qt::Key_Return);
        QVERIFY(sink_->warnings.isEmpty());
        // The engine fixture holds 160 rows of bins.
        QCOMPARE(tables().rowCount, 160);
        QCOMPARE(form_->focusWidget(), child<QWidget>("Command2"));
        QTest::keyClick(form_->focusWidget(), Qt::Key_Return);
        QVERIFY(form_->plotState().axesDrawn);
    }

    // A real result file of the engine (80 kV, 160 rows).
    void readingAnEngineFileFillsTablesAndFactors() {
        QFile::copy(FRONTEND_FIXTURES "/viewer/engine_80kV.csv", dir_.filePath("engine.csv"));
        // Tissue coefficients rising from 1.001 by 0.001 per bin give the tissue/air ratios a
        // spread, so the factor texts are not all the same number.
        for (int i = 1; i <= tessaray::kBins; ++i) state_->TissueCoefficient[i] = 1.0 + 0.001 * i;
        openOn("engine.csv");
        // Set by hand so the check below can show that a successful read clears it.
        form_->plotState().axesDrawn = true;
        form_->readResultFile();
        QVERIFY(sink_->warnings.isEmpty());
        QCOMPARE(tables().rowCount, 160);
        QVERIFY(!form_->plotState().axesDrawn);
        QVERIFY(child<QPushButton>("Command2")->isEnabled());
        QCOMPARE(form_->focusWidget(), child<QWidget>("Command2"));
        // The engine file has eleven header lines before its table.
        QCOMPARE(form_->headerLines().size(), 11);
        // The third column of each of the six depths is the total and must equal the sum of the
        // first two in every bin.
        for (int k = 1; k <= 160; ++k)
            for (int d = 1; d <= 6; ++d)
                QCOMPARE(tables().depth[d][3][k], tables().depth[d][1][k] + tables().depth[d][2][k]);
        // Text4..Text10 carry the ratio of sums with the mask "0.000": a value
        // between the smallest and largest tissue/air ratio of the used bins.
        for (const char* name : {"Text4", "Text5", "Text6", "Text7", "Text8", "Text9", "Text10"}) {
            const QString shown = text(name);
            // The mask "0.000" gives exactly one digit before the point and three after it.
            QVERIFY2(QRegularExpression("^1\\.\\d\\d\\d$").match(shown).hasMatch(), qPrintable(shown));
            QVERIFY(shown.toDouble() > 1.0 && shown.toDouble() < 1.16);
        }
        QVERIFY(form_->document()->factors.MeanOfRatios[1] > 1.0 && form_->document()->factors.MeanOfRatios[1] < 1.16);
    }

    // The worked example through the window: Text boxes show the ratio of
    // sums, the factor label the mean of ratios once the spectrum is drawn.
    void factorsAppearWithTheirMask() {
        // Both coefficients are 1 in every bin except bin 200, where air is 2 and tissue 4.
        fillCoefficients(*state_, 1.0, 1.0);
        state_->AirCoefficient[200] = 2.0;
        state_->TissueCoefficient[200] = 4.0;
        std::vector<Row> rows;
        for (int k = 1; k <= 200; ++k) {
            // Equal counts of 5 in bins 100 and 200 only, so the tissue/air ratio is 1 in one bin
            // and 2 in the other; the expected 1.800 and 1.667 both lie between 1 and 2 and
            // differ, so the ratio of sums and the mean of ratios cannot be mixed up.
            const double v = (k == 100 || k == 200) ? 5.0 : 0.0;
            rows.push_back(makeRow(k, v, {0, v, v, v, v, v, v}, {0, 0, 0, 0, 0, 0, 0}));
        }
        writeFile(dir_, "example.csv", resultText(rows));
        openOn("example.csv");
        form_->readResultFile();
        QVERIFY(sink_->warnings.isEmpty());
        QCOMPARE(text("Text4"), QStringLiteral("1.800"));
        QCOMPARE(text("Text10"), QStringLiteral("1.800"));
        // The mean of ratios shows only after drawing, not after reading.
        QVERIFY(caption("Label6").isEmpty());
        form_->drawSpectra();
        QCOMPARE(caption("Label6"), QStringLiteral("1.667"));
        // With Option5 the factor goes to Label25, and Label7 stays empty.
        child<QRadioButton>("Option5")->setChecked(true);
        form_->drawSpectra();
        QCOMPARE(caption("Label25"), QStringLiteral("1.667"));
        QVERIFY(caption("Label7").isEmpty());

        // Another file read: no factor of the first file stays beside its own.
        rows.clear();
        for (int k = 1; k <= 200; ++k) {
            // Only bin 100 is filled, where tissue and air are both 1, so every factor of this
            // file is exactly 1.
            const double v = k == 100 ? 5.0 : 0.0;  // the bin where tissue and air agree
            rows.push_back(makeRow(k, v, {0, v, v, v, v, v, v}, {0, 0, 0, 0, 0, 0, 0}));
        }
        writeFile(dir_, "second.csv", resultText(rows));
        // QTRY because second.csv is listed only after the folder watch reports it.
        QTRY_VERIFY(file1()->selectFile(QStringLiteral("second.csv")));  // listed once the folder is watched again
        form_->readResultFile();
        // No label may keep a factor of example.csv once second.csv has been read.
        for (const char* label : {"Label6", "Label7", "Label17", "Label24", "Label25", "Label26", "Label27"}) {
            QVERIFY2(caption(label).isEmpty(), qPrintable(QString::fromLatin1(label) + " " + caption(label) + " " + sink_->warnings.join("|")));
        }
        child<QRadioButton>("Option1")->setChecked(true);
        form_->drawSpectra();
        QCOMPARE(caption("Label6"), QStringLiteral("1.000"));
        // Under Option1 only Label6 is filled; Label25, filled for the first file under Option5,
        // stays empty.
        QVERIFY(caption("Label25").isEmpty());
    }

    // A failed read shows its message and keeps the drawing switches and the
    // previous file's tables and factor texts.
    void failedReadKeepsThePreviousState() {
        writeFile(dir_, "good.csv", resultText(peakedRows(160, 40)));
        // A table of 301 rows is refused, while the 160 rows of good.csv are read.
        writeFile(dir_, "bad.csv", resultText(peakedRows(301, 40)));
        openOn("good.csv");
        form_->readResultFile();
        form_->drawSpectra();
        QVERIFY(form_->plotState().axesDrawn);
        // Kept to show that a failed read leaves the factor texts as they were.
        const QString factorText = text("Text5");
        QVERIFY(file1()->selectFile("bad.csv"));
        form_->readResultFile();
        QCOMPARE(sink_->warnings, QStringList{"ファイルが正しく読み込めません"});
        QVERIFY(form_->plotState().axesDrawn);
        QVERIFY(child<QPushButton>("Command2")->isEnabled());
        QCOMPARE(tables().rowCount, 160);
        QCOMPARE(text("Text5"), factorText);
    }

    void deleteAsksAndDeletesOnOk() {
        writeFile(dir_, "keep.csv", resultText(peakedRows(20, 5)));
        writeFile(dir_, "drop.csv", resultText(peakedRows(20, 5)));
        openOn("drop.csv");
        form_->previewResultFile();
        form_->readResultFile();
        form_->drawSpectra();

        // A refusal keeps the file and the drawing.
        sink_->answer = false;
        form_->deleteResultFile();
        // The question names the file it is about.
        QCOMPARE(sink_->questions, QStringList{" このファイルを削除してもいいですか？　\ndrop.csv"});
        QVERIFY(QFile::exists(dir_.filePath("drop.csv")));
        QVERIFY(form_->plotState().axesDrawn);

        sink_->answer = true;
        form_->deleteResultFile();
        QVERIFY(!QFile::exists(dir_.filePath("drop.csv")));
        QCOMPARE(file1()->count(), 1);
        QCOMPARE(file1()->item(0)->text(), QStringLiteral("keep.csv"));
        // Deleting empties the preview, clears the plot to white and resets the axes flag.
        QVERIFY(child<tessaray::PreviewBox>("Picture2")->lines().isEmpty());
        const QImage plot = child<tessaray::PlotCanvas>("Picture1")->image();
        QCOMPARE(plot.pixelColor(plot.width() / 2, plot.height() / 2), QColor(Qt::white));
        QVERIFY(!form_->plotState().axesDrawn);
        QVERIFY(!child<QPushButton>("Command4")->isEnabled());  // nothing selected to delete

        // Nothing selected any more: no question, nothing deleted.
        form_->deleteResultFile();
        // The third call asked nothing, so only the two earlier questions are recorded.
        QCOMPARE(sink_->questions.size(), 2);
        QVERIFY(QFile::exists(dir_.filePath("keep.csv")));
    }

    // A result's companion goes with it, both named in the question.
    void deleteTakesTheCompanionAlong() {
        writeFile(dir_, "drop.csv", resultText(peakedRows(20, 5)));
        // The companion is matched ignoring case and named in the question as it is spelled on
        // disk; keep.json belongs to no result and stays.
        writeFile(dir_, "Drop.JSON", "{}");
        writeFile(dir_, "keep.json", "{}");
        openOn("drop.csv");
        form_->previewResultFile();
        sink_->answer = false;
        form_->deleteResultFile();
        QCOMPARE(sink_->questions, QStringList{" このファイルを削除してもいいですか？　\ndrop.csv\nDrop.JSON"});
        QVERIFY(QFile::exists(dir_.filePath("drop.csv")) && QFile::exists(dir_.filePath("Drop.JSON")));
        sink_->answer = true;
        form_->deleteResultFile();
        QVERIFY(!QFile::exists(dir_.filePath("drop.csv")));
        QVERIFY(!QFile::exists(dir_.filePath("Drop.JSON")));
        QVERIFY(QFile::exists(dir_.filePath("keep.json")));
        QVERIFY(sink_->warnings.isEmpty());
    }

    // When the selection is lost (another folder, the file removed from
    // outside) the preview is emptied and "File delete" disabled.
    void aLostSelectionLeavesNothingToDelete() {
        writeFile(dir_, "run.csv", resultText(peakedRows(20, 5)));
        QVERIFY(dir_.mkdir("other"));
        auto* preview = child<tessaray::PreviewBox>("Picture2");
        auto* remove = child<QPushButton>("Command4");
        // A failing QVERIFY in the lambda returns only from the lambda.
        const auto selectRun = [&] {
            openOn("run.csv");
            form_->previewResultFile();
            QCOMPARE(preview->lines().size(), 10);
            QVERIFY(remove->isEnabled());
        };
        selectRun();
        // Showing another folder loses the selection, so the preview empties and delete is
        // disabled.
        child<tessaray::FolderList>("Dir1")->setPath(dir_.filePath("other"));
        QVERIFY(preview->lines().isEmpty());
        QVERIFY(!remove->isEnabled());

        selectRun();
        QVERIFY(dir_.remove("run.csv"));
        // The file is removed from outside the viewer, so the watch needs time to report it.
        QTRY_VERIFY(file1()->count() == 0);
        QTRY_VERIFY(preview->lines().isEmpty());
        QVERIFY(!remove->isEnabled());
        // With nothing selected, delete asks no question.
        form_->deleteResultFile();
        QVERIFY(sink_->questions.isEmpty());
    }

    // Reset and the opening state share most steps; Reset keeps the
    // magnification and the folder and clears the preview, the opening state
    // selects "1.0", keeps the preview and returns to the current folder.
    void resetAgainstOpeningState() {
        writeFile(dir_, "run.csv", resultText(peakedRows(160, 40)));
        auto prepare = [this] {
            openOn("run.csv");
            form_->previewResultFile();
            form_->readResultFile();
            // Option12 sets the vertical scale to 0.25 and Option8 normalizes to the largest
            // total, as the checks in this lambda show; Check2 is unchecked so both resets can be
            // seen to check it again.
            child<QRadioButton>("Option12")->click();
            child<QRadioButton>("Option8")->click();
            child<QCheckBox>("Check2")->setChecked(false);
            form_->drawSpectra();
            // Tracking the cursor shows Line1, which both resets must hide.
            form_->trackCursor(1000.0f, 500.0f);
            QVERIFY(child<QWidget>("Line1")->isVisibleTo(form_));
            QCOMPARE(form_->plotState().verticalScale, 0.25);
            QCOMPARE(form_->plotState().normalization, tessaray::Normalization::LargestTotal);
        };
        // The steps shared by Reset and the opening state; the read tables survive both.
        auto checkShared = [this] {
            QVERIFY(!child<QWidget>("Line1")->isVisibleTo(form_));
            QVERIFY(!child<QWidget>("Line2")->isVisibleTo(form_));
            QVERIFY(text("Text1").isEmpty() && text("Text2").isEmpty() && text("Text3").isEmpty());
            QVERIFY(!child<QPushButton>("Command2")->isEnabled());
            QVERIFY(!child<QPushButton>("Command4")->isEnabled());
            QVERIFY(child<QCheckBox>("Check2")->isChecked());
            QVERIFY(!form_->plotState().axesDrawn);
            QVERIFY(child<QRadioButton>("Option9")->isChecked());
            QCOMPARE(form_->plotState().normalization, tessaray::Normalization::OwnMaximum);
            QVERIFY(caption("Label6").isEmpty());
            QCOMPARE(tables().rowCount, 160);  // the tables stay
        };

        prepare();
        form_->resetViewer();
        checkShared();
        // Reset keeps the chosen magnification and the folder but empties the preview.
        QVERIFY(child<QRadioButton>("Option12")->isChecked());
        QCOMPARE(form_->plotState().verticalScale, 0.25);
        QVERIFY(child<tessaray::PreviewBox>("Picture2")->lines().isEmpty());
        QCOMPARE(child<tessaray::FolderList>("Dir1")->path(), QDir::cleanPath(dir_.path()));

        prepare();
        form_->applyOpeningState();
        checkShared();
        // The opening state selects Option10 and returns to the scale of 1.0.
        QVERIFY(child<QRadioButton>("Option10")->isChecked());
        QCOMPARE(form_->plotState().verticalScale, 1.0);
        // Another folder, nothing selected in it: nothing previewed.
        QVERIFY(child<tessaray::PreviewBox>("Picture2")->lines().isEmpty());
        // The opening state goes back to the program's current folder, where nothing is selected.
        QCOMPARE(child<tessaray::FolderList>("Dir1")->path(), QDir::cleanPath(QDir::currentPath()));
    }

    void exitAndCloseBox() {
        QSignalSpy exits(form_.data(), &Form2::exitRequested);
        QSignalSpy closes(form_.data(), &Form2::closedByUser);
        form_->show();
        // Exit only emits exitRequested; it does not count as closing by the user.
        child<QPushButton>("Command3")->click();
        QCOMPARE(exits.count(), 1);
        QCOMPARE(closes.count(), 0);

        // A marker in the shared state to show that closing the window does not reset it.
        state_->AirCoefficient[1] = 42.0;
        form_->close();
        QCOMPARE(closes.count(), 1);
        // QTRY lets pending events run until the window is gone and the QPointer turns null.
        QTRY_VERIFY(form_.isNull());  // the window deletes itself
        QCOMPARE(state_->AirCoefficient[1], 42.0);  // the shared state stays
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot as a test, with
// init and cleanup around each one.
QTEST_MAIN(ViewerFormTest)
#include "viewer_form_test.moc"
