// The English interface: with the English catalogue installed, no text the
// program shows (window titles, labels, buttons, group boxes, combo items,
// table headers, tool tips, menus, the analysis plot's drawing, save dialog
// captions and every message box it is driven to) holds a Japanese
// character; every entry of the catalogue is translated. Without it, the
// Japanese texts are the original ones.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>
#include <optional>

#include "app/language.h"
#include "input/engine_launch.h"
#include "input/form1.h"
#include "input/run_parameter_file.h"
#include "shell/coefficient_table.h"
#include "shell/form3.h"
#include "shell/save_target.h"
#include "shell/ui_style.h"
#include "viewer/analysis_window.h"
#include "viewer/file_browser.h"
#include "viewer/form2.h"
#include "viewer/plot_canvas.h"
#include "viewer_test_support.h"

using tessaray::Language;
using tessaray::LanguageInstallation;
using viewer_test::RecordingSink;

namespace {

// Hiragana, Katakana, CJK ideographs and their punctuation, full-width forms.
bool isJapanese(char32_t c) {
    // Each range is closed at both ends. A character outside all six, such as a Latin letter, '±'
    // or '—', counts as not Japanese, so those signs may appear in English texts.
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}
// An empty text holds no Japanese and returns false. toUcs4 joins surrogate pairs into whole code
// points first. Characters above U+FFFF never fall in any range, so they never count.
bool hasJapanese(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        if (isJapanese(c)) return true;
    }
    return false;
}

// Every text a window shows, each with where it was found.
QList<QPair<QString, QString>> visibleTexts(QWidget* window) {
    QList<QPair<QString, QString>> texts;
    // Empty texts are skipped, so a widget without a tool tip or caption adds nothing to the count
    // that checkEnglish returns. Each text's place is the widget's object name followed by the
    // kind of text.
    const auto add = [&](QObject* where, const QString& what, const QString& text) {
        if (!text.isEmpty()) texts.append({where->objectName() + QLatin1Char(' ') + what, text});
    };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren walks the whole tree below the window but leaves out the window itself.
    // Prepending it makes the window's own title and tool tip part of the check.
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        // Only top-level widgets show a title, so a child's windowTitle is not read.
        if (w->isWindow()) add(w, QStringLiteral("title"), w->windowTitle());
        add(w, QStringLiteral("tool tip"), w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w)) add(w, QStringLiteral("label"), label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) add(w, QStringLiteral("button"), button->text());
        if (auto* group = qobject_cast<QGroupBox*>(w)) add(w, QStringLiteral("group"), group->title());
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) add(w, QStringLiteral("combo item"), combo->itemText(i));
        }
        // A table view without a model is passed over; with one, its headers and cell tool tips
        // are read from the model rather than from the view.
        if (auto* table = qobject_cast<QTableView*>(w); table && table->model()) {
            const QAbstractItemModel* model = table->model();
            for (int c = 0; c < model->columnCount(); ++c) {
                add(w, QStringLiteral("column"), model->headerData(c, Qt::Horizontal).toString());
            }
            // Each row gives its vertical header once and a tool tip per cell. For the analysis
            // table's 14 rows that is 14 row captions plus up to 14 times the column count of tool
            // tips.
            for (int r = 0; r < model->rowCount(); ++r) {
                add(w, QStringLiteral("row"), model->headerData(r, Qt::Vertical).toString());
                for (int c = 0; c < model->columnCount(); ++c) {
                    add(w, QStringLiteral("tool tip"), model->index(r, c).data(Qt::ToolTipRole).toString());
                }
            }
        }
    }
    return texts;
}

// The number of texts checked; fails on the first Japanese one.
int checkEnglish(QWidget* window) {
    // The count returned is of non-empty texts. Callers assert a lower bound, so a result of -1
    // (Japanese found) and a window that shows too few texts both fail the same check.
    const auto texts = visibleTexts(window);
    for (const auto& [where, text] : texts) {
        if (hasJapanese(text)) {
            qWarning().noquote() << "Japanese in" << where << ":" << text;
            return -1;
        }
    }
    return static_cast<int>(texts.size());
}

// Empty texts are reported along with Japanese ones. A translation that comes out blank therefore
// also makes the comparison with an empty list fail, and that comparison prints the offending
// texts.
QStringList japaneseAmong(const QStringList& texts) {
    QStringList found;
    for (const QString& text : texts) {
        if (text.isEmpty() || hasJapanese(text)) found << text;
    }
    return found;
}

}  // namespace

