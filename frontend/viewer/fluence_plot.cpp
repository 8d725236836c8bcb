/*
 * Draws true-fluence spectra as lines with shaded ± u bands, and handles zooming on them. layout
 * works out the axis ranges, ticks and frame from the current spectra, the compared spectra and
 * the view state (log scale, decades, fixed log range, zoom), and pointAt and dataAt map between
 * data and pixels through the resulting Layout. render paints the grid, the bands, the lines and a
 * legend through PictureText, both on the screen and when a picture is saved. The mouse handlers
 * rebuild the same layout, so that a dragged rectangle becomes a zoom in keV and values and the
 * pointer can be reported in data coordinates.
 */
#include "viewer/fluence_plot.h"

#include <QCoreApplication>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRubberBand>

#include <algorithm>
#include <cmath>

#include "shell/ui_style.h"

namespace tessaray {

namespace {

// The colours of compared spectra, in the order they are added; none is one
// of the current spectrum's three.
const QColor kComparedColours[] = {QColor(230, 120, 0), QColor(140, 0, 190), QColor(0, 150, 150),
                                   QColor(150, 90, 30), QColor(220, 0, 150), QColor(110, 130, 0),
                                   QColor(60, 60, 60),  QColor(0, 90, 200)};

// Colours repeat after eight spectra: index 9 gets the second colour.
QColor comparedColour(std::size_t index) {
    return kComparedColours[index % (sizeof kComparedColours / sizeof kComparedColours[0])];
}

QFont plotFont() { return designFont(kMsPGothic, 10.5); }

// What the spectra span: the bins, the largest upper edge of a band for the
// linear axis, and for the logarithmic one the positive values of the curves
// with the upper edges of their bands. Lower edges of bands are left out: where
// one batch holds all the counts of a bin, value - u is rounding noise.
struct Extent {
    // The longest band, so the keV axis covers every bin of every spectrum.
    std::size_t bins = 0;
    double top = 0;             // the largest value + u
    double largestValue = 0;    // the largest positive value; 0 when none
    double smallestValue = 0;   // the smallest positive value; 0 when none
    double largestUpper = 0;    // the largest value + u of a positive value
};

// A missing entry or one that is not a number counts as no uncertainty. A negative one is taken as
// its magnitude.
double uncertaintyAt(const analysis::SpectrumBand& band, std::size_t k) {
    return k < band.uncertainty.size() && std::isfinite(band.uncertainty[k]) ? std::abs(band.uncertainty[k]) : 0.0;
}

void widen(Extent& e, const analysis::SpectrumBand& band) {
    e.bins = std::max(e.bins, band.value.size());
    for (std::size_t k = 0; k < band.value.size(); ++k) {
        const double v = band.value[k];
        if (!std::isfinite(v)) continue;
        const double u = uncertaintyAt(band, k);
        if (std::isfinite(v + u)) e.top = std::max(e.top, v + u);
        // Only positive values feed the logarithmic fields. smallestValue uses 0 to mean "not yet
        // set", which works because 0 is never stored in it.
        if (!(v > 0) || !std::isfinite(v + u)) continue;
        e.largestValue = std::max(e.largestValue, v);
        e.largestUpper = std::max(e.largestUpper, v + u);
        if (e.smallestValue == 0 || v < e.smallestValue) e.smallestValue = v;
    }
}

// Keeps points mapped far off the frame, as in a deep zoom or at the log floor, at bounded pixel
// coordinates.
double clampedPixel(double p) { return std::clamp(p, -1e6, 1e6); }

}  // namespace

// Returns the parts of the polyline inside the rectangle, each as one polyline. A one-point line
// is kept only when that point lies inside. Consecutive segments that stay inside merge into a
// single piece.
std::vector<QPolygonF> clippedPolylines(const QPolygonF& line, const QRectF& rect) {
    std::vector<QPolygonF> pieces;
    const QRectF r = rect.normalized();
    if (line.size() == 1 && r.contains(line.front())) pieces.push_back(line);
    for (qsizetype i = 1; i < line.size(); ++i) {
        // Liang and Barsky: the segment a + t (b - a) for t in 0..1, narrowed edge by edge.
        const QPointF a = line[i - 1], b = line[i];
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        double t0 = 0, t1 = 1;
        bool visible = true;
        const double p[4] = {-dx, dx, -dy, dy};
        // q[k] is the distance from a to the left, right, top and bottom edge. p[k] < 0 marks the
        // edge where the segment enters, which raises t0; otherwise it leaves there, which lowers
        // t1.
        const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
        for (int k = 0; k < 4 && visible; ++k) {
            if (p[k] == 0) {
                visible = q[k] >= 0;  // parallel to this edge: inside or out as a whole
            } else {
                const double t = q[k] / p[k];
                if (p[k] < 0) t0 = std::max(t0, t);
                else t1 = std::min(t1, t);
                visible = t0 <= t1;
            }
        }
        if (!visible) continue;
        const QPointF from = t0 > 0 ? a + t0 * (b - a) : a;
        const QPointF to = t1 < 1 ? a + t1 * (b - a) : b;
        // A segment that starts where the previous piece ended goes on with it.
        if (!pieces.empty() && t0 == 0 && pieces.back().back() == a) {
            pieces.back() << to;
        } else {
            pieces.push_back(QPolygonF{from, to});
        }
    }
    return pieces;
}

// Steps are 1, 2 or 5 times a power of ten. Example: for lo 0, hi 37 and 5 intervals, rough is
// 7.4, which rounds up to 10, so the step is 10 with 0 decimals. With extendTop the ticks are 0 to
// 40, without it 0 to 30.
AxisTicks niceTicks(double lo, double hi, int intervals, bool extendTop) {
    if (!std::isfinite(lo)) lo = 0;
    if (!std::isfinite(hi) || !(hi > lo)) hi = lo + 1;
    intervals = std::max(1, intervals);
    const double rough = (hi - lo) / intervals;
    int exponent = static_cast<int>(std::floor(std::log10(rough)));
    const double fraction = rough / std::pow(10.0, exponent);
    int multiple = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
    if (multiple == 10) {
        multiple = 1;
        ++exponent;
    }
    AxisTicks ticks;
    ticks.step = multiple * std::pow(10.0, exponent);
    // A step of 0.05 has exponent -2, so labels get 2 decimals. Steps of 1 or more get none.
    ticks.decimals = std::clamp(-exponent, 0, 15);
    // The 1e-9 slack keeps rounding from dropping an end tick, for instance when 0.3 / 0.1 comes
    // out just under 3.
    const double first = std::ceil(lo / ticks.step - 1e-9);
    const double last = extendTop ? std::ceil(hi / ticks.step - 1e-9) : std::floor(hi / ticks.step + 1e-9);
    for (double k = first; k <= last && ticks.values.size() < 1000; k += 1) {
        // Adding 0.0 turns a negative zero into +0, so no tick reads "-0".
        const double v = k * ticks.step + 0.0;
        ticks.values.push_back(v);
        ticks.labels << QString::number(v, 'f', ticks.decimals);
    }
    return ticks;
}

// One tick per power of ten, covering lo and hi. Example: 0.003 to 250 gives 0.001, 0.01, ...,
// 1000. At least two ticks always result, since last is pushed to first + 1.
AxisTicks decadeTicks(double lo, double hi) {
    if (!(lo > 0) || !std::isfinite(lo)) lo = 1;
    if (!(hi > lo) || !std::isfinite(hi)) hi = lo * 10;
    const int first = static_cast<int>(std::floor(std::log10(lo) + 1e-9));
    int last = static_cast<int>(std::ceil(std::log10(hi) - 1e-9));
    if (last <= first) last = first + 1;
    AxisTicks ticks;
    ticks.step = 10;
    for (int e = first; e <= last && ticks.values.size() < 700; ++e) {
        const double v = std::pow(10.0, e);
        ticks.values.push_back(v);
        // 1 to 100000 print as integers and 0.0001 to 0.1 with as many decimals as needed. Others
        // print as "1e6" or "1e-5".
        if (e >= 0 && e <= 5) {
            ticks.labels << QString::number(v, 'f', 0);
        } else if (e < 0 && e >= -4) {
            ticks.labels << QString::number(v, 'f', -e);
        } else {
            ticks.labels << QStringLiteral("1e%1").arg(e);
        }
    }
    return ticks;
}

FluenceBandPlot::FluenceBandPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(560, 360);
    setAutoFillBackground(true);
    setBackground(this, Qt::white);
    setMouseTracking(true);
}

