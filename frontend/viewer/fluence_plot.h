#pragma once
// The analysis window's plot of the true fluence: the primary, scatter and
// total spectra of one depth with their bands of ± one standard uncertainty,
// and the totals of other files and depths laid over them for comparison,
// each named in the legend. The view follows the data unless zoomed by
// dragging a rectangle; the value axis is linear or logarithmic. Ticks lie at
// 1, 2 or 5 × 10^n, their numbers written to the tick step.

#include <QPair>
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
    // The spectra drawn (null: none) and the plot's title.
    const analysis::TrueFluenceSpectra* spectra() const { return spectra_ ? &*spectra_ : nullptr; }
    const QString& title() const { return title_; }

    // Spectra compared with the current one.
    void addCompared(ComparedSpectrum spectrum);
    void removeCompared(int index);
    void clearCompared();
    const std::vector<ComparedSpectrum>& compared() const { return compared_; }

    // Logarithmic value axis.
    void setLogScale(bool on);
    bool logScale() const { return log_; }

    // The range of the logarithmic value axis when the view is not zoomed (a
    // zoom always shows the zoomed values; resetView() returns to this range).
    //
    // Automatic (the default): chosen from the curves' positive, finite values,
    // the current spectra's and the compared ones' alike. The axis runs from
    // the decade at or below max(smallest value, largest value / 10^decades)
    // up to the decade at or above the largest upper band edge (value + u), so
    // it reaches at least `decades` decades below the largest value unless no
    // value lies that low. Lower band edges never set it: where one batch holds
    // all the counts of a bin, u equals the value and value - u is rounding
    // noise. A band whose lower edge lies below the range is drawn down to the
    // frame's bottom, cut there.
    static constexpr int kDefaultLogDecades = 4;
    static constexpr int kMinLogDecades = 1;
    static constexpr int kMaxLogDecades = 12;
    // The decades of the automatic range, held to kMinLogDecades..kMaxLogDecades.
    void setLogDecades(int decades);
    int logDecades() const { return logDecades_; }
    // An explicit range lo..hi, shown as given (not rounded to decades), in
    // place of the automatic one. Refused (false, nothing changed) unless
    // 0 < lo < hi, both finite. clearLogRange() returns to the automatic range.
    bool setLogRange(double lo, double hi);
    void clearLogRange();
    // The explicit range, if one is set.
    std::optional<QPair<double, double>> logRange() const { return logRange_; }

    // Shows keV lo..hi and values lo..hi; resetView() returns to the whole data.
    // A rectangle not of finite, positive width and height is ignored; on the
    // logarithmic axis a non-positive lower value becomes the upper / 10^6.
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
    // The layout on the screen: its texts in the scale of the window.
    Layout shownLayout() const;
    bool hasData() const { return spectra_.has_value() || !compared_.empty(); }

    std::optional<analysis::TrueFluenceSpectra> spectra_;
    std::vector<ComparedSpectrum> compared_;
    QString title_;
    bool log_ = false;
    int logDecades_ = kDefaultLogDecades;
    std::optional<QPair<double, double>> logRange_;
    std::optional<QRectF> zoom_;  // keV on x, values on y
    QRubberBand* band_ = nullptr;
    std::optional<QPoint> dragFrom_;
};

}  // namespace tessaray