class EnglishInterfaceTest : public QObject {
    Q_OBJECT

private:
    // Each test gets a fresh folder from init, and cleanup drops it. dir_ is only valid in
    // between.
    std::unique_ptr<viewer_test::TinyResultsFolder> folder_;
    QDir dir_;

    // A viewer on the work folder with its analysis window attached.
    std::unique_ptr<tessaray::Form2> viewer(tessaray::Module1& state, RecordingSink& sink) {
        // The coefficients are read from the copy in dir_ that init placed there. The analysis
        // window is attached to the form as a child, so the tests later find it with findChild.
        // The folder list is pointed at dir_ last, which fills File1 with the folder's files.
        auto form = std::make_unique<tessaray::Form2>(state, sink);
        form->setAnalysisCoefficients(tessaray::loadAnalysisCoefficients(dir_));
        tessaray::attachAnalysisWindow(*form, sink);
        form->applyOpeningState();
        form->findChild<tessaray::FolderList*>(QStringLiteral("Dir1"))->setPath(dir_.path());
        return form;
    }
    static bool read(tessaray::Form2& form, const QString& name) {
        // A name not listed in File1 gives false without reading anything. Otherwise success means
        // the form holds a document after readResultFile.
        if (!form.findChild<tessaray::FileList*>(QStringLiteral("File1"))->selectFile(name)) return false;
        form.readResultFile();
        return form.document() != nullptr;
    }

private slots:
    void init() {
        folder_ = std::make_unique<viewer_test::TinyResultsFolder>();
        // The coefficient file is copied per test because messagesAreEnglish deletes it and writes
        // a malformed one in its place.
        QVERIFY(folder_->make(true));
        dir_ = folder_->dir();
        QVERIFY(QFile::copy(QStringLiteral(SHIPPED_DATA "/Att_Coeff2023.dat"), dir_.filePath("Att_Coeff2023.dat")));
    }
    void cleanup() { folder_.reset(); }

    // Every entry of the catalogue kept in the repository comes out of the
    // compiled program translated, in English.
    void everyCatalogueEntryIsTranslated() {
        QFile ts(QStringLiteral(FRONTEND_FIXTURES "/../../translations/tessaray_en.ts"));
        QVERIFY(ts.open(QIODevice::ReadOnly));
        const LanguageInstallation english(Language::English);
        QVERIFY(english.programTextsLoaded());
        QXmlStreamReader xml(&ts);
        QString context;
        int entries = 0;
        while (!xml.atEnd()) {
            // In the catalogue each context's name element comes before its messages, so context
            // always holds the enclosing context when a source element is read.
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == QLatin1String("name")) context = xml.readElementText();
            if (xml.name() != QLatin1String("source")) continue;
            const QString source = xml.readElementText();
            // translate looks the source up under that context. An entry missing from the compiled
            // catalogue comes back as the source itself.
            const QString shown = QCoreApplication::translate(context.toUtf8().constData(), source.toUtf8().constData());
            // Three rules per entry: the text must differ from its source, must not be blank, and
            // must hold no Japanese. An English source carried over unchanged would therefore fail
            // too.
            QVERIFY2(shown != source && !shown.trimmed().isEmpty() && !hasJapanese(shown),
                     qPrintable(context + QLatin1String(": ") + source + QLatin1String(" -> ") + shown));
            // The place markers of the source stay in the translation.
            for (int n = 1; n <= 9; ++n) {
                const QString marker = QStringLiteral("%%1").arg(n);
                // A marker must be present in both texts or in neither. For example, "%1" in a
                // source obliges the translation to keep "%1", and a translation may not bring in
                // "%2" if the source lacks it.
                QCOMPARE(shown.contains(marker), source.contains(marker));
            }
            ++entries;
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // The lower bound catches a catalogue that parses cleanly yet yields almost no entries,
        // for example a wrong or truncated file.
        QVERIFY2(entries >= 100, qPrintable(QString::number(entries)));
    }

