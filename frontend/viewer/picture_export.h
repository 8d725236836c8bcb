#pragma once
// Pictures of the plots as PNG or SVG files. The texts of a picture go through
// PictureText: on a raster they are painted at once; in an SVG file each is
// written as one <text> element holding the whole string, anchored where it
// starts, is centred or ends, in the design's font followed by a generic
// family, so that a renderer with other fonts still shows every label whole
// and in its place.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QPainter;

namespace tessaray {

// One text of an SVG picture: its anchor (x, the baseline's y), where the
// anchor lies in the text, its font and colour.
struct PictureLabel {
    enum class Anchor { Start, Middle, End };
    QPointF at;
    Anchor anchor = Anchor::Start;
    QString text;
    QFont font;
    QColor colour;
};

class PictureText {
public:
    // Paints on `painter`; when `collected` is given, the texts are kept there
    // for the SVG file instead.
    explicit PictureText(QPainter& painter, std::vector<PictureLabel>* collected = nullptr)
        : painter_(painter), collected_(collected) {}

    // One line of text in `box`, placed by `flags` as QPainter::drawText
    // places it (left, centred or right; top, centred or bottom), in the
    // painter's font and pen colour.
    void draw(const QRectF& box, int flags, const QString& text);
    // A text whose top-left corner lies at the point.
    void drawAt(const QPointF& topLeft, const QString& text) { draw(QRectF(topLeft, QSizeF(0, 0)), 0, text); }
    // A text starting at a point of its baseline.
    void drawOnBaseline(const QPointF& start, const QString& text);

private:
    QPainter& painter_;
    std::vector<PictureLabel>* collected_;
};

// Paints a picture into `area` of any device.
using PicturePainter = std::function<void(QPainter&, const QRectF& area, PictureText& texts)>;

// The font-family list of a text in an SVG file: the design's family, then
// the generic family of its kind ("serif" for Times New Roman, else "sans-serif").
QString svgFontFamilies(const QFont& font);

// The picture as the bytes of an SVG file; `size` in pixels at 96 dpi.
QByteArray svgPicture(QSize size, const PicturePainter& paint);

// Writes the picture as PNG or SVG by the ending of `path`, whole or not at
// all. On failure false with `error` set.
bool writePicture(const QString& path, QSize size, const PicturePainter& paint, QString* error);

}  // namespace tessaray
