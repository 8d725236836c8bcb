// Reading result files as the viewer reads them, the tables its document
// keeps, and the conversion factors computed at the end of every read.

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

#include "viewer/conversion_factors.h"
#include "viewer/result_document.h"
#include "viewer/result_reader.h"
#include "viewer_test_support.h"

using tessaray::kBins;
using tessaray::Module1;
using namespace viewer_test;

namespace {

// Readings compared field by field, so that "the same" means the same.
bool sameReading(const corvane::ResultFile& a, const corvane::ResultFile& b) {
    return a.headerLines == b.headerLines && a.binCount == b.binCount && a.energy == b.energy &&
           a.incident == b.incident && a.depth == b.depth;
}

// A failed read holds nothing and gives the viewer no document, so the
// viewer goes on showing the file it read before.
void checkRefused(const QString& path, const Module1& state) {
    const auto outcome = tessaray::readResultFile(path, state);
    QVERIFY(!outcome.ok);
    QVERIFY(outcome.headerLines.isEmpty());
    QVERIFY(sameReading(outcome.file, corvane::ResultFile{}));
    QVERIFY(outcome.factors.MeanOfRatios == tessaray::SpectraConversionFactors{}.MeanOfRatios);
    QVERIFY(!tessaray::readResultDocument(path, state, tessaray::AnalysisCoefficients{}));
}

}  // namespace

class ViewerReadingTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::unique_ptr<Module1> state_;

    QString write(const QString& name, const QByteArray& content) { return writeFile(QDir(dir_.path()), name, content); }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        state_ = std::make_unique<Module1>();
        fillCoefficients(*state_);
    }

    void validFileFillsBinsByRowNumber_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("160 rows, CR LF") << 160 << QByteArray("\r\n");
        QTest::newRow("300 rows, CR LF") << 300 << QByteArray("\r\n");
        QTest::newRow("160 rows, LF") << 160 << QByteArray("\n");
    }
    void validFileFillsBinsByRowNumber() {
        QFETCH(int, rows);
        QFETCH(QByteArray, eol);
        std::vector<Row> data = peakedRows(rows, 60);
        data[9][0] = 999.0;  // a wrong energy field is stored but does not move the row
        const Module1 before = *state_;
        const auto outcome = tessaray::readResultFile(write("run.csv", resultText(data, eol.constData())), *state_);
        QVERIFY(outcome.ok);
        const tessaray::ResultTables tables = tessaray::makeResultTables(outcome.file);
        QCOMPARE(outcome.file.binCount, rows);
        QCOMPARE(tables.rowCount, rows);
        QCOMPARE(outcome.headerLines.size(), 11);
        QCOMPARE(outcome.headerLines[1], QStringLiteral(" Tube potential =   80.0 [kV]"));
        QVERIFY(outcome.headerLines[10].startsWith(" keV,incident,0cm P"));
        QCOMPARE(tables.energy[10], 999.0);
        QCOMPARE(tables.incident[60], 10000.0);
        QCOMPARE(tables.incident[10], data[9][1]);
        // Depth 4 (10 cm): primary, scatter, total of row 60, in the reading and in the tables.
        QCOMPARE(outcome.file.depth[3][0][60], 2500.0);
        QCOMPARE(outcome.file.depth[3][1][60], 833.0);
        QCOMPARE(outcome.file.depth[3][2][60], 3333.0);
        QCOMPARE(tables.depth[4][1][60], 2500.0);
        QCOMPARE(tables.depth[4][2][60], 833.0);
        QCOMPARE(tables.depth[4][3][60], 3333.0);
        // The largest total over all depths is the 0 cm total at the peak.
        QCOMPARE(tables.largestTotal, 10000.0 + 3333.0);
        QCOMPARE(tables.depth[1][3][rows], data[static_cast<std::size_t>(rows - 1)][4]);
        if (rows < kBins) QCOMPARE(tables.depth[1][3][rows + 1], 0.0);
        // The shared state only weights the factors.
        QVERIFY(state_->AirCoefficient == before.AirCoefficient && state_->TissueCoefficient == before.TissueCoefficient);
    }

    // A failed read gives nothing: the viewer keeps every table and factor of
    // the last good read, so what was drawable stays drawable.
    void failedReadLeavesTablesUnchanged_data() {
        QTest::addColumn<QByteArray>("content");
        const QByteArray good = resultText(peakedRows(160, 40));
        QTest::newRow("301 rows") << resultText(peakedRows(301, 40));
        QTest::newRow("empty line after the last row") << good + "\r\n";
        QTest::newRow("header only (11 lines)") << headerText();
        QTest::newRow("10 lines") << headerText().left(headerText().lastIndexOf(" keV"));
        QTest::newRow("empty file") << QByteArray();
        QByteArray nineteen = good;
        nineteen.chop(2);
        nineteen = nineteen.left(nineteen.lastIndexOf(',')) + "\r\n";
        QTest::newRow("file ends inside a row") << nineteen;
        QByteArray asterisks = good;
        asterisks.replace("     3333.", "**********");
        QTest::newRow("asterisks of a too-wide field") << asterisks;
        QByteArray letters = good;
        letters.replace(letters.indexOf("  10.0,") + 2, 4, "1O.0");
        QTest::newRow("letter in a number") << letters;
        QByteArray emptyField = good;
        emptyField.replace(emptyField.indexOf("  10.0,"), 6, "      ");
        QTest::newRow("blank field") << emptyField;
        // Every bin of the 20 cm total is zero: its factors divide by zero.
        std::vector<Row> noDeep = peakedRows(160, 40);
        for (Row& row : noDeep) row[17] = row[18] = row[19] = 0.0;
        QTest::newRow("20 cm spectrum without weight") << resultText(noDeep);
    }
    void failedReadLeavesTablesUnchanged() {
        QFETCH(QByteArray, content);
        QVERIFY(tessaray::readResultFile(write("first.csv", resultText(peakedRows(300, 250))), *state_).ok);
        checkRefused(write("bad.csv", content), *state_);
    }

    void missingFileFails() {
        checkRefused(dir_.filePath("absent.csv"), *state_);
    }

    // Fields run on across line ends: a 19-field line followed by a 21-field
    // line reads as two rows of 20.
    void nineteenThenTwentyOneFieldsGoUnnoticed() {
        std::vector<Row> rows = peakedRows(4, 2);
        QByteArray text = headerText();
        QByteArray second = rowText(rows[1]);
        const qsizetype cut = second.lastIndexOf(',');
        text += rowText(rows[0]);
        text += second.left(cut) + "\r\n" + second.mid(cut + 1, second.size() - cut - 3) + ",";
        text += rowText(rows[2]) + rowText(rows[3]);
        const auto outcome = tessaray::readResultFile(write("shifted.csv", text), *state_);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.file.binCount, 4);
        QCOMPARE(outcome.file.depth[5][2][2], rows[1][19]);
        QCOMPARE(outcome.file.incident[3], rows[2][1]);
    }

    void exponentAndPlainNumbersAreRead() {
        std::vector<Row> rows = peakedRows(2, 1);
        QByteArray text = resultText(rows);
        text.replace("     10000.", "  1.0000E+04");
        text.replace(text.indexOf("   0.5,"), 7, "  5D-1,");
        const auto outcome = tessaray::readResultFile(write("exp.csv", text), *state_);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.file.incident[1], 10000.0);
        QCOMPARE(outcome.file.energy[1], 0.5);
    }

    // Bins 161..300 are cleared, so the factors equal those of a fresh read.
    void shorterFileAfterLongerOne() {
        const QString shortFile = write("short.csv", resultText(peakedRows(160, 100)));
        for (int i = 1; i <= kBins; ++i) state_->TissueCoefficient[i] = 1.0 + i / 300.0;
        const auto first = tessaray::readResultFile(shortFile, *state_);
        QVERIFY(first.ok);
        QVERIFY(tessaray::readResultFile(write("long.csv", resultText(peakedRows(300, 280))), *state_).ok);
        const auto second = tessaray::readResultFile(shortFile, *state_);
        QVERIFY(second.ok);
        QVERIFY(sameReading(second.file, first.file));
        QCOMPARE(second.factors.RatioOfSums, first.factors.RatioOfSums);
        QCOMPARE(second.factors.MeanOfRatios, first.factors.MeanOfRatios);
        QCOMPARE(second.file.depth[1][2][200], 0.0);
        QCOMPARE(tessaray::makeResultTables(second.file).depth[2][3][200], 0.0);
    }

    // Weights only in bins 100 and 200 (50 and 100 keV) with air 1 and 2 and
    // tissue 1 and 4: ratio of sums 450/250 = 1.8, mean of ratios 250/150 = 5/3.
    void factorsOfTheWorkedExample() {
        Module1 state;
        fillCoefficients(state, 1.0, 1.0);
        state.AirCoefficient[200] = 2.0;
        state.TissueCoefficient[200] = 4.0;
        for (double scale : {1.0, 10.0, 0.001}) {
            corvane::ResultFile spectra;
            for (int s = 0; s <= 6; ++s) {
                auto& values = s == 0 ? spectra.incident : spectra.depth[s - 1][2];
                values[100] = scale;
                values[200] = scale;
            }
            const auto factors = tessaray::computeConversionFactors(spectra, state);
            QVERIFY(factors.has_value());
            for (int s = 0; s <= 6; ++s) {
                QVERIFY(qFuzzyCompare(factors->RatioOfSums[s], 1.8));
                QVERIFY(qFuzzyCompare(factors->MeanOfRatios[s], 5.0 / 3.0));
            }
        }
    }

    // A spectrum with one non-zero bin gives that bin's tissue/air ratio in
    // both forms; the factor of each spectrum is its own.
    void singleBinSpectraGiveTheirBinRatio() {
        Module1 state;
        for (int i = 1; i <= kBins; ++i) {
            state.AirCoefficient[i] = 2.0 + i;
            state.TissueCoefficient[i] = 3.0 * i;
        }
        const int bins[7] = {5, 30, 60, 120, 180, 240, 300};
        corvane::ResultFile spectra;
        for (int s = 0; s <= 6; ++s) (s == 0 ? spectra.incident : spectra.depth[s - 1][2])[bins[s]] = 7.0;
        // Only the totals weigh: primary and scatter columns are not the spectrum.
        spectra.depth[0][0][100] = spectra.depth[0][1][100] = 5.0;
        const auto factors = tessaray::computeConversionFactors(spectra, state);
        QVERIFY(factors.has_value());
        for (int s = 0; s <= 6; ++s) {
            const double expected = 3.0 * bins[s] / (2.0 + bins[s]);
            QVERIFY(qFuzzyCompare(factors->RatioOfSums[s], expected));
            QVERIFY(qFuzzyCompare(factors->MeanOfRatios[s], expected));
        }
    }

    // One zero air coefficient fails every read, even in a bin without weight.
    void zeroAirCoefficientFailsTheRead() {
        state_->AirCoefficient[299] = 0.0;
        checkRefused(write("run.csv", resultText(peakedRows(160, 40))), *state_);
    }

    void documentKeepsMeanOfRatios() {
        for (int i = 1; i <= kBins; ++i) state_->TissueCoefficient[i] = i <= 100 ? 1.0 : 2.0;
        const QString path = write("run.csv", resultText(peakedRows(160, 100)));
        const auto outcome = tessaray::readResultFile(path, *state_);
        QVERIFY(outcome.ok);
        const auto document = tessaray::readResultDocument(path, *state_, tessaray::AnalysisCoefficients{});
        QVERIFY(document);
        QCOMPARE(document->factors.MeanOfRatios, outcome.factors.MeanOfRatios);
        QCOMPARE(document->factors.RatioOfSums, outcome.factors.RatioOfSums);
        // With air 1 both forms agree; the mix of ratios 1 and 2 lies between.
        QVERIFY(qFuzzyCompare(outcome.factors.RatioOfSums[0], outcome.factors.MeanOfRatios[0]));
        QVERIFY(document->factors.MeanOfRatios[0] > 1.0 && document->factors.MeanOfRatios[0] < 2.0);
    }

    void previewLinesStopAtTheFileEnd() {
        const QString path = write("three.csv", "one\r\ntwo\nthree");
        QCOMPARE(tessaray::readLeadingLines(path, 10), (QStringList{"one", "two", "three"}));
        QCOMPARE(tessaray::readLeadingLines(write("run.csv", resultText(peakedRows(5, 2))), 10).size(), 10);
        QVERIFY(tessaray::readLeadingLines(dir_.filePath("absent.csv"), 10).isEmpty());
    }

    // The preview shows exactly the lines the reader takes as the header,
    // whatever the line ends.
    void previewAndReaderSplitLinesAlike_data() {
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("lone CR") << QByteArray("\r");
    }
    void previewAndReaderSplitLinesAlike() {
        QFETCH(QByteArray, eol);
        const QString path = write("run.csv", resultText(peakedRows(30, 10), eol.constData()));
        const auto outcome = tessaray::readResultFile(path, *state_);
        QVERIFY(outcome.ok);
        QCOMPARE(outcome.file.binCount, 30);
        const QStringList preview = tessaray::readLeadingLines(path, 10);
        QCOMPARE(preview, outcome.headerLines.mid(0, 10));
        QCOMPARE(preview[9], QStringLiteral(" in water phantom"));
    }

    // Only regular files are read, and never more than the limit and one byte:
    // a link to an endless device, a named pipe without a writer and a folder
    // are refused at once by the reader and by the preview.
    void onlyRegularFilesAreRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to /dev/zero") << QStringLiteral("device");
        QTest::newRow("named pipe") << QStringLiteral("pipe");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("one byte over the limit") << QStringLiteral("large");
    }
    void onlyRegularFilesAreRead() {
        QFETCH(QString, kind);
        const QString path = dir_.filePath(QStringLiteral("odd-%1.csv").arg(kind));
        QFile::remove(path);
        if (kind == QStringLiteral("device")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QStringLiteral("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QStringLiteral("folder")) {
            QVERIFY(QDir(dir_.path()).mkdir(QFileInfo(path).fileName()));
        } else {
            // A valid file, padded with blanks on its header's first line.
            QByteArray text = resultText(peakedRows(20, 5));
            text.insert(1, QByteArray(tessaray::kResultFileLimit + 1 - text.size(), ' '));
            QCOMPARE(qint64(text.size()), tessaray::kResultFileLimit + 1);
            write(QFileInfo(path).fileName(), text);
        }
        checkRefused(path, *state_);
        QVERIFY(tessaray::readLeadingLines(path, 10).isEmpty());
    }
};

QTEST_GUILESS_MAIN(ViewerReadingTest)
#include "viewer_reading_test.moc"
