// The viewer's document of a result file: the reader's tables and factors,
// the analysis with its companion, made without changing the shared state.

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "shell/coefficient_table.h"
#include "viewer/result_document.h"
#include "viewer/result_reader.h"
#include "viewer_test_support.h"

using tessaray::Module1;
using namespace viewer_test;

class ResultDocumentTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Module1> state_;
    tessaray::AnalysisCoefficients coefficients_;

private slots:
    void init() {
        state_ = std::make_unique<Module1>();
        QString error;
        QVERIFY2(tessaray::loadCoefficientTable(*state_, &error, QDir(QStringLiteral(SHIPPED_DATA))), qPrintable(error));
        coefficients_ = tessaray::loadAnalysisCoefficients(QDir(QStringLiteral(SHIPPED_DATA)));
        QVERIFY(coefficients_.table);
    }

    void holdsTheReadersTablesFactorsAndAnalysis_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("companion");
        QTest::newRow("engine 80 kV") << QStringLiteral(FRONTEND_FIXTURES "/viewer/engine_80kV.csv") << false;
        QTest::newRow("two bins with companion") << QStringLiteral(ANALYSIS_FIXTURES "/tiny.csv") << true;
    }

    void holdsTheReadersTablesFactorsAndAnalysis() {
        QFETCH(QString, path);
        QFETCH(bool, companion);
        const auto before = std::make_unique<Module1>(*state_);
        const auto document = tessaray::readResultDocument(path, *state_, coefficients_);
        QVERIFY(document);
        QCOMPARE(document->path, path);
        // The shared state is not the document's store: its coefficients only weight.
        QVERIFY(state_->AirCoefficient == before->AirCoefficient && state_->TissueCoefficient == before->TissueCoefficient);

        const tessaray::ResultReadOutcome read = tessaray::readResultFile(path, *before);
        QVERIFY(read.ok);
        QCOMPARE(document->headerLines, read.headerLines);
        // The tables are the reading, row r in bin r, the file's own totals.
        const tessaray::ResultTables& t = document->tables;
        QCOMPARE(t.rowCount, read.file.binCount);
        QVERIFY(t.energy == read.file.energy);
        QVERIFY(t.incident == read.file.incident);
        double largest = 0;
        for (int d = 1; d <= tessaray::kDepths; ++d) {
            QVERIFY(t.depth[d][0] == corvane::ResultColumn{});
            for (int c = 1; c <= 3; ++c) QVERIFY(t.depth[d][c] == read.file.depth[d - 1][c - 1]);
            for (int row = 1; row <= read.file.binCount; ++row) largest = std::max(largest, read.file.depth[d - 1][2][row]);
        }
        QVERIFY(t.depth[0] == decltype(t.depth[0]){});
        QVERIFY(largest > 0);
        QCOMPARE(t.largestTotal, largest);
        QVERIFY(document->factors.RatioOfSums == read.factors.RatioOfSums);
        QVERIFY(document->factors.MeanOfRatios == read.factors.MeanOfRatios);

        QVERIFY2(document->analysis, qPrintable(document->analysisError));
        QCOMPARE(document->companion() != nullptr, companion);
        for (int s = 0; s <= tessaray::kDepths; ++s) {
            const auto i = static_cast<std::size_t>(s);
            QCOMPARE(document->analysis->counted[i].ratioOfSums.value, document->factors.RatioOfSums[i]);
        }
    }

    void aRefusedFileGivesNoDocument() {
        QTemporaryDir dir;
        const QString path = writeFile(QDir(dir.path()), QStringLiteral("short.csv"), "one\r\ntwo\r\n");
        QVERIFY(!tessaray::readResultDocument(path, *state_, coefficients_));
    }

    // The file is read once: the analysis takes the viewer's reading, so a
    // file that only the viewer's tolerant rules read (rows broken across
    // lines, a D exponent) is analysed too, and a file changed on disk after
    // the read does not reach the analysis.
    void theAnalysisTakesTheViewersReading() {
        QTemporaryDir dir;
        QFile fixture(QStringLiteral(ANALYSIS_FIXTURES "/tiny.csv"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QByteArray text = fixture.readAll();
        const qsizetype lastRow = text.lastIndexOf("\r\n", text.size() - 3);
        const qsizetype comma = text.indexOf(',', text.indexOf(',', lastRow) + 1);
        QVERIFY(lastRow > 0 && comma > lastRow);
        text.replace(comma, 1, "\r\n");
        const QString path = writeFile(QDir(dir.path()), QStringLiteral("broken.csv"), text);
        const auto document = tessaray::readResultDocument(path, *state_, coefficients_);
        QVERIFY(document);
        QVERIFY2(document->analysis, qPrintable(document->analysisError));
        QCOMPARE(document->analysis->result.binCount, document->tables.rowCount);
        QVERIFY(document->analysis->result.incident == document->tables.incident);
    }

    // A companion that cannot be read leaves the file read, its analysis saying why.
    void aFailedAnalysisKeepsTheDocument() {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(QStringLiteral(ANALYSIS_FIXTURES "/tiny.csv"), dir.filePath("tiny.csv")));
        writeFile(QDir(dir.path()), QStringLiteral("tiny.json"), "{\"format\": ");
        const auto document = tessaray::readResultDocument(dir.filePath("tiny.csv"), *state_, coefficients_);
        QVERIFY(document);
        QCOMPARE(document->tables.rowCount, 2);
        QVERIFY(!document->analysis);
        QVERIFY2(document->analysisError.contains(QStringLiteral("tiny.json")), qPrintable(document->analysisError));
    }
};

QTEST_MAIN(ResultDocumentTest)
#include "result_document_test.moc"
