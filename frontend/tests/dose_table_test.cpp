// The dosimetric table of the analysis window: one row per place, each figure
// "value ± u" with its source, the beam quality with its source, and a plain
// note when the companion holds no dosimetric sums.

#include <QLabel>
#include <QTableView>
#include <QtTest>

#include "analysis/dosimetry.h"
#include "app/language.h"
#include "record/companion_file.h"
#include "shell/message_sink.h"
#include "viewer/analysis_window.h"
#include "viewer/dose_table.h"
#include "viewer/figure_captions.h"

#include <cmath>

namespace {

// The tiny run of the analysis fixtures with dosimetric sums: in every batch
// the disc's water kerma P 200, S 100 ± 20 (alternating), every other sum 100
// (primary) and 50 (scatter).
analysis::Companion tinyWithDosimetry() {
    const std::filesystem::path json = ANALYSIS_FIXTURES "/tiny.json";
    corvane::CompanionFile c = corvane::readCompanionFile(json);
    corvane::CompanionDosimetry d;
    for (corvane::CompanionDosePlace* place : {&d.disc, &d.spheres[0], &d.spheres[1], &d.spheres[2], &d.spheres[3],
                                               &d.spheres[4], &d.spheres[5]}) {
        for (corvane::CompanionDose* dose : {&place->primary, &place->scatter}) {
            const std::int64_t n = dose == &place->primary ? 100 : 50;
            for (auto* sums : {&dose->fluenceUnits, &dose->energyFluenceUnits, &dose->airKermaUnits,
                               &dose->waterKermaUnits, &dose->tissueKermaUnits}) {
                sums->assign(corvane::kCompanionDoseBatches, n);
            }
        }
    }
    d.disc.primary.waterKermaUnits.assign(corvane::kCompanionDoseBatches, 200);
    for (int j = 0; j < corvane::kCompanionDoseBatches; ++j) {
        d.disc.scatter.waterKermaUnits[static_cast<std::size_t>(j)] = j % 2 == 0 ? 120 : 80;
    }
    c.formatVersion = 3;
    c.dosimetry = d;
    return analysis::companionOf(c, json);
}

analysis::CoefficientColumns shippedTable() { return analysis::readCoefficientTable(SHIPPED_DATA "/Att_Coeff2023.dat"); }

int column(const char* key) {
    for (std::size_t c = 0; c < analysis::kDoseColumns.size(); ++c) {
        if (QByteArray(analysis::kDoseColumns[c].key) == key) return static_cast<int>(c);
    }
    return -1;
}

class NoMessages : public tessaray::MessageSink {
public:
    void warning(QWidget*, const QString&) override {}
    bool confirm(QWidget*, const QString&) override { return false; }
    bool ask(QWidget*, const QString&) override { return false; }
    void fatal(QWidget*, const QString&) override {}
};

}  // namespace

class DoseTableTest : public QObject {
    Q_OBJECT

private slots:
    void showsEveryPlaceWithItsFiguresAndSource() {
        const analysis::ResultAnalysis a = analysis::analyseResult(
            analysis::readResultFile(ANALYSIS_FIXTURES "/tiny.csv"), tinyWithDosimetry(), shippedTable());
        QVERIFY(a.dosimetry.has_value());
        tessaray::DoseTable table;
        table.showAnalysis(&a);
        const QAbstractItemModel* t = table.table()->model();
        QCOMPARE(t->rowCount(), analysis::kDoseRows);
        QCOMPARE(t->columnCount(), static_cast<int>(analysis::kDoseColumns.size()) + 1);
        QCOMPARE(t->headerData(0, Qt::Vertical).toString(), QStringLiteral("入射 Incident"));
        QCOMPARE(t->headerData(1, Qt::Vertical).toString(), QStringLiteral("表面円板 Disc"));
        QCOMPARE(t->headerData(4, Qt::Vertical).toString(), QStringLiteral("5 cm"));
        // BSF_w = (200 + 100) / 200 = 1.5, u = 20 / (200 √99) = 0.01005: "1.500 ± 0.010".
        const int bsf = column("backscatter_water");
        QCOMPARE(t->index(1, bsf).data().toString(), tessaray::formatEstimate(a.dosimetry->disc().backscatterWater));
        QCOMPARE(t->index(1, bsf).data().toString(), QStringLiteral("1.500 ± 0.010"));
        QCOMPARE(t->index(4, bsf).data().toString(), QStringLiteral("—"));  // no backscatter factor in a sphere
        const int sources = static_cast<int>(analysis::kDoseColumns.size());
        // Named in both languages, what the source is in the tooltip.
        QCOMPARE(t->index(0, sources).data().toString(), QStringLiteral("管球スペクトル tube spectrum"));
        QCOMPARE(t->index(1, sources).data().toString(), QStringLiteral("真のフルエンス true fluence"));
        QCOMPARE(t->index(7, sources).data().toString(), QStringLiteral("真のフルエンス true fluence"));
        QVERIFY(t->index(1, sources).data(Qt::ToolTipRole).toString().contains(QStringLiteral("track-length")));
        QVERIFY(t->headerData(0, Qt::Vertical, Qt::ToolTipRole).toString().contains(QStringLiteral("X-ray tube spectrum")));
        QVERIFY(table.beamText().contains(QStringLiteral("tube spectrum")));
        QVERIFY(table.beamText().contains(tessaray::formatEstimate(a.incidentQuality.hvl1MmAl)));
    }

