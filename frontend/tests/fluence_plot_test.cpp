// The analysis window's plot of the true fluence on its own: pictures whose
// curves and bands stay inside the frame on every device (an SVG file as a
// PNG), and the range of the logarithmic value axis, chosen from the
// spectra's values, set by the user, overridden by a zoom. The viewer's own
// plot is checked for the same clipping in its pictures.

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <limits>

#include "viewer/energy_plot.h"
#include "viewer/fluence_plot.h"
#include "viewer/picture_export.h"
#include "viewer/plot_canvas.h"

namespace {

using tessaray::FluenceBandPlot;

constexpr std::size_t kSpectrumBins = 160;  // 0.5 keV each, up to 80 keV

// A spectrum peaking at `peak` near 40 keV over a floor of 1e-9, with u a
// tenth of each value, except two bins (30.5 and 50.5 keV) where one batch
// holds all the counts: u equals the value, once exactly and once up to
// rounding, so that value - u is 0 or noise.
analysis::SpectrumBand peakedBand(double peak, double width) {
    analysis::SpectrumBand band;
    for (std::size_t k = 0; k < kSpectrumBins; ++k) {
        const double d = (static_cast<double>(k) - 80.0) / width;
        const double v = peak * std::exp(-0.5 * d * d) + 1e-9;
        band.value.push_back(v);
        band.uncertainty.push_back(0.1 * v);
    }
    band.uncertainty[60] = band.value[60];
    band.uncertainty[100] = std::nextafter(band.value[100], 0.0);
    return band;
}

// Primary, scatter and total: the total peaks near 0.05 with its upper band
// edge below 0.1; the primary's tails fall to 1e-9.
analysis::TrueFluenceSpectra peakedSpectra() {
    analysis::TrueFluenceSpectra s;
    s.primary = peakedBand(0.03, 10);
    s.scatter = peakedBand(0.02, 30);
    s.total = s.primary;
    for (std::size_t k = 0; k < kSpectrumBins; ++k) {
        s.total.value[k] += s.scatter.value[k];
        s.total.uncertainty[k] = std::hypot(s.primary.uncertainty[k], s.scatter.uncertainty[k]);
    }
    return s;
}

// A pixel of a curve or of its band: any clear colour, unlike the white
// ground, the grey grid and the black texts and frame.
bool curveColoured(QRgb c) {
    const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
    const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
    return hi - lo >= 40;
}

bool curveColourNear(const QImage& image, int x, int y, int reach) {
    for (int yy = std::max(0, y - reach); yy <= std::min(image.height() - 1, y + reach); ++yy)
        for (int xx = std::max(0, x - reach); xx <= std::min(image.width() - 1, x + reach); ++xx)
            if (curveColoured(image.pixel(xx, yy))) return true;
    return false;
}

struct Pictures {
    QImage png;
    QImage svg;  // the SVG file rendered by Qt's own SVG renderer at the PNG's size
};

// The picture written as PNG and as SVG through the export, both read back.
Pictures writeBoth(QSize size, const tessaray::PicturePainter& paint) {
    QTemporaryDir dir;
    Pictures out;
    QString error;
    const QString png = dir.filePath(QStringLiteral("plot.png"));
    const QString svg = dir.filePath(QStringLiteral("plot.svg"));
    if (!tessaray::writePicture(png, size, paint, &error) || !tessaray::writePicture(svg, size, paint, &error)) {
        qWarning("%s", qPrintable(error));
        return out;
    }
    out.png = QImage(png).convertToFormat(QImage::Format_RGB32);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return out;
    out.svg = QImage(size, QImage::Format_RGB32);
    out.svg.fill(Qt::white);
    QPainter painter(&out.svg);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    return out;
}

// Pixels the SVG shows in a curve's colour where the PNG has none within
// `reach` pixels, outside `inside` (antialiased edges differ by a pixel).
int svgOnlyCurvePixels(const Pictures& p, const QRectF& inside, int reach = 2) {
    int stray = 0;
    for (int y = 0; y < p.svg.height(); ++y)
        for (int x = 0; x < p.svg.width(); ++x)
            if (!inside.contains(QPointF(x + 0.5, y + 0.5)) && curveColoured(p.svg.pixel(x, y)) &&
                !curveColourNear(p.png, x, y, reach))
                ++stray;
    return stray;
}

int curvePixels(const QImage& image, const QRectF& region, bool insideRegion) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (region.contains(QPointF(x + 0.5, y + 0.5)) == insideRegion && curveColoured(image.pixel(x, y))) ++count;
    return count;
}

}  // namespace