void FluenceBandPlot::setSpectra(const analysis::TrueFluenceSpectra* spectra, const QString& title) {
    // The spectra are copied, so the caller's object need not outlive the plot. Null clears the
    // current spectra.
    spectra_ = spectra ? std::optional(*spectra) : std::nullopt;
    title_ = title;
    update();
}

void FluenceBandPlot::addCompared(ComparedSpectrum spectrum) {
    compared_.push_back(std::move(spectrum));
    update();
}

// An index out of range is ignored. Later spectra move up one place and so take the next colour in
// the order.
void FluenceBandPlot::removeCompared(int index) {
    if (index < 0 || index >= static_cast<int>(compared_.size())) return;
    compared_.erase(compared_.begin() + index);
    update();
}

void FluenceBandPlot::clearCompared() {
    compared_.clear();
    update();
}

void FluenceBandPlot::setLogScale(bool on) {
    if (log_ == on) return;
    log_ = on;
    // A zoomed range of one scale means little on the other.
    zoom_.reset();
    update();
    emit viewChanged();
}

// Only the unzoomed logarithmic view uses the decade count, where it bounds how far below the
// largest value the axis reaches.
void FluenceBandPlot::setLogDecades(int decades) {
    decades = std::clamp(decades, kMinLogDecades, kMaxLogDecades);
    if (decades == logDecades_) return;
    logDecades_ = decades;
    update();
    emit viewChanged();
}

