/*
 * Keeps the layout factor that twips and designFont read, and holds small palette and placement
 * helpers for windows. LayoutScale sets the global factor for the span of a window's construction
 * and records it on the window as a dynamic property. LayoutScale::of reads that property back, so
 * widgets added later can be built inside a new scope with the same factor. The destructor
 * restores the previous factor, so scopes nest. fittingScale computes the factor from the screen;
 * the remaining helpers set palette roles and centre a top-level window on the primary screen.
 */
#include "shell/ui_style.h"

#include <QPushButton>

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace tessaray {

namespace {
const char* const kLayoutScaleProperty = "tessarayLayoutScale";
}  // namespace

LayoutScale::LayoutScale(QWidget* window, double factor) : previous_(detail::layoutFactor) {
    // Zero, negative, 1 or larger factors all become 1, so a scope can shrink a design but never
    // enlarge it.
    detail::layoutFactor = factor > 0 && factor < 1 ? factor : 1.0;
    if (window) window->setProperty(kLayoutScaleProperty, detail::layoutFactor);
}

double LayoutScale::of(const QWidget* window) {
    const QVariant factor = window ? window->property(kLayoutScaleProperty) : QVariant();
    // A widget that was never built inside a scope reads as 1.
    return factor.isValid() ? factor.toDouble() : 1.0;
}

double fittingScale(QSize designed, const QRect& available) {
    // An empty size would divide by zero or give a meaningless ratio, so it keeps the design's
    // scale.
    if (designed.isEmpty() || available.isEmpty()) return 1.0;
    // For example, a 1280 x 800 design on a 1280 x 1024 area gives across (1280-16)/1280 = 0.9875
    // and down (1024-40)/800 = 1.23, so the factor is 0.9875.
    const double across = static_cast<double>(available.width() - kWindowFrameAllowance.width()) / designed.width();
    const double down = static_cast<double>(available.height() - kWindowFrameAllowance.height()) / designed.height();
    const double factor = std::min({1.0, across, down});
    // A screen too small for any sensible window keeps a legible quarter.
    return std::max(factor, 0.25);
}

double fittingScale(QSize designed) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? fittingScale(designed, screen->availableGeometry()) : 1.0;
}

void installFontSubstitutions() {
    QFont::insertSubstitutions(kMeiryo, {QStringLiteral("IPAexGothic"), QStringLiteral("IPAGothic")});
    QFont::insertSubstitutions(kMsGothic, {QStringLiteral("IPAGothic")});
    QFont::insertSubstitutions(kMsPGothic, {QStringLiteral("IPAPGothic")});
    QFont::insertSubstitutions(kMaruGothic, {QStringLiteral("MotoyaLMaru"), QStringLiteral("IPAexGothic")});
    QFont::insertSubstitutions(kTimes, {QStringLiteral("Liberation Serif")});
}

void setBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Button, colour);
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QPushButton* designButton(QWidget* parent, const char* name, const QRect& geometry, const QString& caption,
                          const QFont& font, const QColor& background) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(font);
    setBackground(button, background);
    // The palette colours the button face; a filled widget background would
    // also paint the corners outside its rounded frame.
    button->setAutoFillBackground(false);
    button->setAutoDefault(true);
    return button;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    // Only the Active and Inactive groups change; the Disabled group keeps the style's greyed
    // text.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
        palette.setColor(group, QPalette::ButtonText, colour);
    }
    widget->setPalette(palette);
}

void centreOnScreen(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    // Before a window is first shown its frame geometry can be empty; its client size then stands
    // in for the frame.
    if (frame.isEmpty()) frame = QRect(QPoint(0, 0), window->size());
    frame.moveCenter(available.center());
    window->move(frame.topLeft());
}

void showCentred(QWidget* window) {
    // The move comes before show so the window appears at its place.
    centreOnScreen(window);
    window->show();
    window->activateWindow();
}

}  // namespace tessaray