    // A kerma the run could not form: its figures are "n/a" wherever they are
    // formed, the reason in their tooltip and in the note; the others as ever.
    void theFiguresOfAKermaTheRunCouldNotFormAreNotAvailable() {
        analysis::Companion companion = tinyWithDosimetry();
        const std::string reason = "Att_Coeff2023.dat: row 5: the energy-absorption coefficient of column 7 (water) "
                                   "is not a positive number";
        companion.dosimetry->unavailable = {{"waterKerma", reason}};
        const analysis::ResultAnalysis a = analysis::analyseResult(
            analysis::readResultFile(ANALYSIS_FIXTURES "/tiny.csv"), companion, shippedTable());
        tessaray::DoseTable table;
        table.showAnalysis(&a);
        const QAbstractItemModel* t = table.table()->model();
        const int bsf = column("backscatter_water");
        QCOMPARE(t->index(1, bsf).data().toString(), QStringLiteral("利用不可 n/a"));
        // The tooltip speaks the interface's language; the run's own English
        // reason follows on the next line as the detail.
        QCOMPARE(t->index(1, bsf).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("この値は利用できません: 計算でこのカーマを求められませんでした。\n") + QString::fromStdString(reason));
        {
            const tessaray::LanguageInstallation english(tessaray::Language::English);
            QCOMPARE(t->index(1, bsf).data(Qt::ToolTipRole).toString(),
                     QStringLiteral("Not available: the run could not form this kerma.\n") + QString::fromStdString(reason));
        }
        QCOMPARE(t->index(4, bsf).data().toString(), QStringLiteral("—"));  // not formed in a sphere at all
        QCOMPARE(t->index(0, column("water_to_air_kerma")).data().toString(), QStringLiteral("利用不可 n/a"));
        QCOMPARE(t->index(7, column("scatter_to_primary_water")).data().toString(), QStringLiteral("利用不可 n/a"));
        QCOMPARE(t->index(1, column("backscatter_air")).data().toString(),
                 tessaray::formatEstimate(a.dosimetry->disc().backscatterAir));
        QVERIFY(t->index(1, column("backscatter_air")).data(Qt::ToolTipRole).toString().isEmpty());
        QVERIFY(table.noteText().contains(QStringLiteral("waterKerma")));
        QVERIFY(table.noteText().contains(QString::fromStdString(reason)));
    }

    void withoutDosimetricSumsSaysSoAndTheBeamQualityNamesTheCountingRule() {
        const analysis::ResultAnalysis a = analysis::analyseResult(
            analysis::readResultFile(ANALYSIS_FIXTURES "/tiny.csv"), std::nullopt, shippedTable());
        tessaray::DoseTable table;
        table.showAnalysis(&a);
        QCOMPARE(table.table()->model()->rowCount(), 0);
        QVERIFY(table.noteText().contains(QStringLiteral("No dosimetric figures")));
        QVERIFY(table.beamText().contains(QStringLiteral("counting rule")));
        table.showAnalysis(nullptr);
        QVERIFY(table.beamText().isEmpty());
    }