// Rejects ranges that a logarithmic axis cannot show. A fixed range takes effect only while the
// view is logarithmic and not zoomed.
bool FluenceBandPlot::setLogRange(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo > 0) || !(hi > lo)) return false;
    logRange_ = qMakePair(lo, hi);
    update();
    emit viewChanged();
    return true;
}

void FluenceBandPlot::clearLogRange() {
    if (!logRange_) return;
    logRange_.reset();
    update();
    emit viewChanged();
}

// The rectangle holds keV across and values upward, so top() is the smaller value.
void FluenceBandPlot::zoomTo(const QRectF& keVAndValues) {
    QRectF r = keVAndValues.normalized();
    if (!std::isfinite(r.left()) || !std::isfinite(r.right()) || !std::isfinite(r.top()) || !std::isfinite(r.bottom()))
        return;
    if (!(r.width() > 0) || !(r.height() > 0)) return;
    // On a log scale a lower value at or below zero is put six decades under the upper one: 0 to
    // 4e-3 becomes 4e-9 to 4e-3.
    if (log_ && !(r.top() > 0)) {
        if (!(r.bottom() > 0)) return;
        r.setTop(r.bottom() * 1e-6);
    }
    zoom_ = r;
    update();
    emit viewChanged();
}

void FluenceBandPlot::resetView() {
    if (!zoom_) return;
    zoom_.reset();
    update();
    emit viewChanged();
}

