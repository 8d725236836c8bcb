// Numbers out of the viewer: the per-bin spectra as CSV from the source shown,
// saved only where no file of the engine is lost; the caption of exported
// pictures; Ctrl+C on the tables of the viewer's windows.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <memory>

#include "analysis/figure_table.h"
#include "shell/file_lookup.h"
#include "viewer/analysis_window.h"
#include "viewer/file_browser.h"
#include "viewer/form2.h"
#include "viewer/per_bin_csv.h"
#include "viewer/table_copy.h"
#include "viewer_test_support.h"

using tessaray::Form2;
using namespace viewer_test;

namespace {

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class ViewerExportTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<viewer_test::TinyResultsFolder> folder_;
    QDir dir_;
    std::unique_ptr<tessaray::Module1> state_;
    std::unique_ptr<RecordingSink> sink_;
    std::unique_ptr<Form2> form_;

    void read(const QString& name) {
        form_->findChild<tessaray::FolderList*>(QStringLiteral("Dir1"))->setPath(dir_.path());
        QVERIFY(form_->findChild<tessaray::FileList*>(QStringLiteral("File1"))->selectFile(name));
        form_->readResultFile();
        QVERIFY2(sink_->warnings.isEmpty(), qPrintable(sink_->warnings.join(" | ")));
    }

    // The lines of a CSV text, checked to end in CR LF each.
    static QList<QByteArray> csvLines(const QByteArray& text) {
        if (!text.endsWith("\r\n") || text.count('\n') != text.count("\r\n")) return {};
        QList<QByteArray> lines = text.split('\n');
        lines.removeLast();
        for (QByteArray& line : lines) line.chop(1);
        return lines;
    }

private slots:
    void init() {
        folder_ = std::make_unique<viewer_test::TinyResultsFolder>();
        QVERIFY(folder_->make(true));
        dir_ = folder_->dir();
        state_ = std::make_unique<tessaray::Module1>();
        fillCoefficients(*state_);
        sink_ = std::make_unique<RecordingSink>();
        form_ = std::make_unique<Form2>(*state_, *sink_);
        form_->setAnalysisCoefficients(tessaray::loadAnalysisCoefficients(QDir(QStringLiteral(SHIPPED_DATA))));
        form_->applyOpeningState();
    }
    void cleanup() {
        form_.reset();
        folder_.reset();
    }

