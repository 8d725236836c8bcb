/*
 * Renders a picture through a caller's painter callback, as SVG when the path ends in ".svg" and
 * as PNG otherwise. Text goes through PictureText: without a label list it paints directly at the
 * left edge it computes; with one, it records each text with its anchor, baseline, font and colour
 * instead. svgPicture lets QSvgGenerator draw the shapes, then inserts one <text> element per
 * recorded label before the closing </svg>, so texts stay real text above the drawing.
 * writePicture writes the resulting bytes whole.
 */
#include "viewer/picture_export.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include "shell/ui_style.h"
#include "shell/whole_file.h"

namespace tessaray {

namespace {

bool endsWith(const QString& path, const char* suffix) {
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// Text as XML character data or attribute value. Characters XML cannot carry
// (control characters of a file name) become U+FFFD.
QString xmlEscaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&': out += QStringLiteral("&amp;"); break;
            case '<': out += QStringLiteral("&lt;"); break;
            case '>': out += QStringLiteral("&gt;"); break;
            case '"': out += QStringLiteral("&quot;"); break;
            case '\'': out += QStringLiteral("&apos;"); break;
            default:
                // Line feed and carriage return fall below 0x20 too and are replaced; tab is the
                // only control character kept.
                if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
                    out += QChar(0xFFFD);
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Two fixed decimals keep coordinates short: 3.14159 becomes "3.14".
QString number(double v) { return QString::number(v, 'f', 2); }

QString svgTextElement(const PictureLabel& label) {
    // Indexed by the anchor cast to int, so Start, Middle and End must take the values 0, 1 and 2
    // in this order.
    static const char* const kAnchors[] = {"start", "middle", "end"};
    // Point sizes convert to pixels at 96 per 72, matching the generator's resolution of 96: 12 pt
    // gives 16 px.
    const double size = label.font.pixelSize() > 0 ? label.font.pixelSize() : label.font.pointSizeF() * 96.0 / 72.0;
    return QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"%3\" font-family=\"%4\" font-size=\"%5\" "
                          "fill=\"%6\" xml:space=\"preserve\">%7</text>\n")
        .arg(number(label.at.x()), number(label.at.y()),
             QLatin1String(kAnchors[static_cast<int>(label.anchor)]), xmlEscaped(svgFontFamilies(label.font)),
             number(size), label.colour.name(QColor::HexRgb), xmlEscaped(label.text));
}

}  // namespace

void PictureText::draw(const QRectF& box, int flags, const QString& text) {
    const QFontMetricsF metrics(painter_.font());
    const double advance = metrics.horizontalAdvance(text);
    PictureLabel label;
    label.text = text;
    label.font = painter_.font();
    label.colour = painter_.pen().color();
    // left is used only when painting directly; a recorded label keeps the anchor point and leaves
    // alignment to SVG's text-anchor.
    double left = box.left();
    if (flags & Qt::AlignRight) {
        label.anchor = PictureLabel::Anchor::End;
        label.at.setX(box.right());
        left = box.right() - advance;
    } else if (flags & Qt::AlignHCenter) {
        label.anchor = PictureLabel::Anchor::Middle;
        label.at.setX(box.center().x());
        left = box.center().x() - advance / 2;
    } else {
        label.at.setX(box.left());
    }
    if (flags & Qt::AlignVCenter) {
        // Centred text puts the baseline half of (ascent − descent) below the box centre: with
        // ascent 12 and descent 4 it sits 4 below.
        label.at.setY(box.center().y() + (metrics.ascent() - metrics.descent()) / 2);
    } else if (flags & Qt::AlignBottom) {
        label.at.setY(box.bottom() - metrics.descent());
    } else {
        label.at.setY(box.top() + metrics.ascent());
    }
    // With a label list the text is only recorded, and nothing is painted here.
    if (collected_) {
        collected_->push_back(std::move(label));
    } else {
        painter_.drawText(QPointF(left, label.at.y()), text);
    }
}

void PictureText::drawOnBaseline(const QPointF& start, const QString& text) {
    if (collected_) {
        collected_->push_back({start, PictureLabel::Anchor::Start, text, painter_.font(), painter_.pen().color()});
    } else {
        painter_.drawText(start, text);
    }
}

QString svgFontFamilies(const QFont& font) {
    const QString family = font.family();
    const QString generic = family == kTimes ? QStringLiteral("serif") : QStringLiteral("sans-serif");
    return QStringLiteral("'%1', %2").arg(family, generic);
}

QByteArray svgPicture(QSize size, const PicturePainter& paint) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    std::vector<PictureLabel> labels;
    {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setResolution(96);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(QStringLiteral("Tessaray"));
        QPainter painter;
        // A painter that cannot begin on the generator yields empty bytes, which writePicture
        // reports as an SVG failure.
        if (!painter.begin(&svg)) return {};
        PictureText texts(painter, &labels);
        paint(painter, QRectF(QPointF(0, 0), size), texts);
        // Ending the painter completes the document in the buffer before the closing tag is
        // searched for.
        painter.end();
    }
    buffer.close();
    // The texts lie above the drawing, each one element.
    const qsizetype end = bytes.lastIndexOf("</svg>");
    // Without a closing tag there is nowhere to insert the texts, so the result is empty.
    if (end < 0) return {};
    QString elements;
    for (const PictureLabel& label : labels) elements += svgTextElement(label);
    bytes.insert(end, elements.toUtf8());
    return bytes;
}

bool writePicture(const QString& path, QSize size, const PicturePainter& paint, QString* error) {
    QByteArray bytes;
    if (endsWith(path, ".svg")) {
        bytes = svgPicture(size, paint);
        if (bytes.isEmpty()) {
            *error = QStringLiteral("SVG");
            return false;
        }
    } else {
        // The image is filled white first, so areas the callback leaves unpainted come out white,
        // not transparent.
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The painter is scoped so that it ends before the image is encoded.
            QPainter painter(&image);
            PictureText texts(painter);
            paint(painter, QRectF(QPointF(0, 0), size), texts);
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // On encoding failure error names the format; nothing is written to the path.
        if (!image.save(&buffer, "PNG")) {
            *error = QStringLiteral("PNG");
            return false;
        }
    }
    // The bytes of either format reach the path only through this single whole-file write.
    return writeFileWhole(path, bytes, error);
}

}  // namespace tessaray