// Ranges come from the zoom when one is set. Otherwise keV starts at 0, and the value range comes
// from the fixed log range, the decades below the largest value, or from 0 up on the linear axis.
FluenceBandPlot::Layout FluenceBandPlot::layout(const QRectF& area) const {
    Extent extent;
    if (spectra_) {
        widen(extent, spectra_->primary);
        widen(extent, spectra_->scatter);
        widen(extent, spectra_->total);
    }
    for (const ComparedSpectrum& c : compared_) widen(extent, c.total);

    Layout l;
    l.log = log_;
    if (zoom_) {
        l.keVLo = zoom_->left();
        l.keVHi = zoom_->right();
        l.valueLo = zoom_->top();
        l.valueHi = zoom_->bottom();
        l.valueTicks = log_ ? decadeTicks(l.valueLo, l.valueHi) : niceTicks(l.valueLo, l.valueHi, 5, false);
    } else {
        l.keVLo = 0;
        // The keV axis ends at the spectra's upper edge rounded up to a multiple of 10 keV: an
        // edge of 147.5 keV gives 150.
        l.keVHi = std::max(1.0, std::ceil(analysis::kBinWidthKeV * static_cast<double>(extent.bins) / 10.0) * 10.0);
        if (log_ && logRange_) {
            l.valueLo = logRange_->first;
            l.valueHi = logRange_->second;
            l.valueTicks = decadeTicks(l.valueLo, l.valueHi);
        } else if (log_ && extent.largestValue > 0) {
            // Example: with a largest value of 2 and 4 decades, the floor is 2e-4, unless the
            // smallest positive value lies above that. decadeTicks then snaps the range out to
            // whole decades, from 1e-4 up to the decade over largestUpper.
            const double low = std::max(extent.smallestValue, extent.largestValue / std::pow(10.0, logDecades_));
            l.valueTicks = decadeTicks(low, extent.largestUpper);
            l.valueLo = l.valueTicks.values.front();
            l.valueHi = l.valueTicks.values.back();
        } else {
            // With no positive value to show, a log view falls back to a linear axis, and pointAt
            // and dataAt follow l.log.
            l.log = false;
            // extendTop lets the top tick reach at least the highest band edge.
            l.valueTicks = niceTicks(0, extent.top > 0 ? extent.top : 1, 5, true);
            l.valueLo = 0;
            l.valueHi = l.valueTicks.values.back();
        }
    }
    l.keVTicks = niceTicks(l.keVLo, l.keVHi, 10, false);
    // Ticks outside a zoomed range are not drawn.
    const double span = l.valueHi - l.valueLo;
    AxisTicks shown = l.valueTicks;
    shown.values.clear();
    shown.labels.clear();
    for (std::size_t i = 0; i < l.valueTicks.values.size(); ++i) {
        const double v = l.valueTicks.values[i];
        // A tolerance relative to the span keeps ticks that lie exactly on the ends despite
        // rounding.
        if (v >= l.valueLo - 1e-9 * span && v <= l.valueHi + 1e-9 * span) {
            shown.values.push_back(v);
            shown.labels << l.valueTicks.labels[static_cast<int>(i)];
        }
    }
    l.valueTicks = shown;

    // The left margin holds the widest number with room to spare for a
    // renderer whose font is wider.
    const QFontMetricsF metrics(plotFont());
    double widest = 0;
    for (const QString& label : l.valueTicks.labels) widest = std::max(widest, metrics.horizontalAdvance(label));
    const double left = std::max(48.0, std::ceil(widest * 1.3) + 16);
    // The top margin holds the two title lines, the bottom one the keV numbers and the axis
    // caption.
    l.frame = area.adjusted(left, 44, -20, -50);
    return l;
}

QPointF FluenceBandPlot::pointAt(const Layout& l, double keV, double value) {
    const double x = l.frame.left() + l.frame.width() * (keV - l.keVLo) / (l.keVHi - l.keVLo);
    double t;
    if (l.log) {
        // Zero, values far below the axis and any that is not a number lie a
        // fixed distance under it, where the frame cuts them off.
        const double floor = l.valueLo * 1e-3;
        // Values at or below the floor, and anything that is not a number (which fails the
        // comparison), map to three decades under valueLo. That puts them off the bottom of the
        // frame.
        const double v = value > floor ? value : floor;
        t = (std::log10(v) - std::log10(l.valueLo)) / (std::log10(l.valueHi) - std::log10(l.valueLo));
    } else {
        t = (value - l.valueLo) / (l.valueHi - l.valueLo);
    }
    // Screen y grows downward, so t = 1 lands on the frame's top edge.
    return QPointF(clampedPixel(x), clampedPixel(l.frame.bottom() - l.frame.height() * t));
}

// The inverse of pointAt, without its floor or clamp. The mouse handlers use it to turn pixels
// back into keV and values.
QPointF FluenceBandPlot::dataAt(const Layout& l, const QPointF& point) {
    const double keV = l.keVLo + (point.x() - l.frame.left()) / l.frame.width() * (l.keVHi - l.keVLo);
    const double t = (l.frame.bottom() - point.y()) / l.frame.height();
    const double value = l.log ? std::pow(10.0, std::log10(l.valueLo) + t * (std::log10(l.valueHi) - std::log10(l.valueLo)))
                               : l.valueLo + t * (l.valueHi - l.valueLo);
    return QPointF(keV, value);
}

