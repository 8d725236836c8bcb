// The viewer's switch between the counting rule's counts and the companion's
// true fluence: offered only with a companion, the counts by default, the
// band of ± one standard uncertainty drawn, the drawing redrawn when switched.

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include <memory>

#include "shell/ui_style.h"
#include "viewer/energy_plot.h"
#include "viewer/file_browser.h"
#include "viewer/form2.h"
#include "viewer/plot_canvas.h"
#include "viewer/drawn_curves.h"
#include "viewer/per_bin_csv.h"
#include "viewer_test_support.h"

using tessaray::Form2;
using tessaray::PlotCanvas;
using namespace viewer_test;

namespace {

int countColour(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour;
    return count;
}

}  // namespace

class ViewerSpectraTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<viewer_test::TinyResultsFolder> folder_;
    QDir dir_;
    std::unique_ptr<tessaray::Module1> state_;
    std::unique_ptr<RecordingSink> sink_;
    std::unique_ptr<Form2> form_;

    QCheckBox* trueSwitch() const { return form_->findChild<QCheckBox*>(QStringLiteral("Check4")); }
    QImage drawing() const { return form_->plot()->image().copy(); }

    void read(const QString& name) {
        form_->findChild<tessaray::FolderList*>(QStringLiteral("Dir1"))->setPath(dir_.path());
        QVERIFY(form_->findChild<tessaray::FileList*>(QStringLiteral("File1"))->selectFile(name));
        form_->readResultFile();
        QVERIFY2(sink_->warnings.isEmpty(), qPrintable(sink_->warnings.join(" | ")));
    }