class FluencePlotTest : public QObject {
    Q_OBJECT

private slots:
    // A zoomed view exported as SVG shows its curves and bands inside the
    // frame only, as the PNG of the same view does; compared spectra too.
    void svgOfAZoomedViewIsClippedToTheFrame_data() {
        QTest::addColumn<bool>("log");
        QTest::addColumn<QRectF>("zoom");  // keV on x, values on y; empty for the whole view
        QTest::newRow("linear, zoomed") << false << QRectF(QPointF(25, 0.01), QPointF(55, 0.04));
        QTest::newRow("log, zoomed") << true << QRectF(QPointF(25, 2e-3), QPointF(55, 0.02));
        QTest::newRow("log, whole view") << true << QRectF();
    }
    void svgOfAZoomedViewIsClippedToTheFrame() {
        QFETCH(bool, log);
        QFETCH(QRectF, zoom);
        const analysis::TrueFluenceSpectra spectra = peakedSpectra();
        FluenceBandPlot plot;
        plot.setSpectra(&spectra, QStringLiteral("zoomed"));
        plot.addCompared({QStringLiteral("other.csv  深さ 5 cm"), peakedBand(0.06, 10)});
        plot.setLogScale(log);
        if (!zoom.isNull()) {
            plot.zoomTo(zoom);
            QVERIFY(plot.zoomed());
        }
        const QSize size(900, 560);
        const QRectF frame = plot.layout(QRectF(QPointF(0, 0), size)).frame;
        const Pictures p = writeBoth(size, [&](QPainter& painter, const QRectF& area, tessaray::PictureText& texts) {
            plot.render(painter, area, texts);
        });
        QVERIFY(!p.png.isNull() && !p.svg.isNull());
        // Both show the curves inside the frame...
        const int pngInside = curvePixels(p.png, frame, true);
        QVERIFY(pngInside > 2000);
        QVERIFY2(curvePixels(p.svg, frame, true) > pngInside / 2, "the SVG rendering shows the curves");
        // ...and nothing of them beyond its edge (the frame's own line and its
        // antialiasing aside).
        const QRectF edge = frame.adjusted(-2, -2, 2, 2);
        QCOMPARE(curvePixels(p.png, edge, false), 0);
        QCOMPARE(svgOnlyCurvePixels(p, edge), 0);
    }

    // The logarithmic axis spans the decades asked for below the largest
    // value (or down to the smallest value when that is higher), up to the
    // decade above the largest band: not down to lower band edges that are 0
    // or rounding noise where u equals the value.
    void logRangeFollowsTheValues_data() {
        QTest::addColumn<int>("decades");  // 0: left at the default
        QTest::addColumn<int>("held");     // the decades the plot keeps
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::newRow("default") << 0 << 4 << 1e-6 << 0.1;
        QTest::newRow("1") << 1 << 1 << 1e-3 << 0.1;
        QTest::newRow("2") << 2 << 2 << 1e-4 << 0.1;
        QTest::newRow("12, down to the smallest value") << 12 << 12 << 1e-9 << 0.1;
        QTest::newRow("below the least") << -3 << 1 << 1e-3 << 0.1;
        QTest::newRow("beyond the most") << 40 << 12 << 1e-9 << 0.1;
    }
    void logRangeFollowsTheValues() {
        QFETCH(int, decades);
        QFETCH(int, held);
        QFETCH(double, lo);
        QFETCH(double, hi);
        const analysis::TrueFluenceSpectra spectra = peakedSpectra();
        QCOMPARE(spectra.primary.value[60] - spectra.primary.uncertainty[60], 0.0);
        QVERIFY(spectra.primary.value[100] - spectra.primary.uncertainty[100] < 1e-18);
        FluenceBandPlot plot;
        plot.setSpectra(&spectra, QStringLiteral("log"));
        plot.setLogScale(true);
        if (decades != 0) plot.setLogDecades(decades);
        QCOMPARE(plot.logDecades(), held);
        const FluenceBandPlot::Layout l = plot.layout(QRectF(0, 0, 900, 560));
        QVERIFY(l.log);
        QCOMPARE(l.valueLo, lo);
        QCOMPARE(l.valueHi, hi);
        QCOMPARE(l.valueTicks.values.front(), lo);
        QCOMPARE(l.valueTicks.values.back(), hi);
    }