void FluenceBandPlot::render(QPainter& p, const QRectF& area, PictureText& texts) const {
    p.fillRect(area, Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(plotFont());
    // Without data only the title is drawn, centred.
    if (!hasData()) {
        p.setPen(Qt::black);
        texts.draw(area, Qt::AlignCenter, title_);
        return;
    }
    const Layout l = layout(area);
    const QRectF& frame = l.frame;
    const auto at = [&](double keV, double v) { return pointAt(l, keV, v); };

    // Grid, axes and their numbers.
    for (std::size_t i = 0; i < l.valueTicks.values.size(); ++i) {
        // A horizontal grid line is drawn at each shown value tick, with its label right-aligned
        // in the left margin.
        const double y = at(l.keVLo, l.valueTicks.values[i]).y();
        p.setPen(QPen(kLightGrey, 0));
        p.drawLine(QPointF(frame.left(), y), QPointF(frame.right(), y));
        p.setPen(Qt::black);
        texts.draw(QRectF(area.left(), y - 10, frame.left() - 6 - area.left(), 20), Qt::AlignRight | Qt::AlignVCenter,
                   l.valueTicks.labels[static_cast<int>(i)]);
    }
    for (std::size_t i = 0; i < l.keVTicks.values.size(); ++i) {
        const double x = at(l.keVTicks.values[i], l.valueLo).x();
        p.setPen(QPen(kLightGrey, 0));
        p.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
        p.setPen(Qt::black);
        texts.draw(QRectF(x - 30, frame.bottom() + 4, 60, 18), Qt::AlignHCenter | Qt::AlignTop,
                   l.keVTicks.labels[static_cast<int>(i)]);
    }
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    texts.draw(QRectF(frame.left(), frame.bottom() + 24, frame.width(), 20), Qt::AlignHCenter | Qt::AlignTop,
               QCoreApplication::translate("tessaray::AnalysisWindow", "エネルギー Energy (keV)"));
    texts.draw(QRectF(area.left() + 4, area.top() + 4, area.width() - 8, 18), Qt::AlignLeft | Qt::AlignTop, title_);
    texts.draw(QRectF(area.left() + 4, area.top() + 22, area.width() - 8, 18), Qt::AlignLeft | Qt::AlignTop,
               QCoreApplication::translate("tessaray::AnalysisWindow", "フルエンス / 入射フルエンス (0.5 keV ごと)   帯 = ± 1 標準不確かさ"));

    // Each spectrum: its band of ± u, then its line.
    struct Curve {
        const analysis::SpectrumBand* band;
        QColor colour;
        QString name;
    };
    std::vector<Curve> curves;
    if (spectra_) {
        curves.push_back({&spectra_->primary, kBlue, QCoreApplication::translate("tessaray::AnalysisWindow", "一次線 Primary")});
        curves.push_back({&spectra_->scatter, QColor(0, 160, 0), QCoreApplication::translate("tessaray::AnalysisWindow", "散乱線 Scatter")});
        curves.push_back({&spectra_->total, kRed, QCoreApplication::translate("tessaray::AnalysisWindow", "合計 Total")});
    }
    for (std::size_t i = 0; i < compared_.size(); ++i)
        curves.push_back({&compared_[i].total, comparedColour(i), compared_[i].name});
    // Cut at the frame here rather than by the painter's clip alone, which an
    // SVG file does not carry: a zoomed view would show its curves over the
    // axes there. A bin whose value is not a number breaks its curve and band.
    p.save();
    p.setClipRect(frame);
    QPainterPath frameArea;
    frameArea.addRect(frame);
    for (const Curve& c : curves) {
        QColor fill = c.colour;
        fill.setAlpha(60);
        QPen linePen(c.colour, 1.5);
        linePen.setCapStyle(Qt::FlatCap);
        const std::size_t bins = c.band->value.size();
        for (std::size_t k = 0; k < bins;) {
            QPolygonF upper, lower, line;
            for (; k < bins && std::isfinite(c.band->value[k]); ++k) {
                // Each bin is plotted at its upper edge, so bin 0 sits at one bin width.
                const double keV = analysis::kBinWidthKeV * static_cast<double>(k + 1);
                const double v = c.band->value[k];
                const double u = uncertaintyAt(*c.band, k);
                upper << at(keV, v + u);
                // The lower edge is prepended, so upper + lower runs out along the top and back
                // along the bottom and encloses the band. On a log axis a negative v - u is left
                // to pointAt's floor; on a linear one it stops at 0.
                lower.prepend(at(keV, l.log ? v - u : std::max(0.0, v - u)));
                line << at(keV, v);
            }
            if (!line.isEmpty()) {
                QPainterPath band;
                band.addPolygon(upper + lower);
                band.closeSubpath();
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                // The band is also cut by path intersection, for output that ignores the clip.
                p.drawPath(band.intersected(frameArea));
                p.setBrush(Qt::NoBrush);
                p.setPen(linePen);
                for (const QPolygonF& piece : clippedPolylines(line, frame)) p.drawPolyline(piece);
            }
            // Skips the run of bins that are not numbers, so the next pass starts a new band and
            // line.
            for (; k < bins && !std::isfinite(c.band->value[k]); ++k) {}
        }
    }
    p.restore();

    // The legend in the frame's top-right corner, on white.
    const QFontMetricsF metrics(p.font());
    double widest = 0;
    for (const Curve& c : curves) widest = std::max(widest, metrics.horizontalAdvance(c.name));
    // The legend grows with its longest name but never gets wider than the frame less 16 px. Each
    // row is 20 px high.
    const double width = std::min(frame.width() - 16, 42 + widest * 1.3);
    const QRectF legend(frame.right() - 8 - width, frame.top() + 8, width, 20.0 * static_cast<double>(curves.size()) + 6);
    p.fillRect(legend, QColor(255, 255, 255, 220));
    double y = legend.top() + 3;
    for (const Curve& c : curves) {
        p.setPen(QPen(c.colour, 2));
        p.drawLine(QPointF(legend.left() + 4, y + 10), QPointF(legend.left() + 34, y + 10));
        p.setPen(Qt::black);
        texts.draw(QRectF(legend.left() + 40, y, legend.width() - 40, 20), Qt::AlignLeft | Qt::AlignVCenter, c.name);
        y += 20;
    }
}

FluenceBandPlot::Layout FluenceBandPlot::shownLayout() const {
    // The scale is set as in paintEvent, so the mouse handlers see the same frame as the painted
    // one.
    const LayoutScale scale(nullptr, LayoutScale::of(window()));
    return layout(rect());
}

void FluenceBandPlot::paintEvent(QPaintEvent*) {
    // On the screen its texts shrink with a window built shrunk for a small
    // screen; a picture saved keeps the design's sizes.
    const LayoutScale scale(nullptr, LayoutScale::of(window()));
    QPainter p(this);
    PictureText texts(p);
    render(p, rect(), texts);
}

void FluenceBandPlot::mousePressEvent(QMouseEvent* event) {
    // A drag starts only on the plotting frame of a plot with data. The rubber band is created on
    // first use and reused after that.
    if (event->button() == Qt::LeftButton && hasData() && shownLayout().frame.contains(event->position())) {
        dragFrom_ = event->position().toPoint();
        if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, this);
        band_->setGeometry(QRect(*dragFrom_, QSize()));
        band_->show();
    }
    QWidget::mousePressEvent(event);
}

