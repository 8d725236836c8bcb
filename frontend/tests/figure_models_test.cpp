// The item models of the analysis window's tables: every cell, caption and
// number is the analysis' own, the CSV is the analysis' writer's, and a copy
// of a selection takes the model's texts.

#include <QTableView>
#include <QtTest>

#include <cmath>

#include "analysis/figure_table.h"
#include "viewer/analysis_window.h"
#include "viewer/figure_captions.h"
#include "viewer/figure_models.h"
#include "viewer/table_copy.h"

namespace {

analysis::CoefficientColumns shippedTable() { return analysis::readCoefficientTable(SHIPPED_DATA "/Att_Coeff2023.dat"); }

// The same double, NaN equal to NaN.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

class FigureModelsTest : public QObject {
    Q_OBJECT

private slots:
    // With and without a companion (14 and 7 rows): every cell of the model is
    // the figure of the analysis' row and column, shown as the window formats it.
    void cellsAreTheAnalysisFigures_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("rows");
        QTest::newRow("companion") << QStringLiteral(ANALYSIS_FIXTURES "/tiny.csv") << 14;
        QTest::newRow("counts only") << QStringLiteral(ANALYSIS_FIXTURES "/birch70.csv") << 7;
    }
    void cellsAreTheAnalysisFigures() {
        QFETCH(QString, result);
        QFETCH(int, rows);
        auto a = std::make_shared<const analysis::ResultAnalysis>(
            analysis::analyseResult(result.toStdString(), shippedTable()));
        tessaray::FigureTableModel model;
        model.setAnalysis(a);
        const std::vector<analysis::FigureRow> figureRows = analysis::figureRows(*a);
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(model.rowCount(), static_cast<int>(figureRows.size()));
        QCOMPARE(model.columnCount(), static_cast<int>(analysis::kFigureColumns.size()));
        int nan = 0;
        for (int r = 0; r < model.rowCount(); ++r) {
            const analysis::FigureRow& row = figureRows[static_cast<std::size_t>(r)];
            QCOMPARE(model.headerData(r, Qt::Vertical).toString(), tessaray::figureRowCaption(row));
            for (int c = 0; c < model.columnCount(); ++c) {
                const analysis::Estimate& e = row.figures->*analysis::kFigureColumns[static_cast<std::size_t>(c)].figure;
                const QModelIndex index = model.index(r, c);
                QCOMPARE(index.data().toString(), tessaray::formatEstimate(e));
                QVERIFY(same(index.data(tessaray::FigureTableModel::ValueRole).toDouble(), e.value));
                QVERIFY(same(index.data(tessaray::FigureTableModel::UncertaintyRole).toDouble(), e.uncertainty));
                QCOMPARE(index.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
                nan += std::isnan(e.value);
            }
        }
        QVERIFY(nan > 0);  // the incident spectrum's S/P cannot be formed: "—"
        for (int c = 0; c < model.columnCount(); ++c) {
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(),
                     tessaray::figureColumnCaption(analysis::kFigureColumns[static_cast<std::size_t>(c)]));
        }
        QVERIFY(!model.headerData(model.columnCount(), Qt::Horizontal).isValid());
        QVERIFY(!model.index(rows, 0).data().isValid());
        QCOMPARE(model.csv(), QByteArray::fromStdString(analysis::figureTableCsv(*a)));

        // No analysis: no rows and nothing to write.
        model.setAnalysis(nullptr);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.csv().isEmpty());
    }

    // The analysis of a document lives as long as the model holds it.
    void theModelKeepsTheDocumentsAnalysis() {
        auto document = std::make_shared<tessaray::ResultDocument>();
        QVERIFY(!tessaray::analysisOf(document));
        document->analysis = analysis::analyseResult(ANALYSIS_FIXTURES "/tiny.csv", shippedTable());
        const QString cell = tessaray::formatEstimate(document->analysis->counted[3].scatterToPrimaryKerma);
        tessaray::FigureTableModel model;
        model.setAnalysis(tessaray::analysisOf(document));
        document.reset();
        QCOMPARE(model.index(3, 3).data().toString(), cell);
        QCOMPARE(cell, QStringLiteral("0.200 ± 0.033"));
    }

    // A copy of a selection over the model: the captions of the columns and
    // rows spanned and the model's texts of the cells selected.
    void aCopyTakesTheSelectionFromTheModel() {
        auto a = std::make_shared<const analysis::ResultAnalysis>(
            analysis::analyseResult(ANALYSIS_FIXTURES "/tiny.csv", shippedTable()));
        tessaray::FigureTableModel model;
        model.setAnalysis(a);
        QTableView view;
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::MultiSelection);
        view.selectionModel()->select(model.index(8, 3), QItemSelectionModel::Select);
        view.selectionModel()->select(model.index(9, 4), QItemSelectionModel::Select);
        const QStringList lines = tessaray::tableText(view).split(u'\n');
        QCOMPARE(lines.size(), 4);  // the header, rows 8 and 9, the last line's end
        const auto flat = [](QString s) { return s.replace(u'\n', u' '); };
        QCOMPARE(lines[0], QStringLiteral("\t") + flat(model.headerData(3, Qt::Horizontal).toString()) + u'\t' +
                               flat(model.headerData(4, Qt::Horizontal).toString()));
        QCOMPARE(lines[1], model.headerData(8, Qt::Vertical).toString() + u'\t' + model.index(8, 3).data().toString() + u'\t');
        QCOMPARE(lines[2], model.headerData(9, Qt::Vertical).toString() + u'\t' + u'\t' + model.index(9, 4).data().toString());
        QCOMPARE(lines[1], QStringLiteral("0 cm  真のフルエンス true\t") + model.index(8, 3).data().toString() + u'\t');
        QVERIFY(lines[3].isEmpty());
    }
};

QTEST_MAIN(FigureModelsTest)
#include "figure_models_test.moc"