    // A header row first, then one row per bin holding every value and u of
    // the shown spectra to the bit, and in constant columns which source and
    // uncertainty they are, the result and its conditions; CR LF.
    void csvHoldsTheShownSpectra_data() {
        QTest::addColumn<bool>("trueFluence");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("uncertainty");
        QTest::newRow("counting rule") << false << QByteArray("counting rule") << QByteArray("Poisson");
        QTest::newRow("true fluence") << true << QByteArray("true fluence") << QByteArray("batch method");
    }
    void csvHoldsTheShownSpectra() {
        QFETCH(bool, trueFluence);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, uncertainty);
        read(QStringLiteral("tiny.csv"));
        form_->setTrueFluenceShown(trueFluence);
        const tessaray::SpectraTables shown = form_->shownSpectra();
        const QList<QByteArray> lines = csvLines(tessaray::spectraCsv(*form_->document(), shown));
        QCOMPARE(lines.size(), 1 + 2);
        // No text cell of this result holds a comma, so a plain split finds the cells.
        const QList<QByteArray> header = lines[0].split(',');
        const qsizetype perBin = 3 + 6 * 6;
        QCOMPARE(header.mid(0, 5), (QList<QByteArray>{"keV", "incident", "u_incident", "primary_0cm", "u_primary_0cm"}));
        QCOMPARE(header[perBin - 1], QByteArray("u_total_20cm"));
        const QList<QByteArray> constantNames{"source", "quantity", "uncertainty", "result_file", "tube_potential_kV",
                                              "target_angle_deg", "inherent_filtration_mmAl", "aluminium_filter_mm",
                                              "copper_filter_mm", "field_diameter_cm", "photons_per_cm2", "formula",
                                              "rectification", "phantom", "conditions"};
        QCOMPARE(header.mid(perBin), constantNames);
        const QList<QByteArray> constants{source, "", "", "tiny.csv", "1", "20", "2.5", "0", "0", "1", "100",
                                          "Birch", "constant potential", "water"};
        for (int bin = 1; bin <= 2; ++bin) {
            const QList<QByteArray> cells = lines[bin].split(',');
            QCOMPARE(cells.size(), header.size());
            QCOMPARE(cells[0].toDouble(), 0.5 * bin);
            QCOMPARE(cells[1].toDouble(), shown.values.incident[bin]);
            QCOMPARE(cells[2].toDouble(), shown.uncertainties.incident[bin]);
            for (int d = 1; d <= tessaray::kDepths; ++d) {
                for (int c = 1; c <= 3; ++c) {
                    const int at = 3 + 6 * (d - 1) + 2 * (c - 1);
                    QCOMPARE(cells[at].toDouble(), shown.values.depth[d][c][bin]);
                    QCOMPARE(cells[at + 1].toDouble(), shown.uncertainties.depth[d][c][bin]);
                }
            }
            for (qsizetype k = 0; k < constants.size(); ++k) {
                if (constants[k].isEmpty()) continue;  // descriptions, checked below
                QCOMPARE(cells[perBin + k], constants[k]);
            }
            QVERIFY(cells[perBin + 2].startsWith(uncertainty));
            QCOMPARE(QString::fromUtf8(cells.last()), tessaray::conditionsCaption(*form_->document()));
        }
        // Bin 2 at 0 cm: 100 and 20 counts, or the companion's fluence 1 and 0.3.
        const QList<QByteArray> bin2 = lines[2].split(',');
        if (trueFluence) {
            QCOMPARE(bin2[1], QByteArray("1"));
            QCOMPARE(bin2[2], QByteArray("0"));
            QVERIFY(std::abs(bin2[5].toDouble() - 0.3) < 1e-12);
        } else {
            QCOMPARE(bin2.mid(1, 9), (QList<QByteArray>{"100", "10", "100", "10", "20", QByteArray::fromStdString(
                                                            analysis::fileNumber(std::sqrt(20.0))), "120",
                                                        QByteArray::fromStdString(analysis::fileNumber(std::sqrt(120.0))),
                                                        "100"}));
        }
    }

    // The saved file is a plain table for Python: the csv module finds a
    // header row first and as many cells in every row, a quoted result name
    // with a comma included; pandas.read_csv takes it without arguments
    // (that part is skipped where /usr/bin/python3 has no pandas).
    void csvReadsInPythonWithoutOptions() {
        if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()) QSKIP("no /usr/bin/python3");
        read(QStringLiteral("tiny.csv"));
        tessaray::ResultDocument renamed = *form_->document();
        renamed.path = dir_.filePath(QStringLiteral("run, \"80 kV\".csv"));
        const QString path = dir_.filePath(QStringLiteral("for_python.csv"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(tessaray::spectraCsv(renamed, form_->shownSpectra()));
        out.close();
        const char* script = R"(
import csv, sys
path = sys.argv[1]
with open(path, newline='') as f:
    rows = list(csv.reader(f))
assert rows[0][:3] == ['keV', 'incident', 'u_incident'], rows[0][:3]
assert all(len(r) == len(rows[0]) for r in rows), [len(r) for r in rows]
assert [r[rows[0].index('result_file')] for r in rows[1:]] == ['run, "80 kV".csv'] * 2
print('csv', len(rows), len(rows[0]))
try:
    import pandas
except ImportError:
    print('no pandas')
    sys.exit(0)
table = pandas.read_csv(path)
assert list(table.columns) == rows[0]
assert table['keV'].tolist() == [0.5, 1.0]
assert table['tube_potential_kV'].tolist() == [1.0, 1.0]
assert table['total_0cm'].tolist() == [float(r[rows[0].index('total_0cm')]) for r in rows[1:]]
print('pandas', table.shape[0], table.shape[1])
)";
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
        QVERIFY(python.waitForFinished(60000));
        const QString said = QString::fromUtf8(python.readAllStandardOutput());
        QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
                 qPrintable(said + QString::fromUtf8(python.readAllStandardError())));
        QVERIFY2(said.startsWith(QStringLiteral("csv 3 54\n")), qPrintable(said));
        if (said.contains(QStringLiteral("no pandas"))) QSKIP("pandas is not installed for /usr/bin/python3");
        QVERIFY2(said.contains(QStringLiteral("pandas 2 54\n")), qPrintable(said));
    }

    // The button saves what the plot shows through the safe save path: the
    // name proposed beside the result, ".csv" added, an existing file
    // replaced only after the question, a file of the engine never.
    void saveNeverLosesAFileOfTheEngine() {
        read(QStringLiteral("tiny.csv"));
        QVERIFY(QDir(dir_).mkdir(QStringLiteral("folder.csv")));
        writeFile(dir_, "plain.csv", "old");
        writeFile(dir_, "B2F.dat", "conditions\r\n");
        const struct {
            const char* typed;     // what the user types; empty: cancelled
            const char* written;   // the file the save goes to
            bool trueFluence;
            QList<bool> answers;   // the answers to the questions asked
            int questions;
            bool refused;          // a warning instead
            bool replaced;
        } cases[] = {
            {"", "tiny_spectra.csv", false, {}, 0, false, false},
            {"tiny_spectra", "tiny_spectra.csv", false, {}, 0, false, true},
            {"tiny_spectra.csv", "tiny_spectra.csv", true, {false}, 1, false, false},
            {"TINY_SPECTRA.CSV", "tiny_spectra.csv", true, {true}, 1, false, true},
            {"plain", "plain.csv", false, {true}, 1, false, true},
            {"tiny", "tiny.csv", false, {true, true}, 0, true, false},        // the result with its companion
            {"ALONE.csv", "alone.csv", false, {true, true}, 0, true, false},  // a result alone
            {"folder.csv", "folder.csv", false, {true}, 0, true, false},
        };
        for (const auto& c : cases) {
            const QString where = QString::fromLatin1(c.typed);
            const QString target = dir_.filePath(QString::fromLatin1(c.written));
            const QByteArray before = readBytes(target);
            QString proposed;
            form_->setSpectraFileChooser([&](QWidget*, const QString&, const QString& shown, const QString&) {
                proposed = shown;
                return QString::fromLatin1(c.typed).isEmpty() ? QString() : dir_.filePath(QString::fromLatin1(c.typed));
            });
            form_->setTrueFluenceShown(c.trueFluence);
            sink_->questions.clear();
            sink_->warnings.clear();
            sink_->answerQueue = c.answers;
            form_->findChild<QPushButton*>(QStringLiteral("Command7"))->click();
            QCOMPARE(proposed, dir_.filePath(QStringLiteral("tiny_spectra.csv")));
            QVERIFY2(sink_->questions.size() == c.questions, qPrintable(where + ": " + sink_->questions.join(" | ")));
            QVERIFY2(sink_->warnings.size() == (c.refused ? 1 : 0), qPrintable(where + ": " + sink_->warnings.join(" | ")));
            if (c.refused) QVERIFY(sink_->warnings[0].contains(QString::fromLatin1(c.written)));
            const QByteArray after = readBytes(target);
            QVERIFY2((after != before) == c.replaced, qPrintable(where));
            if (c.replaced) {
                QVERIFY(after.startsWith("keV,incident,"));
                QVERIFY(after.contains(c.trueFluence ? ",true fluence," : ",counting rule,"));
            }
        }
        // Neither the companion nor "B2F.dat" is written, whatever the answers.
        for (const char* name : {"tiny.json", "b2f.dat"}) {
            const QString path = dir_.filePath(QString::fromLatin1(name));
            const QByteArray before = readBytes(tessaray::findFileIgnoringCase(dir_, QString::fromLatin1(name)));
            sink_->warnings.clear();
            sink_->answer = true;
            QVERIFY(!tessaray::SpectraExport::write(form_.get(), *sink_, path, *form_->document(), form_->shownSpectra()));
            QCOMPARE(sink_->warnings.size(), 1);
            QCOMPARE(readBytes(tessaray::findFileIgnoringCase(dir_, QString::fromLatin1(name))), before);
        }
        QVERIFY(readBytes(dir_.filePath("tiny.csv")) == readBytes(QStringLiteral(ANALYSIS_FIXTURES "/tiny.csv")));
    }

    // Nothing read: nothing to save.
    void saveWaitsForAResult() {
        QVERIFY(!form_->findChild<QPushButton*>(QStringLiteral("Command7"))->isEnabled());
        bool asked = false;
        form_->setSpectraFileChooser([&](QWidget*, const QString&, const QString&, const QString&) {
            asked = true;
            return dir_.filePath("x.csv");
        });
        form_->saveSpectraAs();
        QVERIFY(!asked);
        read(QStringLiteral("alone.csv"));
        QVERIFY(form_->findChild<QPushButton*>(QStringLiteral("Command7"))->isEnabled());
    }

    // The caption of exports names the file and its conditions on one line
    // (analysis_window_test finds it under the exported pictures).
    void captionNamesTheFileAndItsConditions() {
        read(QStringLiteral("tiny.csv"));
        const QString caption = tessaray::conditionsCaption(*form_->document());
        QVERIFY(caption.startsWith(QStringLiteral("tiny.csv  Constant potential rectification; Tube potential = 1.0 [kV]")));
        // A name with a line break stays on one line of the caption.
        tessaray::ResultDocument odd;
        odd.path = dir_.filePath(QStringLiteral("a\nb.csv"));
        QCOMPARE(tessaray::conditionsCaption(odd), QStringLiteral("a?b.csv  "));
    }

    void tableTextCopiesTheSelectedRange_data() {
        QTest::addColumn<QList<QPoint>>("selected");  // (column, row) cells
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing: the whole table")
            << QList<QPoint>{} << QStringLiteral("\tA a\tB\tC\nr1\t11\t12\t13\nr2\t21\t22\t23\n");
        QTest::newRow("one cell") << QList<QPoint>{{1, 1}} << QStringLiteral("\tB\nr2\t22\n");
        QTest::newRow("the range spanned") << QList<QPoint>{{0, 0}, {2, 1}}
                                           << QStringLiteral("\tA a\tB\tC\nr1\t11\t\t\nr2\t\t\t23\n");
    }
    void tableTextCopiesTheSelectedRange() {
        QFETCH(QList<QPoint>, selected);
        QFETCH(QString, expected);
        QTableWidget table(2, 3);
        table.setHorizontalHeaderLabels({QStringLiteral("A\na"), QStringLiteral("B"), QStringLiteral("C")});
        table.setVerticalHeaderLabels({QStringLiteral("r1"), QStringLiteral("r2")});
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) table.setItem(r, c, new QTableWidgetItem(QString::number(10 * (r + 1) + c + 1)));
        table.clearSelection();
        table.setSelectionMode(QAbstractItemView::MultiSelection);
        for (const QPoint& p : selected) table.item(p.y(), p.x())->setSelected(true);
        QCOMPARE(tessaray::tableText(table), expected);
        // Without row headers the lines start with the cells.
        table.verticalHeader()->hide();
        QString plain;
        for (const QString& line : expected.split(u'\n', Qt::SkipEmptyParts)) plain += line.section(u'\t', 1) + u'\n';
        QCOMPARE(tessaray::tableText(table), plain);
    }

    // Ctrl+C on the analysis window's table copies the whole table with its
    // headers, not only the current cell; a table of another window is left
    // to Qt.
    void ctrlCCopiesTheTablesOfTheViewersWindows() {
        tessaray::attachAnalysisWindow(*form_, *sink_);
        read(QStringLiteral("tiny.csv"));
        form_->show();
        form_->findChild<QPushButton*>(QStringLiteral("AnalysisButton"))->click();
        auto* window = form_->findChild<tessaray::AnalysisWindow*>();
        QVERIFY(window);
        QTableView* table = window->table();
        QVERIFY(table->model()->rowCount() == 14);
        table->setCurrentIndex(table->model()->index(0, 0));
        table->clearSelection();
        QApplication::clipboard()->clear();
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        const QString copied = QApplication::clipboard()->text();
        QCOMPARE(copied, tessaray::tableText(*table));
        QCOMPARE(copied.count(u'\n'), 15);
        QVERIFY(copied.startsWith(QStringLiteral("\t換算係数 (比の和) ratio of sums\t")));
        QVERIFY(copied.contains(QStringLiteral("\n入射 Incident  計数 counts\t")));

        QTableWidget other(1, 2);
        other.setItem(0, 0, new QTableWidgetItem(QStringLiteral("x")));
        other.setItem(0, 1, new QTableWidgetItem(QStringLiteral("y")));
        other.show();
        other.setCurrentCell(0, 0);
        QTest::keyClick(&other, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("x"));
    }
};

QTEST_MAIN(ViewerExportTest)
#include "viewer_export_test.moc"
