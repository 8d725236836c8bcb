/*
 * Draws the result plot in plot coordinates onto a backing image that is kept the size of the
 * frame's inside, and records each drawing call as a Stroke. Every drawing method calls syncImage,
 * maps its points through clampedPixel, paints on the image, appends a stroke, moves the current
 * point and asks for a repaint. paintEvent only copies the image to the screen. pictureSize,
 * pictureWidening and paintPicture replay the strokes: the part right of the y axis is shifted by
 * whole pixels, and the margin left of it is stretched so that the texts beside the axis fit.
 */
#include "viewer/plot_canvas.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "shell/ui_style.h"
#include "viewer/picture_export.h"

namespace tessaray {

namespace {
// The white space in pixels a text beside the y axis keeps from it in a picture file.
constexpr double kTextGap = 6.0;
}  // namespace

// Mouse tracking sends move events without a pressed button, so the pointer is reported while it
// hovers. The opaque attribute holds because the image covers the inside and the frame paints the
// border. The font set here is the one printText and paintPicture use.
PlotCanvas::PlotCanvas(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(designFont(kTimes, 18));
}

// The map is linear: kLeft goes to pixel 0 and kRight to the image width, kTop to 0 and kBottom to
// the height. For a 680-pixel-wide image the scale is 680 / 6800 = 0.1, so x = 0 lands at pixel
// 70.
QPointF PlotCanvas::toPixel(double x, double y) const {
    syncImage();
    return QPointF((x - kLeft) * image_.width() / (kRight - kLeft),
                   (kTop - y) * image_.height() / (kTop - kBottom));
}

QPointF PlotCanvas::toPlot(QPointF pixel) const {
    syncImage();
    // The sizes are held at 1 or more, so an empty image causes no division by zero.
    const double w = std::max(1, image_.width());
    const double h = std::max(1, image_.height());
    return QPointF(kLeft + pixel.x() * (kRight - kLeft) / w, kTop - pixel.y() * (kTop - kBottom) / h);
}

QPointF PlotCanvas::toWidget(double x, double y) const {
    return toPixel(x, y) + QPointF(contentsRect().topLeft());
}

// Values far outside the box (a curve scaled by a tiny maximum) are held at a
// distance that the painter handles; what shows inside the box is unchanged.
QPointF PlotCanvas::clampedPixel(double x, double y) const {
    const QPointF p = toPixel(x, y);
    const double limit = 100000.0;
    return QPointF(std::clamp(p.x(), -limit, limit), std::clamp(p.y(), -limit, limit));
}

QPen PlotCanvas::pen(const QColor& colour) const {
    QPen p(colour);
    p.setWidth(drawWidth_);
    p.setCapStyle(Qt::SquareCap);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

void PlotCanvas::clear() {
    syncImage();
    image_.fill(Qt::white);
    strokes_.clear();
    currentX_ = 0.0;
    currentY_ = 0.0;
    update();
}

void PlotCanvas::plotPoint(double x, double y, const QColor& colour) {
    syncImage();
    QPainter painter(&image_);
    const QPointF p = clampedPixel(x, y);
    // The square is drawWidth_ pixels wide, at least 1, centred on the point. For size 3 the
    // corner moves 1 pixel up and left; for size 2 the offset is 0, so the extra pixel falls right
    // and below.
    const int size = std::max(1, drawWidth_);
    const QPoint corner(static_cast<int>(std::floor(p.x())) - (size - 1) / 2,
                        static_cast<int>(std::floor(p.y())) - (size - 1) / 2);
    painter.fillRect(QRect(corner, QSize(size, size)), colour);
    // The stroke keeps plot coordinates, not pixels, so that paintPicture can place it again under
    // its own mapping.
    strokes_.push_back({Stroke::Kind::Point, x, y, x, y, colour, size, {}});
    currentX_ = x;
    currentY_ = y;
    update();
}

void PlotCanvas::lineTo(double x, double y, const QColor& colour) {
    line(currentX_, currentY_, x, y, colour);
}

void PlotCanvas::line(double x1, double y1, double x2, double y2, const QColor& colour) {
    syncImage();
    QPainter painter(&image_);
    painter.setPen(pen(colour));
    painter.drawLine(clampedPixel(x1, y1), clampedPixel(x2, y2));
    strokes_.push_back({Stroke::Kind::Line, x1, y1, x2, y2, colour, drawWidth_, {}});
    currentX_ = x2;
    currentY_ = y2;
    update();
}

void PlotCanvas::box(double x1, double y1, double x2, double y2, const QColor& colour) {
    syncImage();
    QPainter painter(&image_);
    painter.setPen(pen(colour));
    painter.setBrush(Qt::NoBrush);
    // normalized() keeps the rectangle valid whichever corner comes first, since y runs the other
    // way in pixels.
    painter.drawRect(QRectF(clampedPixel(x1, y1), clampedPixel(x2, y2)).normalized());
    strokes_.push_back({Stroke::Kind::Box, x1, y1, x2, y2, colour, drawWidth_, {}});
    currentX_ = x2;
    currentY_ = y2;
    update();
}

void PlotCanvas::filledBox(double x1, double y1, double x2, double y2, const QColor& colour) {
    syncImage();
    QPainter painter(&image_);
    const QRectF area = QRectF(clampedPixel(x1, y1), clampedPixel(x2, y2)).normalized();
    painter.fillRect(area.toAlignedRect(), colour);
    strokes_.push_back({Stroke::Kind::FilledBox, x1, y1, x2, y2, colour, drawWidth_, {}});
    currentX_ = x2;
    currentY_ = y2;
    update();
}

void PlotCanvas::printText(double x, double y, const QString& text, const QColor& colour) {
    syncImage();
    QPainter painter(&image_);
    painter.setFont(font());
    painter.setPen(colour);
    const QPointF corner = clampedPixel(x, y);
    // The point is the text's top-left, so the baseline lies one ascent lower.
    painter.drawText(corner + QPointF(0, painter.fontMetrics().ascent()), text);
    strokes_.push_back({Stroke::Kind::Text, x, y, x, y, colour, drawWidth_, text});
    // The current point moves to the text's end in plot units: a 50-pixel text on a 680-pixel
    // image advances x by 50 * 6800 / 680 = 500.
    currentX_ = x + painter.fontMetrics().horizontalAdvance(text) * (kRight - kLeft) / std::max(1, image_.width());
    currentY_ = y;
    update();
}

// Left of the axis the picture maps x in [kLeft, 0) onto [kTextGap / 2, margin). A text at x1
// therefore starts at margin + x1 * (margin - 3) / 700, and it must end kTextGap before the axis;
// solving this for margin gives `needed`. Example: on a 680-pixel image the screen margin is 70; a
// 40-pixel text at x1 = -350 needs 3 + 46 * 700 / 350 = 95, which is a widening of 25.
int PlotCanvas::pictureWidening() const {
    syncImage();
    const double scale = image_.width() / (kRight - kLeft);
    const double screenMargin = -kLeft * scale;
    const QFontMetricsF metrics(font());
    // A text at x < 0 whose top lies above the x axis stands beside the y axis;
    // its distance from the axis grows with the margin.
    double margin = screenMargin;
    for (const Stroke& s : strokes_) {
        if (s.kind != Stroke::Kind::Text || s.x1 >= 0 || s.y1 <= 0) continue;
        const double needed = kTextGap / 2 + (metrics.horizontalAdvance(s.text) + kTextGap) * kLeft / s.x1;
        margin = std::max(margin, needed);
    }
    // Whole pixels more than the screen's, so that the drawing right of the
    // axis falls on the same pixels as on the screen.
    return static_cast<int>(std::ceil(margin - screenMargin - 1e-9));
}

QSize PlotCanvas::pictureSize() const {
    syncImage();
    // Texts that run past the right edge (the last number of the energy axis)
    // are shown whole.
    const double scale = image_.width() / (kRight - kLeft);
    const QFontMetricsF metrics(font());
    double right = image_.width();
    for (const Stroke& s : strokes_) {
        if (s.kind == Stroke::Kind::Text)
            right = std::max(right, (s.x1 - kLeft) * scale + metrics.horizontalAdvance(s.text) + kTextGap);
    }
    // The widening is added once to the width; the height stays the image's. The 1e-9 stops a
    // width that is whole up to rounding noise from gaining an extra pixel.
    return QSize(static_cast<int>(std::ceil(right - 1e-9)) + pictureWidening(), image_.height());
}

void PlotCanvas::paintPicture(QPainter& painter, PictureText& texts) const {
    syncImage();
    const double scale = image_.width() / (kRight - kLeft);
    const double screenMargin = -kLeft * scale;
    const double shift = pictureWidening();
    const double margin = screenMargin + shift;
    // Right of the axis the screen's pixels moved by `shift`; left of it the
    // margin stretched to its new width.
    const auto at = [&](double x, double y) {
        const QPointF p = toPixel(x, y);
        // For x >= 0 the screen pixel moves by the whole-pixel shift; for x < 0 it runs from
        // kTextGap / 2 at kLeft to the margin at 0. With margin 95, x = -700 gives 3 and x = -350
        // gives 49.
        const double px = x >= 0 ? p.x() + shift : margin + x * (margin - kTextGap / 2) / -kLeft;
        const double limit = 100000.0;
        return QPointF(std::clamp(px, -limit, limit), std::clamp(p.y(), -limit, limit));
    };
    // The white background covers the whole picture, including the widened margin and the room for
    // texts past the right edge.
    painter.fillRect(QRect(QPoint(0, 0), pictureSize()), Qt::white);
    // With antialiasing off, lines and boxes fall on whole pixels, as they do on the backing
    // image.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font());
    for (const Stroke& s : strokes_) {
        QPen pen(s.colour);
        pen.setWidth(s.width);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
        switch (s.kind) {
            case Stroke::Kind::Point: {
                const QPointF p = at(s.x1, s.y1);
                const QPoint corner(static_cast<int>(std::floor(p.x())) - (s.width - 1) / 2,
                                    static_cast<int>(std::floor(p.y())) - (s.width - 1) / 2);
                painter.fillRect(QRect(corner, QSize(s.width, s.width)), s.colour);
                break;
            }
            case Stroke::Kind::Line:
                painter.setPen(pen);
                painter.drawLine(at(s.x1, s.y1), at(s.x2, s.y2));
                break;
            case Stroke::Kind::Box:
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(QRectF(at(s.x1, s.y1), at(s.x2, s.y2)).normalized());
                break;
            case Stroke::Kind::FilledBox:
                painter.fillRect(QRectF(at(s.x1, s.y1), at(s.x2, s.y2)).normalized().toAlignedRect(), s.colour);
                break;
            case Stroke::Kind::Text:
                painter.setPen(s.colour);
                // On the baseline the screen's drawing uses, so that the pixels agree.
                texts.drawOnBaseline(at(s.x1, s.y1) + QPointF(0, painter.fontMetrics().ascent()), s.text);
                break;
        }
    }
}

void PlotCanvas::paintEvent(QPaintEvent* event) {
    syncImage();
    {
        // The painter closes at the end of this block, before QFrame::paintEvent opens its own
        // painter to draw the border.
        QPainter painter(this);
        painter.drawImage(contentsRect().topLeft(), image_);
    }
    QFrame::paintEvent(event);
}

void PlotCanvas::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    syncImage();
}

void PlotCanvas::syncImage() const {
    // After a size change the old pixels stay at the top-left of a new white image; they are not
    // rescaled, and a shrink crops them.
    const QSize inside = contentsRect().size();
    if (inside == image_.size()) return;
    QImage resized(inside, QImage::Format_RGB32);
    resized.fill(Qt::white);
    if (!image_.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, image_);
    }
    image_ = resized;
}

void PlotCanvas::mouseMoveEvent(QMouseEvent* event) {
    // Event positions are in widget coordinates; subtracting the inside's corner gives image
    // pixels for toPlot.
    const QPointF plot = toPlot(event->position() - QPointF(contentsRect().topLeft()));
    emit pointerMoved(static_cast<float>(plot.x()), static_cast<float>(plot.y()));
    QFrame::mouseMoveEvent(event);
}

void PlotCanvas::leaveEvent(QEvent* event) {
    emit pointerLeft();
    QFrame::leaveEvent(event);
}

CursorLine::CursorLine(QWidget* parent) : QWidget(parent) {
    // Mouse events pass through to the widgets below. Auto-fill paints the whole widget in the
    // palette's window colour, here red.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kRed);
    setPalette(palette);
    hide();
}

}  // namespace tessaray