void FluenceBandPlot::mouseMoveEvent(QMouseEvent* event) {
    const Layout l = shownLayout();
    // While dragging, the rubber band follows the pointer. Either way, the pointer's data position
    // is reported while it is over the frame.
    if (dragFrom_ && band_) band_->setGeometry(QRect(*dragFrom_, event->position().toPoint()).normalized());
    if (hasData() && l.frame.contains(event->position())) {
        const QPointF data = dataAt(l, event->position());
        emit pointerAt(data.x(), data.y());
    } else {
        emit pointerLeft();
    }
    QWidget::mouseMoveEvent(event);
}

void FluenceBandPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (dragFrom_ && event->button() == Qt::LeftButton) {
        // The dragged rectangle is cut to the frame before conversion, so a drag that ends outside
        // stops at the axes.
        const QRect dragged = QRect(*dragFrom_, event->position().toPoint()).normalized();
        dragFrom_.reset();
        if (band_) band_->hide();
        // A click or a slip of the hand is no zoom.
        if (dragged.width() >= 6 && dragged.height() >= 6) {
            const Layout l = shownLayout();
            const QRectF inside = QRectF(dragged).intersected(l.frame);
            const QPointF a = dataAt(l, inside.topLeft());
            const QPointF b = dataAt(l, inside.bottomRight());
            // The screen's top-left is the lowest keV at the highest value, so the y values are
            // swapped here to put the lower value at top(), as zoomTo expects.
            zoomTo(QRectF(QPointF(a.x(), b.y()), QPointF(b.x(), a.y())));
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void FluenceBandPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click returns to the full view, dropping any zoom.
    resetView();
    QWidget::mouseDoubleClickEvent(event);
}

void FluenceBandPlot::leaveEvent(QEvent* event) {
    // pointerLeft is emitted so that listeners can clear the shown pointer position.
    emit pointerLeft();
    QWidget::leaveEvent(event);
}

}  // namespace tessaray
