// The viewer's habits: Enter or a double-click on a file reads it, a result
// is opened by its path, and the folder shown last is remembered from one
// start to the next (in the test location of the settings, never the user's).

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "viewer/file_browser.h"
#include "viewer/form2.h"
#include "viewer/last_folder.h"
#include "viewer_test_support.h"

using tessaray::Form2;
using namespace viewer_test;

class ViewerHabitsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> folder_;
    QDir dir_;
    std::unique_ptr<tessaray::Module1> state_;
    std::unique_ptr<RecordingSink> sink_;

    tessaray::FileList* files(Form2& form) { return form.findChild<tessaray::FileList*>(QStringLiteral("File1")); }
    tessaray::FolderList* folders(Form2& form) { return form.findChild<tessaray::FolderList*>(QStringLiteral("Dir1")); }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // The settings live under the test location, not the user's configuration.
        const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tessaray"),
                                 QStringLiteral("Tessaray"));
        QVERIFY2(settings.fileName().contains(QStringLiteral("/.qttest/")), qPrintable(settings.fileName()));
    }
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        dir_ = QDir(QFileInfo(folder_->path()).canonicalFilePath());
        writeFile(dir_, "first.csv", resultText(peakedRows(40, 20)));
        writeFile(dir_, "second.csv", resultText(peakedRows(60, 30)));
        state_ = std::make_unique<tessaray::Module1>();
        fillCoefficients(*state_);
        sink_ = std::make_unique<RecordingSink>();
        tessaray::rememberFolder(QString());
    }

    // Enter on the selected file, or a double-click on a file, reads it as "OK" does.
    void activatingAFileReadsIt_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("Enter") << false;
        QTest::newRow("double-click") << true;
    }
    void activatingAFileReadsIt() {
        QFETCH(bool, doubleClick);
        Form2 form(*state_, *sink_);
        form.applyOpeningState();
        folders(form)->setPath(dir_.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        tessaray::FileList* list = files(form);
        QVERIFY(!form.document());
        const QList<QListWidgetItem*> found = list->findItems(QStringLiteral("second.csv"), Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        if (doubleClick) {
            const QPoint at = list->visualItemRect(found.first()).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        } else {
            QVERIFY(list->selectFile(QStringLiteral("second.csv")));
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Return);
        }
        QVERIFY(form.document());
        QCOMPARE(form.document()->path, dir_.filePath(QStringLiteral("second.csv")));
        QCOMPARE(form.document()->tables.rowCount, 60);
        QVERIFY(sink_->warnings.isEmpty());
    }

    // Tab into the file list: the first file is outlined as the current item
    // but not selected; Enter reads it as a double-click would, and the
    // preview shows it. In an empty list there is no current item, and Enter
    // asks for a file.
    void enterAfterTabReadsTheCurrentFile_data() {
        QTest::addColumn<bool>("emptyFolder");
        QTest::newRow("files listed") << false;
        QTest::newRow("empty folder") << true;
    }
    void enterAfterTabReadsTheCurrentFile() {
        QFETCH(bool, emptyFolder);
        const QString empty = dir_.filePath(QStringLiteral("empty"));
        QVERIFY(dir_.mkdir(QStringLiteral("empty")));
        Form2 form(*state_, *sink_);
        form.applyOpeningState();
        folders(form)->setPath(emptyFolder ? empty : dir_.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        tessaray::FileList* list = files(form);
        // "Exit" holds the focus when the window opens; the file list comes next.
        QCOMPARE(QApplication::focusWidget(), form.findChild<QWidget*>(QStringLiteral("Command3")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        QVERIFY(list->selectedItems().isEmpty());
        QTest::keyClick(list, Qt::Key_Return);
        if (emptyFolder) {
            QVERIFY(!list->currentItem());
            QCOMPARE(sink_->warnings, QStringList{QStringLiteral("ファイルを選んで下さい")});
            QVERIFY(!form.document());
            return;
        }
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(sink_->warnings.isEmpty());
        QVERIFY(form.document());
        QCOMPARE(form.document()->path, dir_.filePath(QStringLiteral("first.csv")));
        QCOMPARE(list->selectedFileName(), QStringLiteral("first.csv"));
        QCOMPARE(form.headerLines().size(), 11);
    }

    // A result opened by its path: its folder shown, the file selected and read.
    void openingAResultByItsPath() {
        Form2 form(*state_, *sink_);
        form.applyOpeningState();
        form.openResultFile(dir_.filePath(QStringLiteral("first.csv")));
        QVERIFY(form.document());
        QCOMPARE(form.document()->path, dir_.filePath(QStringLiteral("first.csv")));
        QCOMPARE(folders(form)->path(), dir_.path());
        QCOMPARE(files(form)->selectedFileName(), QStringLiteral("first.csv"));
        form.openResultFile(dir_.filePath(QStringLiteral("gone.csv")));
        QCOMPARE(sink_->warnings.size(), 1);
        QCOMPARE(form.document()->path, dir_.filePath(QStringLiteral("first.csv")));
    }

    // The folder shown last is where the next viewer opens, even after the
    // program ended; a folder that has gone, or a viewer that does not
    // remember, opens on the working folder.
    void theLastFolderIsRemembered() {
        const QString working = QDir::cleanPath(QDir::currentPath());
        QVERIFY(dir_.mkdir(QStringLiteral("inner")));
        const QString inner = dir_.filePath(QStringLiteral("inner"));
        {
            Form2 first(*state_, *sink_);
            first.setRemembersFolder(true);
            first.applyOpeningState();
            QCOMPARE(folders(first)->path(), working);
            folders(first)->setPath(inner);
        }
        QCOMPARE(tessaray::rememberedFolder(), inner);
        {
            Form2 next(*state_, *sink_);
            next.setRemembersFolder(true);
            next.applyOpeningState();
            QCOMPARE(folders(next)->path(), inner);
            QCOMPARE(files(next)->directory(), inner);
        }
        {
            Form2 forgetful(*state_, *sink_);
            forgetful.applyOpeningState();
            QCOMPARE(folders(forgetful)->path(), working);
            QCOMPARE(tessaray::rememberedFolder(), inner);
        }
        QVERIFY(QDir(inner).removeRecursively());
        QCOMPARE(tessaray::rememberedFolder(), QString());
        Form2 after(*state_, *sink_);
        after.setRemembersFolder(true);
        after.applyOpeningState();
        QCOMPARE(folders(after)->path(), working);
    }
};

QTEST_MAIN(ViewerHabitsTest)
#include "viewer_habits_test.moc"