    // Compared spectra take part in the range; an explicit range replaces
    // the automatic one until cleared; a zoom overrides either.
    void logRangeIsSetComparedAndZoomed() {
        const analysis::TrueFluenceSpectra spectra = peakedSpectra();
        FluenceBandPlot plot;
        plot.setSpectra(&spectra, QStringLiteral("log"));
        plot.setLogScale(true);
        const QRectF area(0, 0, 900, 560);
        const auto range = [&] {
            const FluenceBandPlot::Layout l = plot.layout(area);
            return QPair<double, double>(l.valueLo, l.valueHi);
        };
        QCOMPARE(range(), qMakePair(1e-6, 0.1));

        // A compared spectrum peaking at 3: up to 10, and 4 decades below 3.
        plot.addCompared({QStringLiteral("other.csv  深さ 0 cm"), peakedBand(3.0, 10)});
        QCOMPARE(range(), qMakePair(1e-4, 10.0));
        plot.clearCompared();

        QVERIFY(plot.setLogRange(2e-5, 0.5));
        QCOMPARE(range(), qMakePair(2e-5, 0.5));
        QCOMPARE(plot.layout(area).valueTicks.labels.join(' '), QStringLiteral("0.0001 0.001 0.01 0.1"));
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (const auto& [lo, hi] : {std::pair{0.0, 1.0}, {-1.0, 1.0}, {1e-3, 1e-3}, {1.0, 1e-3}, {nan, 1.0}, {1e-3, inf}})
            QVERIFY2(!plot.setLogRange(lo, hi), qPrintable(QStringLiteral("%1 .. %2").arg(lo).arg(hi)));
        QCOMPARE(range(), qMakePair(2e-5, 0.5));
        QCOMPARE(plot.logRange(), std::optional(qMakePair(2e-5, 0.5)));

        plot.zoomTo(QRectF(QPointF(20, 1e-4), QPointF(60, 1e-2)));
        QVERIFY(plot.zoomed());
        QCOMPARE(range(), qMakePair(1e-4, 1e-2));
        QCOMPARE(plot.layout(area).keVLo, 20.0);
        plot.zoomTo(QRectF(QPointF(20, 1e-4), QPointF(inf, 1e-2)));  // not a rectangle: the zoom stays
        QCOMPARE(range(), qMakePair(1e-4, 1e-2));
        plot.resetView();
        QCOMPARE(range(), qMakePair(2e-5, 0.5));

        plot.clearLogRange();
        QVERIFY(!plot.logRange());
        QCOMPARE(range(), qMakePair(1e-6, 0.1));
    }

    // Where u equals the value the band reaches down to the frame's bottom
    // (cut there, not dropped); values that are zero, negative or not numbers
    // neither set the range nor put a coordinate that is not a number into
    // the picture.
    void logBandsReachTheBottomAndBadValuesStayOut() {
        analysis::TrueFluenceSpectra spectra = peakedSpectra();
        FluenceBandPlot plot;
        plot.setSpectra(&spectra, QStringLiteral("bands"));
        plot.setLogScale(true);
        const QSize size(900, 560);
        const FluenceBandPlot::Layout l = plot.layout(QRectF(QPointF(0, 0), size));
        QImage image(size, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            tessaray::PictureText texts(painter);
            plot.render(painter, QRectF(QPointF(0, 0), size), texts);
        }
        for (const double keV : {30.5, 50.5}) {
            const QPoint at = QPointF(FluenceBandPlot::pointAt(l, keV, 1).x(), l.frame.bottom() - 2).toPoint();
            QVERIFY2(curveColoured(image.pixel(at)), qPrintable(QStringLiteral("%1 keV").arg(keV)));
        }

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        spectra.primary.value[30] = nan;
        spectra.primary.value[31] = -0.5;
        spectra.primary.value[32] = 0;
        spectra.scatter.value[40] = inf;
        spectra.scatter.uncertainty[50] = nan;
        spectra.total.uncertainty[51] = inf;
        spectra.total.value[52] = 1e-300;
        plot.setSpectra(&spectra, QStringLiteral("bad values"));
        for (const bool log : {true, false}) {
            plot.setLogScale(log);
            const FluenceBandPlot::Layout bad = plot.layout(QRectF(QPointF(0, 0), size));
            if (log) {
                QCOMPARE(bad.valueLo, 1e-6);
                QCOMPARE(bad.valueHi, 0.1);
            }
            QVERIFY(std::isfinite(bad.valueLo) && std::isfinite(bad.valueHi));
            const QString svg = QString::fromUtf8(tessaray::svgPicture(size, [&](QPainter& p, const QRectF& area, tessaray::PictureText& texts) {
                plot.render(p, area, texts);
            }));
            QVERIFY(svg.contains(QStringLiteral("<path")));
            QVERIFY2(!svg.contains(QRegularExpression(QStringLiteral("\\b(nan|inf)\\b"), QRegularExpression::CaseInsensitiveOption)),
                     log ? "log" : "linear");
        }
    }

