#pragma once
// The analysis window's plot of the true fluence: the primary, scatter and
// total spectra of one depth with their bands of ± one standard uncertainty,
// and the totals of other files and depths laid over them for comparison,
// each named in the legend. The view follows the data unless zoomed by
// dragging a rectangle; the value axis is linear or logarithmic. Ticks lie at
// 1, 2 or 5 × 10^n, their numbers written to the tick step.

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

#include "analysis/result_analysis.h"
#include "viewer/picture_export.h"

class QRubberBand;

namespace tessaray {

// The ticks of an axis over lo..hi: every multiple of `step` (the smallest
// 1, 2 or 5 × 10^n giving at most `intervals` steps) from lo up, and their numbers with
// as many decimals as the step has. With `extendTop` the last tick is the
// first multiple at or above hi, so that the axis ends on a tick.
struct AxisTicks {
    double step = 1;
    int decimals = 0;
    std::vector<double> values;
    QStringList labels;
};
AxisTicks niceTicks(double lo, double hi, int intervals, bool extendTop);

// The decades 10^n from the one at or below lo to the one at or above hi.
AxisTicks decadeTicks(double lo, double hi);

// The parts of a polyline that lie in `rect` (its edges included), each
// crossing of an edge cut at the edge, in the order of the line. Drawing
// these instead of leaning on the painter's clip keeps a curve inside its
// frame on every device, an SVG file included.
std::vector<QPolygonF> clippedPolylines(const QPolygonF& line, const QRectF& rect);

// A spectrum laid over the plot for comparison: its total and band, and the
// legend's name for it (file and depth).
struct ComparedSpectrum {
    QString name;
    analysis::SpectrumBand total;
};

class FluenceBandPlot : public QWidget {
    Q_OBJECT
public:
    explicit FluenceBandPlot(QWidget* parent = nullptr);

    // The spectra of the current file and depth; null shows `title` alone.
    void setSpectra(const analysis::TrueFluenceSpectra* spectra, const QString& title);
    bool hasSpectra() const { return spectra_.has_value(); }

    // Spectra compared with the current one.
    void addCompared(ComparedSpectrum spectrum);
    void removeCompared(int index);
    void clearCompared();
    const std::vector<ComparedSpectrum>& compared() const { return compared_; }

    // Logarithmic value axis.
    void setLogScale(bool on);
    bool logScale() const { return log_; }

    // Shows keV lo..hi and values lo..hi; resetView() returns to the whole data.
    void zoomTo(const QRectF& keVAndValues);
    void resetView();
    bool zoomed() const { return zoom_.has_value(); }

    // Where the frame lies and the axes run when the plot fills `area`.
    struct Layout {
        QRectF frame;
        double keVLo = 0, keVHi = 1;
        double valueLo = 0, valueHi = 1;
        bool log = false;
        AxisTicks keVTicks, valueTicks;
    };
    Layout layout(const QRectF& area) const;
    // The energy and value at a point of the frame of `layout`.
    static QPointF dataAt(const Layout& layout, const QPointF& point);
    static QPointF pointAt(const Layout& layout, double keV, double value);

    // Draws into any device: the screen, an image or an SVG file.
    void render(QPainter& p, const QRectF& area, PictureText& texts) const;

signals:
    // The mouse over the frame: its energy (keV) and value; left the frame.
    void pointerAt(double keV, double value);
    void pointerLeft();
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hasData() const { return spectra_.has_value() || !compared_.empty(); }

    std::optional<analysis::TrueFluenceSpectra> spectra_;
    std::vector<ComparedSpectrum> compared_;
    QString title_;
    bool log_ = false;
    std::optional<QRectF> zoom_;  // keV on x, values on y
    QRubberBand* band_ = nullptr;
    std::optional<QPoint> dragFrom_;
};

}  // namespace tessaray