    // A run with forced detection: each figure the analysis took from forced
    // detection is marked and shaded, its tooltip names the source with the z
    // and both estimators' figures, and the rows holding such figures name it
    // as a source; the figures kept from the true fluence are as ever. An
    // analog run of the same conditions shows no mark.
    void marksTheFiguresTakenFromForcedDetection_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("forcedRun");
        QTest::newRow("forced run") << QStringLiteral(FRONTEND_FIXTURES "/viewer/run60kVforced.csv") << true;
        QTest::newRow("analog run") << QStringLiteral(FRONTEND_FIXTURES "/viewer/run60kV.csv") << false;
    }
    void marksTheFiguresTakenFromForcedDetection() {
        QFETCH(QString, result);
        QFETCH(bool, forcedRun);
        const analysis::ResultAnalysis a = analysis::analyseResult(result.toStdString(), shippedTable());
        QVERIFY(a.dosimetry.has_value());
        QCOMPARE(a.dosimetry->forcedRows.has_value(), forcedRun);
        tessaray::DoseTable table;
        table.showAnalysis(&a);
        const QAbstractItemModel* t = table.table()->model();
        const int sources = static_cast<int>(analysis::kDoseColumns.size());
        const QString forcedName = QStringLiteral("強制検出 forced detection");
        int marked = 0, plain = 0;
        for (int r = 0; r < t->rowCount(); ++r) {
            const analysis::DoseRow& row = a.dosimetry->rows[static_cast<std::size_t>(r)];
            bool rowHoldsForced = false;
            for (int c = 0; c < sources; ++c) {
                const analysis::DoseColumn& col = analysis::kDoseColumns[static_cast<std::size_t>(c)];
                if (!col.formedAt(row.place)) continue;
                const QModelIndex cell = t->index(r, c);
                const QString shown = tessaray::formatEstimate(row.*col.figure);
                const QString tip = cell.data(Qt::ToolTipRole).toString();
                if (row.forced[static_cast<std::size_t>(c)]) {
                    ++marked;
                    rowHoldsForced = true;
                    QCOMPARE(cell.data().toString(), shown + QStringLiteral(" *"));
                    QVERIFY(cell.data(Qt::BackgroundRole).isValid());
                    QVERIFY2(tip.contains(forcedName), qPrintable(tip));
                    const analysis::DoseRow& f = (*a.dosimetry->forcedRows)[static_cast<std::size_t>(r)];
                    const analysis::DoseRow& g = (*a.dosimetry->analogRows)[static_cast<std::size_t>(r)];
                    QVERIFY2(tip.contains(QStringLiteral("forced detection: ") + tessaray::formatEstimate(f.*col.figure)), qPrintable(tip));
                    QVERIFY2(tip.contains(QStringLiteral("true fluence: ") + tessaray::formatEstimate(g.*col.figure)), qPrintable(tip));
                    const double z = row.forcedZ[static_cast<std::size_t>(c)];
                    QVERIFY2(tip.contains(std::isfinite(z) ? QString::number(z, 'f', 2) : QStringLiteral("—")), qPrintable(tip));
                    // The figure shown is forced detection's own.
                    QCOMPARE((row.*col.figure).value, (f.*col.figure).value);
                } else {
                    ++plain;
                    QCOMPARE(cell.data().toString(), shown);
                    QVERIFY(!cell.data(Qt::BackgroundRole).isValid());
                    QVERIFY(!tip.contains(forcedName));
                }
            }
            const QString source = t->index(r, sources).data().toString();
            QCOMPARE(source.contains(forcedName), rowHoldsForced);
            QVERIFY(source.startsWith(tessaray::sourceCaption(row.source)));
        }
        // Both kinds occur in the forced run, none is marked in the analog one.
        QVERIFY(plain > 0);
        if (forcedRun) QVERIFY(marked > 0);
        else QCOMPARE(marked, 0);
        QCOMPARE(table.noteText().contains(QStringLiteral("forced detection")), forcedRun);
        qInfo("%d figures from forced detection, %d from their own source", marked, plain);
    }

    // The analysis window holds the table and fills it with every document it shows.
    void theAnalysisWindowHoldsIt() {
        NoMessages messages;
        tessaray::AnalysisWindow window(messages, nullptr);
        auto* dose = window.findChild<tessaray::DoseTable*>();
        QVERIFY(dose);
        auto document = std::make_shared<tessaray::ResultDocument>();
        document->path = QStringLiteral(ANALYSIS_FIXTURES "/tiny.csv");
        document->analysis = analysis::analyseResult(analysis::readResultFile(ANALYSIS_FIXTURES "/tiny.csv"),
                                                     tinyWithDosimetry(), shippedTable());
        window.showDocument(document);
        QCOMPARE(dose->table()->model()->rowCount(), analysis::kDoseRows);
        window.showDocument(nullptr);
        QCOMPARE(dose->table()->model()->rowCount(), 0);
    }
};

QTEST_MAIN(DoseTableTest)
#include "dose_table_test.moc"