    void windowsShowNoJapanese() {
        const LanguageInstallation english(Language::English);
        tessaray::Module1 state;
        viewer_test::fillCoefficients(state);
        RecordingSink sink;

        tessaray::Form3 form3;
        // The bounds are the fewest non-empty texts each window is expected to show. A -1 from
        // Japanese fails them as well.
        QVERIFY(checkEnglish(&form3) >= 14);

        tessaray::Form1 form1(sink, [](int) {});
        QVERIFY(checkEnglish(&form1) >= 40);
        QCOMPARE(form1.findChild<QPushButton*>(QStringLiteral("Command4"))->text(), QStringLiteral("View results"));
        // The seed's English captions stay as they are.
        QCOMPARE(form1.findChild<QWidget*>(QStringLiteral("Option1"))->property("text").toString(),
                 QStringLiteral("Birch's formula"));

        const auto form2 = viewer(state, sink);
        QVERIFY(read(*form2, QStringLiteral("tiny.csv")));
        // Drawing the spectra first makes the plot's texts part of what is checked.
        form2->drawSpectra();
        QVERIFY(checkEnglish(form2.get()) >= 40);
        form2->findChild<QPushButton*>(QStringLiteral("AnalysisButton"))->click();
        auto* analysis = form2->findChild<tessaray::AnalysisWindow*>();
        QVERIFY(analysis);
        // The analysis window is checked only after it has drawn, so its table rows and captions
        // are filled.
        analysis->drawTrueFluence(2);
        QVERIFY(checkEnglish(analysis) >= 20);
        // With a companion file the table has 14 rows. Row 0 and row 8 captions are pinned,
        // including their double spaces.
        QCOMPARE(analysis->table()->model()->rowCount(), 14);
        QCOMPARE(analysis->table()->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("Incident  counts"));
        QCOMPARE(analysis->table()->model()->headerData(8, Qt::Vertical).toString(), QStringLiteral("0 cm  true fluence"));

        // The plot's drawing: its title, axes and legend, read from its SVG.
        const QString svg = dir_.filePath(QStringLiteral("spectra.svg"));
        QVERIFY(analysis->exportAnalysisPlot(svg));
        QFile drawing(svg);
        QVERIFY(drawing.open(QIODevice::ReadOnly));
        QXmlStreamReader picture(&drawing);
        QStringList drawn;  // the texts, not the font names of their attributes
        while (!picture.atEnd()) {
            // IncludeChildElements gathers text split over child elements of a text element.
            // Attributes are never read, so font family names cannot trip the check.
            if (picture.readNext() == QXmlStreamReader::StartElement && picture.name() == QLatin1String("text")) {
                drawn << picture.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            }
        }
        QVERIFY2(!picture.hasError(), qPrintable(picture.errorString()));
        // The axis label and the legend entry must be present, so an empty drawing cannot pass the
        // Japanese check.
        QVERIFY(drawn.contains(QStringLiteral("Energy (keV)")) && drawn.contains(QStringLiteral("Primary")));
        QCOMPARE(japaneseAmong(drawn), QStringList());

        // A result without its companion, and the save dialogs' captions.
        QVERIFY(read(*form2, QStringLiteral("alone.csv")));
        analysis->drawTrueFluence(0);
        QVERIFY(checkEnglish(analysis) >= 20);
        // alone.csv has no companion file, so the status text must begin with the missing
        // companion message.
        QVERIFY(analysis->statusText().startsWith(QStringLiteral("Companion file (.json) missing")));
        QStringList captions;
        // The chooser replaces the save dialog: it records the caption and the filters and returns
        // an empty name. Three save calls therefore give six entries.
        analysis->setSaveFileChooser([&](QWidget*, const QString& caption, const QString&, const QString& filters) {
            captions << caption << filters;
            return QString();
        });
        analysis->saveTableAs();
        analysis->savePlotAs(false);
        analysis->savePlotAs(true);
        QCOMPARE(captions.size(), 6);
        QCOMPARE(japaneseAmong(captions), QStringList());

        // The plot's context menu.
        auto* plot = form2->findChild<tessaray::PlotCanvas*>(QStringLiteral("Picture1"));
        QStringList menuTexts;
        // A zero timer runs at the next turn of an event loop. If the menu opened by the signal
        // runs its own loop, the timer fires inside it, reads the active popup's actions and
        // closes it, letting the emit return. If no menu is open, menuTexts stays empty and the
        // size check fails.
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions()) menuTexts << action->text();
                menu->close();
            }
        });
        emit plot->customContextMenuRequested(QPoint(10, 10));
        QCOMPARE(menuTexts.size(), 2);
        QCOMPARE(japaneseAmong(menuTexts), QStringList());
        // None of the steps above may have raised a warning, question or fatal message.
        QVERIFY(sink.warnings.isEmpty() && sink.questions.isEmpty() && sink.fatals.isEmpty());
    }

    // The message boxes, driven through the paths that show them.
    void messagesAreEnglish() {
        const LanguageInstallation english(Language::English);
        tessaray::Module1 state;
        viewer_test::fillCoefficients(state);
        RecordingSink sink;
        QStringList shown;

        // The condition window's refusals, one entry at a time.
        const QStringList refused[] = {{"1="},     {"1=abc"}, {"1=151"}, {"6=61"}, {"1=-5"},
                                       {"2=0"},    {"1=0"},   {"6=0"},   {"7=0"},  {"8=" + QString(27, u'a')},
                                       {"7=1e39"}, {"7=1e10"}};
        for (const QStringList& entries : refused) {
            tessaray::Form1 form(sink, [](int) {});
            for (const QString& entry : entries) {
                // "1=abc" sets Text1 to "abc", and "1=" sets Text1 empty. A fresh Form1 per list
                // means only that one field differs from the defaults.
                form.findChild<QLineEdit*>(QStringLiteral("Text") + entry.section(u'=', 0, 0))->setText(entry.section(u'=', 1));
            }
            QVERIFY(!form.validateConditions());
        }
        // One warning per refused entry, twelve in all.
        QCOMPARE(sink.warnings.size(), int(std::size(refused)));
        {
            tessaray::Form1 form(sink, [](int) {});
            // "tiny" becomes tiny.csv, which the work folder already holds. Declining the question
            // stops the run, and exactly one question is expected.
            form.findChild<QLineEdit*>(QStringLiteral("Text8"))->setText(QStringLiteral("tiny"));
            sink.answer = false;
            form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
            QCOMPARE(sink.questions.size(), 1);
            QVERIFY(sink.questions[0].contains(QStringLiteral("\"tiny.csv\" already exists")));
        }

        // The errors that end the program.
        QString error;
        // Saving into a folder that does not exist fails and fills error, which becomes shown[0].
        QVERIFY(!tessaray::saveRunParameterFile(QDir(dir_.filePath(QStringLiteral("no/such"))), {}, &error));
        shown << error;
        QVERIFY(QFile::remove(dir_.filePath(QStringLiteral("Att_Coeff2023.dat"))));
        // A line with the non-number "x" makes the coefficient table fail to load; its error is
        // shown[1].
        QVERIFY(viewer_test::writeFile(dir_, QStringLiteral("Att_Coeff2023.dat"), "1 2 x\n") != QString());
        QVERIFY(!tessaray::loadCoefficientTable(state, &error, dir_));
        shown << error;
        const QByteArray path = qgetenv("PATH");
        // PATH points at a folder that is never created, so the first start cannot find the engine
        // (shown[2]).
        qputenv("PATH", dir_.filePath(QStringLiteral("empty")).toLocal8Bit());
        const bool engineStarted = tessaray::startEngine(&error);
        shown << error;
        QVERIFY(viewer_test::writeFile(dir_, tessaray::kEngineProgramName, "#!/bin/sh\n") != QString());
        // An executable script with the engine's name is written into the work folder. The second
        // start is then expected to fail on the terminal instead, as the check on shown[3]
        // asserts.
        QFile::setPermissions(dir_.filePath(tessaray::kEngineProgramName), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const bool terminalStarted = tessaray::startEngine(&error);
        shown << error;
        // PATH is restored before any QVERIFY. A failing check returns from the test early, and
        // this order keeps PATH from being left pointing at the empty folder.
        qputenv("PATH", path);
        QVERIFY(!engineStarted && !terminalStarted);
        QVERIFY(shown[2].startsWith(QStringLiteral("The simulation program Corvane was not found\n")));
        QVERIFY(shown[3].startsWith(QStringLiteral("No terminal program was found")));
        shown << tessaray::engineCommand(QStringLiteral("/e/Corvane")).last();

        // The viewer's messages and the questions before a file is replaced.
        const auto form2 = viewer(state, sink);
        // Reading with no file selected raises the "choose a file" warning, the one
        // japaneseIsTheOriginal pins in Japanese.
        form2->readResultFile();
        QVERIFY(viewer_test::writeFile(dir_, QStringLiteral("bad.csv"), "not a result\r\n") != QString());
        QVERIFY(!read(*form2, QStringLiteral("bad.csv")));
        QVERIFY(read(*form2, QStringLiteral("tiny.csv")));
        // Answering no keeps tiny.csv while still recording the deletion question.
        sink.answer = false;
        form2->deleteResultFile();
        sink.answer = true;
        QVERIFY(tessaray::confirmReplacing(nullptr, sink, dir_.filePath(QStringLiteral("tiny.json"))));
        QVERIFY(viewer_test::writeFile(dir_, QStringLiteral("water.dat"), "0\n") != QString());
        // One description per kind of engine file: a result, its companion and a data file.
        for (const char* name : {"tiny.csv", "tiny.json", "water.dat"}) {
            const QString description = tessaray::engineFileDescription(dir_.filePath(QString::fromLatin1(name)));
            QVERIFY(!description.isEmpty());
            shown << description;
        }
        form2->findChild<QPushButton*>(QStringLiteral("AnalysisButton"))->click();
        auto* analysis = form2->findChild<tessaray::AnalysisWindow*>();
        QVERIFY(analysis);
        // A .txt target is refused for the plot, and the folder path itself is refused as a table
        // target.
        QVERIFY(!analysis->exportAnalysisPlot(dir_.filePath(QStringLiteral("plot.txt"))));
        QVERIFY(!analysis->exportTable(dir_.path()));
        // With no document shown, exporting the table fails as well.
        analysis->showDocument(nullptr);
        QVERIFY(!analysis->exportTable(dir_.filePath(QStringLiteral("table.csv"))));

        shown << sink.warnings << sink.questions << sink.fatals;
        // At least 25 texts are expected; on failure all of them are printed, joined by bars.
        QVERIFY2(shown.size() >= 25, qPrintable(shown.join(QLatin1String(" | "))));
        QCOMPARE(japaneseAmong(shown), QStringList());
    }

    // The sentence that names a file of the engine reads naturally in either
    // language with every kind of file it is filled with.
    void engineFilesAreNamedInPlainSentences_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("sentences");  // tiny.csv, tiny.json, b2f.dat, water.dat
        QTest::newRow("English") << true
                                 << QStringList{"tiny.csv is Corvane's result file (with its companion file tiny.json).\n",
                                                "tiny.json is Corvane's companion file of the result tiny.csv.\n",
                                                "b2f.dat is Corvane's conditions file.\n",
                                                "water.dat is Corvane's data file.\n"};
        QTest::newRow("Japanese") << false
                                  << QStringList{"tiny.csv は Corvane の計算結果ファイル（付随ファイル tiny.json があります）です。\n",
                                                 "tiny.json は Corvane の計算結果 tiny.csv の付随ファイルです。\n",
                                                 "b2f.dat は Corvane の計算条件ファイルです。\n",
                                                 "water.dat は Corvane のデータファイルです。\n"};
    }
    void engineFilesAreNamedInPlainSentences() {
        QFETCH(bool, english);
        QFETCH(QStringList, sentences);
        // The optional installs the English catalogue only for the English row. The Japanese row
        // runs with none.
        std::optional<LanguageInstallation> installed;
        if (english) installed.emplace(Language::English);
        // b2f.dat and water.dat are written here, next to tiny.csv and tiny.json that the work
        // folder already holds.
        for (const char* name : {"b2f.dat", "water.dat"})
            QVERIFY(viewer_test::writeFile(dir_, QString::fromLatin1(name), "0\r\n") != QString());
        const char* names[] = {"tiny.csv", "tiny.json", "b2f.dat", "water.dat"};
        for (int i = 0; i < 4; ++i) {
            RecordingSink sink;
            sink.answer = false;
            // With answerQueue set to {true, false}, the test expects exactly two questions and a
            // false result. It checks only the second question's opening sentence.
            sink.answerQueue = {true, false};
            QVERIFY(!tessaray::confirmReplacing(nullptr, sink, dir_.filePath(QString::fromLatin1(names[i]))));
            QCOMPARE(sink.questions.size(), 2);
            QVERIFY2(sink.questions[1].startsWith(sentences[i]), qPrintable(sink.questions[1]));
        }
    }

    // Without the English catalogue the texts are the original Japanese ones
    // in their design fonts.
    void japaneseIsTheOriginal() {
        tessaray::Module1 state;
        RecordingSink sink;
        tessaray::Form3 form3;
        QCOMPARE(form3.findChild<QLabel*>(QStringLiteral("Label23"))->text(),
                 QStringLiteral("モンテカルロシミュレーションを用いた"));
        tessaray::Form1 form1(sink, [](int) {});
        QCOMPARE(form1.findChild<QPushButton*>(QStringLiteral("Command4"))->text(), QStringLiteral("計算結果を見る"));
        auto* option = form1.findChild<QAbstractButton*>(QStringLiteral("Option7"));
        QCOMPARE(option->text(), QStringLiteral("定電圧"));
        // The option's font must match the design font at size 12 in pixel size, not just in text.
        QCOMPARE(option->font().pixelSize(), tessaray::designFont(tessaray::kMeiryo, 12).pixelSize());
        const auto form2 = viewer(state, sink);
        form2->readResultFile();
        // Exactly one warning, in Japanese, comes from reading with no file selected.
        QCOMPARE(sink.warnings, QStringList{QStringLiteral("ファイルを選んで下さい")});
    }
};

QTEST_MAIN(EnglishInterfaceTest)
#include "english_interface_test.moc"