private slots:
    void init() {
        folder_ = std::make_unique<viewer_test::TinyResultsFolder>();
        QVERIFY(folder_->make(false));
        dir_ = folder_->dir();
        state_ = std::make_unique<tessaray::Module1>();
        fillCoefficients(*state_);
        sink_ = std::make_unique<RecordingSink>();
        form_ = std::make_unique<Form2>(*state_, *sink_);
        form_->setAnalysisCoefficients(tessaray::loadAnalysisCoefficients(QDir(QStringLiteral(SHIPPED_DATA))));
        form_->applyOpeningState();
    }
    void cleanup() { form_.reset(); }

    // The switch is offered only for a result whose companion was analysed;
    // otherwise it is off and disabled, its tooltip saying why.
    void switchIsOfferedOnlyWithACompanion_data() {
        QTest::addColumn<QString>("file");       // empty: nothing read
        QTest::addColumn<bool>("coefficients");  // the analysis' coefficient table loaded
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("tooltip");    // a part of the tooltip
        QTest::newRow("nothing read") << QString() << true << false << QStringLiteral("読み込むと");
        QTest::newRow("with companion") << QStringLiteral("tiny.csv") << true << true << QStringLiteral("± 1 標準不確かさ");
        QTest::newRow("no companion") << QStringLiteral("alone.csv") << true << false
                                      << QStringLiteral("付随ファイル (.json) がないため");
        QTest::newRow("no coefficient table") << QStringLiteral("tiny.csv") << false << false
                                              << QStringLiteral("解析できないため");
    }
    void switchIsOfferedOnlyWithACompanion() {
        QFETCH(QString, file);
        QFETCH(bool, coefficients);
        QFETCH(bool, offered);
        QFETCH(QString, tooltip);
        if (!coefficients) form_->setAnalysisCoefficients({});
        if (!file.isEmpty()) read(file);
        QCOMPARE(trueSwitch()->isEnabled(), offered);
        QVERIFY2(trueSwitch()->toolTip().contains(tooltip), qPrintable(trueSwitch()->toolTip()));
        // The counts are the default either way.
        QVERIFY(!trueSwitch()->isChecked());
        QVERIFY(!form_->showsTrueFluence());
        form_->setTrueFluenceShown(true);
        QCOMPARE(form_->showsTrueFluence(), offered);
        QCOMPARE(form_->shownSpectra().source,
                 offered ? tessaray::SpectraSource::TrueFluence : tessaray::SpectraSource::CountingRule);
    }

    // The true spectra are the analysis' bands; the incident one is the
    // fluence the histories carry; the counts carry u = sqrt(count).
    void shownSpectraComeFromTheChosenSource() {
        read(QStringLiteral("tiny.csv"));
        const tessaray::SpectraTables counts = form_->shownSpectra();
        QCOMPARE(counts.values.depth[1][2][2], 20.0);
        QCOMPARE(counts.uncertainties.depth[1][2][2], std::sqrt(20.0));
        QCOMPARE(counts.uncertainties.incident[2], 10.0);
        QCOMPARE(counts.uncertainties.depth[1][2][1], 0.0);

        form_->setTrueFluenceShown(true);
        const tessaray::SpectraTables fluence = form_->shownSpectra();
        const auto& bands = form_->document()->analysis->trueSpectra;
        QCOMPARE(fluence.values.rowCount, 2);
        QCOMPARE(fluence.values.incident[2], 1.0);  // 100 histories of 100 photons
        QCOMPARE(fluence.uncertainties.incident[2], 0.0);
        for (int d = 1; d <= tessaray::kDepths; ++d) {
            QCOMPARE(fluence.values.depth[d][1][2], bands[d - 1].primary.value[1]);
            QCOMPARE(fluence.values.depth[d][2][2], bands[d - 1].scatter.value[1]);
            QCOMPARE(fluence.uncertainties.depth[d][2][2], bands[d - 1].scatter.uncertainty[1]);
            QCOMPARE(fluence.uncertainties.depth[d][3][2], bands[d - 1].total.uncertainty[1]);
        }
        // Batches of 0.01 and 0.05 alternating: 0.3 ± 0.2108 / sqrt(10).
        QVERIFY(std::abs(fluence.values.depth[3][2][2] - 0.3) < 1e-12);
        QVERIFY(std::abs(fluence.uncertainties.depth[3][2][2] - 0.0666667) < 1e-6);
        QVERIFY(std::abs(fluence.values.largestTotal - 1.3) < 1e-12);
    }

    // Of a run with forced detection the true-fluence curves and bands of the
    // spheres are forced detection's (exact primary, forced scatter, their
    // sum), and the plot's caption says so; an analog run keeps its
    // track-length spectra. Both are real engine runs of 60 kV, 10 cm field.
    void forcedRunShowsTheForcedSpectra_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("forced");
        QTest::newRow("forced run") << QStringLiteral("run60kVforced") << true;
        QTest::newRow("analog run") << QStringLiteral("run60kV") << false;
    }
    void forcedRunShowsTheForcedSpectra() {
        QFETCH(QString, name);
        QFETCH(bool, forced);
        for (const QString suffix : {QStringLiteral(".csv"), QStringLiteral(".json")})
            QVERIFY(QFile::copy(QStringLiteral(FRONTEND_FIXTURES "/viewer/") + name + suffix, dir_.filePath(name + suffix)));
        read(name + QStringLiteral(".csv"));
        const analysis::ResultAnalysis& a = *form_->document()->analysis;
        QCOMPARE(a.forcedSpectra.has_value(), forced);
        QVERIFY(trueSwitch()->isEnabled());
        QCOMPARE(trueSwitch()->toolTip().contains(QStringLiteral("強制検出")), forced);
        form_->setTrueFluenceShown(true);
        const tessaray::SpectraTables shown = form_->shownSpectra();
        QCOMPARE(shown.source, forced ? tessaray::SpectraSource::ForcedDetection : tessaray::SpectraSource::TrueFluence);
        int differing = 0;  // bins where the forced and the analog scatter differ
        for (int d = 1; d <= tessaray::kDepths; ++d) {
            const analysis::TrueFluenceSpectra& expected =
                forced ? (*a.forcedSpectra)[static_cast<std::size_t>(d - 1)] : a.trueSpectra[static_cast<std::size_t>(d - 1)];
            const analysis::SpectrumBand* bands[] = {&expected.primary, &expected.scatter, &expected.total};
            for (int k = 1; k <= 3; ++k) {
                for (int i = 1; i <= shown.values.rowCount; ++i) {
                    const auto bin = static_cast<std::size_t>(i - 1);
                    QCOMPARE(shown.values.depth[d][k][i], bands[k - 1]->value[bin]);
                    QCOMPARE(shown.uncertainties.depth[d][k][i], bands[k - 1]->uncertainty[bin]);
                }
            }
            for (int i = 1; i <= shown.values.rowCount; ++i)
                differing += shown.values.depth[d][2][i] != a.trueSpectra[static_cast<std::size_t>(d - 1)].scatter.value[static_cast<std::size_t>(i - 1)];
        }
        QCOMPARE(differing > 0, forced);
        if (forced) {
            // The primary is computed: exact, without a band.
            QVERIFY(shown.values.depth[1][1][60] > 0);
            QCOMPARE(shown.uncertainties.depth[1][1][60], 0.0);
        }
        form_->drawSpectra();
        QCOMPARE(form_->sourceCaption(), forced ? QStringLiteral("forced detection") : QStringLiteral("true fluence"));
        // The exported spectra name their source on every line.
        const QList<QByteArray> lines = tessaray::spectraCsv(*form_->document(), shown).split('\n');
        QVERIFY(lines.size() > 2);
        QCOMPARE(lines[1].contains(",forced detection,"), forced);
        QCOMPARE(lines[1].contains(",true fluence,"), !forced);
        // The counts are still the counts.
        form_->setTrueFluenceShown(false);
        QCOMPARE(form_->shownSpectra().source, tessaray::SpectraSource::CountingRule);
    }

    // Switching redraws what is drawn from the other source: the bands appear
    // in pale shades, the caption says which, and switching back gives the
    // counts' drawing again to the pixel.
    void switchingRedrawsTheDrawing() {
        read(QStringLiteral("tiny.csv"));
        form_->findChild<QRadioButton*>(QStringLiteral("Option2"))->click();
        form_->drawSpectra();
        QCOMPARE(form_->sourceCaption(), QStringLiteral("counting rule"));
        const QImage counts = drawing();
        const QColor paleGreen = tessaray::bandColour(tessaray::kGreen);
        QCOMPARE(countColour(counts, paleGreen), 0);

        trueSwitch()->click();
        QVERIFY(form_->showsTrueFluence());
        QCOMPARE(form_->sourceCaption(), QStringLiteral("true fluence"));
        const QImage fluence = drawing();
        QVERIFY(fluence != counts);
        QVERIFY(countColour(fluence, paleGreen) > 0);
        // The primary's batches agree: no band of its own.
        QCOMPARE(countColour(fluence, tessaray::bandColour(tessaray::kBlue)), 0);
        QCOMPARE(form_->plotState().spectrumMaximum, form_->shownSpectra().values.depth[1][3][2]);

        trueSwitch()->click();
        QCOMPARE(drawing(), counts);
    }

    // Switching with nothing drawn draws nothing; Reset and a result without
    // companion turn the switch off.
    void switchIsResetWithTheViewer() {
        read(QStringLiteral("tiny.csv"));
        const QImage empty = drawing();
        trueSwitch()->click();
        QCOMPARE(drawing(), empty);
        QVERIFY(form_->showsTrueFluence());
        form_->resetViewer();
        QVERIFY(!trueSwitch()->isChecked());
        read(QStringLiteral("tiny.csv"));
        trueSwitch()->click();
        read(QStringLiteral("alone.csv"));
        QVERIFY(!trueSwitch()->isChecked() && !trueSwitch()->isEnabled());
        QCOMPARE(form_->shownSpectra().source, tessaray::SpectraSource::CountingRule);
    }

    // Reading another file takes the earlier file's drawing off the plot, as
    // it empties the factor table: the plot never shows one file's curves
    // under another's name, nor a source the switch no longer says.
    void readingAnotherFileClearsTheDrawing() {
        read(QStringLiteral("tiny.csv"));
        const QImage empty = drawing();
        const auto drawTrueFluence = [&] {
            if (!trueSwitch()->isChecked()) trueSwitch()->click();
            form_->findChild<QRadioButton*>(QStringLiteral("Option2"))->click();
            form_->drawSpectra();
            QVERIFY(drawing() != empty);
            QCOMPARE(form_->sourceCaption(), QStringLiteral("true fluence"));
        };
        // Another file, without companion: the switch goes off, the plot is cleared.
        drawTrueFluence();
        read(QStringLiteral("alone.csv"));
        QCOMPARE(drawing(), empty);
        QVERIFY(form_->sourceCaption().isEmpty() && form_->curveTitle().isEmpty());
        // The same file again, the switch left on and then turned off: nothing
        // of the earlier drawing stays.
        read(QStringLiteral("tiny.csv"));
        drawTrueFluence();
        read(QStringLiteral("tiny.csv"));
        QVERIFY(trueSwitch()->isChecked());
        QCOMPARE(drawing(), empty);
        trueSwitch()->click();
        QCOMPARE(drawing(), empty);
        // Drawn again, the plot shows the new reading from the source the switch says.
        form_->drawSpectra();
        QCOMPARE(form_->sourceCaption(), QStringLiteral("counting rule"));
        // The factor table's figures are the counting rule's whichever the plot shows, and say so.
        trueSwitch()->click();
        auto* factor = form_->findChild<QLabel*>(QStringLiteral("Label7"));  // 0 cm, the depth drawn
        QVERIFY(!factor->text().isEmpty());
        QVERIFY(factor->toolTip().contains(QStringLiteral("計数則")));
    }
};

QTEST_MAIN(ViewerSpectraTest)
#include "viewer_curves_test.moc"