    // The clipping of a polyline to a rectangle, piece by piece: the parts
    // inside kept, each crossing cut at the edge.
    void polylinesAreCutAtTheEdges_data() {
        QTest::addColumn<QPolygonF>("line");
        QTest::addColumn<QList<QPolygonF>>("pieces");
        const auto poly = [](std::initializer_list<QPointF> points) { return QPolygonF(QList<QPointF>(points)); };
        QTest::newRow("inside") << poly({{1, 1}, {5, 5}, {9, 1}}) << QList<QPolygonF>{poly({{1, 1}, {5, 5}, {9, 1}})};
        QTest::newRow("outside") << poly({{-5, -5}, {-1, 20}, {20, 20}}) << QList<QPolygonF>{};
        QTest::newRow("through both sides") << poly({{-10, 5}, {20, 5}}) << QList<QPolygonF>{poly({{0, 5}, {10, 5}})};
        QTest::newRow("out and in again")
            << poly({{2, 2}, {5, -8}, {8, 2}}) << QList<QPolygonF>{poly({{2, 2}, {2.6, 0}}), poly({{7.4, 0}, {8, 2}})};
        QTest::newRow("past a corner") << poly({{-2, 1}, {1, -2}}) << QList<QPolygonF>{};
        QTest::newRow("along an edge") << poly({{-5, 10}, {5, 10}, {5, 5}})
                                       << QList<QPolygonF>{poly({{0, 10}, {5, 10}, {5, 5}})};
        QTest::newRow("from afar") << poly({{5, 5}, {5, -1e6}}) << QList<QPolygonF>{poly({{5, 5}, {5, 0}})};
    }
    void polylinesAreCutAtTheEdges() {
        QFETCH(QPolygonF, line);
        QFETCH(QList<QPolygonF>, pieces);
        const std::vector<QPolygonF> got = tessaray::clippedPolylines(line, QRectF(0, 0, 10, 10));
        QCOMPARE(static_cast<qsizetype>(got.size()), pieces.size());
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QCOMPARE(got[static_cast<std::size_t>(i)].size(), pieces[i].size());
            for (qsizetype j = 0; j < pieces[i].size(); ++j) {
                const QPointF d = got[static_cast<std::size_t>(i)][j] - pieces[i][j];
                QVERIFY2(std::hypot(d.x(), d.y()) < 1e-9, qPrintable(QStringLiteral("piece %1 point %2").arg(i).arg(j)));
            }
        }
    }

    // The viewer's plot exported as SVG shows no curve where its PNG shows
    // none: a curve magnified past the top of the frame is hidden above it
    // in both.
    void viewerSvgShowsNoCurveBeyondThePng() {
        tessaray::PlotCanvas canvas;
        canvas.resize(640, 420);
        std::array<double, tessaray::kBins + 1> values{}, uncertainties{};
        for (int i = 1; i <= 200; ++i) {
            values[i] = std::exp(-0.5 * std::pow((i - 100) / 30.0, 2));
            uncertainties[i] = 0.1 * values[i];
        }
        tessaray::drawAxes(canvas);
        tessaray::drawBand(canvas, values, uncertainties, 200, 0.4, tessaray::bandColour(Qt::red));
        tessaray::drawCurve(canvas, values, 200, 0.4, Qt::red);
        tessaray::drawMaskAndFrame(canvas);
        tessaray::drawLegend(canvas);
        const Pictures p = writeBoth(canvas.pictureSize(), [&](QPainter& painter, const QRectF&, tessaray::PictureText& texts) {
            canvas.paintPicture(painter, texts);
        });
        QVERIFY(!p.png.isNull() && !p.svg.isNull());
        QVERIFY(curvePixels(p.png, QRectF(), false) > 1000);
        QCOMPARE(svgOnlyCurvePixels(p, QRectF()), 0);
    }
};

QTEST_MAIN(FluencePlotTest)
#include "fluence_plot_test.moc"
