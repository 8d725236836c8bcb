#include "shell/control_table.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

#include "shell/artwork.h"
#include "shell/ui_style.h"

namespace tessaray {

namespace {

QFont fontOf(const ControlSpec& row) {
    switch (row.face) {
        case Face::Meiryo: return designFont(kMeiryo, row.points);
        case Face::Times: return designFont(kTimes, row.points);
        case Face::MsGothic: return designFont(kMsGothic, row.points);
        case Face::MsPGothic: return designFont(kMsPGothic, row.points);
        case Face::MaruGothic: return designFont(kMaruGothic, row.points);
        case Face::Window: break;
    }
    return QFont();
}

QColor colourOf(Paint paint) {
    switch (paint) {
        case Paint::Black: return Qt::black;
        case Paint::Blue: return kBlue;
        case Paint::Green: return kGreen;
        case Paint::Red: return kRed;
        case Paint::Grey: return kGrey;
        case Paint::LightCyan: return kLightCyan;
        case Paint::LightYellow: return kLightYellow;
        case Paint::None: break;
    }
    return QColor();
}

QRect placeOf(const ControlSpec& row) { return twipsRect(row.left, row.top, row.width, row.height); }

// A caption or tool tip in the interface's language: the tables hold the
// Japanese texts, marked for translation in the context of the form's class.
QString shown(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

QWidget* make(const ControlSpec& row, QWidget* parent, const CustomControlFactory& makeCustom, const char* context) {
    const QString caption = row.kind == ControlKind::Picture ? QString::fromUtf8(row.caption) : shown(context, row.caption);
    switch (row.kind) {
        case ControlKind::Label: {
            auto* label = new QLabel(caption, parent);
            if (row.border) {
                label->setFrameShape(QFrame::Box);
                label->setFrameShadow(QFrame::Plain);
                label->setLineWidth(1);
            }
            if (row.alignment) label->setAlignment(row.alignment);
            return label;
        }
        case ControlKind::TextBox: {
            auto* box = new QLineEdit(parent);
            box->setAlignment(Qt::AlignCenter);
            box->setTextMargins(0, 0, 0, 0);
            return box;
        }
        case ControlKind::Button:
            return designButton(parent, row.name, placeOf(row), caption, fontOf(row), colourOf(row.background));
        case ControlKind::Option: return new QRadioButton(caption, parent);
        case ControlKind::Check: return new QCheckBox(caption, parent);
        case ControlKind::Frame: return new QGroupBox(caption, parent);
        case ControlKind::Picture: {
            auto* picture = new QLabel(parent);
            picture->setPixmap(artworkPixmap(caption, 32));
            picture->setFocusPolicy(Qt::TabFocus);
            return picture;
        }
        case ControlKind::Custom:
            if (!makeCustom) qFatal("control %s needs a factory", row.name);
            return makeCustom(row, parent);
    }
    return nullptr;
}

// Makes the control's font smaller, a pixel at a time, while `tooWide` says
// its caption does not fit and the font is larger than `smallest` pixels.
template <class TooWide>
void shrinkFontWhile(QWidget* control, int smallest, TooWide tooWide) {
    QFont font = control->font();
    // The design fonts are sized in pixels (ui_style.h).
    if (font.pixelSize() <= 0) font.setPixelSize(QFontInfo(font).pixelSize());
    while (tooWide() && font.pixelSize() > smallest) {
        font.setPixelSize(font.pixelSize() - 1);
        control->setFont(font);
    }
}

// A translated caption is often longer than the Japanese the box was designed
// for: its font is made smaller, a pixel at a time, until the caption fits
// the box's width (at most down to 10 pixels). Japanese captions keep their
// design font.
void fitTranslatedCaption(const ControlSpec& row, QWidget* control, const char* context) {
    const bool textControl =
        row.kind == ControlKind::Label || row.kind == ControlKind::Option || row.kind == ControlKind::Check;
    if (!textControl || row.width == 0 || shown(context, row.caption) == QString::fromUtf8(row.caption)) return;
    shrinkFontWhile(control, 10, [control] { return control->sizeHint().width() > control->width(); });
}

// How many pixels an option's or check box's caption lacks to show whole:
// its text against the room the style leaves beside the indicator.
int captionShortfall(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QStyle::SubElement contents =
        qobject_cast<const QRadioButton*>(button) ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents;
    const QRect room = button->style()->subElementRect(contents, &option, button);
    return QFontMetrics(button->font()).horizontalAdvance(button->text()) - room.width();
}

}  // namespace

// The design's boxes were sized to the fonts of another platform, and a
// window shrunk for a small screen rounds its fonts and boxes apart; the
// smallest font tried is 8 pixels.
void widenToCaption(QAbstractButton* button) {
    const int lacking = captionShortfall(button);
    if (lacking <= 0) return;
    QWidget* parent = button->parentWidget();
    const QRect box = button->geometry();
    int limit = parent->contentsRect().right();
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect other = sibling->geometry();
        if (sibling == button || other.bottom() < box.top() || other.top() > box.bottom()) continue;
        if (other.left() > box.right()) limit = std::min(limit, other.left() - 1);
    }
    const int widened = std::min(lacking, std::max(0, limit - box.right()));
    button->resize(box.width() + widened, box.height());
    shrinkFontWhile(button, 8, [button] { return captionShortfall(button) > 0; });
}

DesignedControls buildControls(QWidget* form, std::span<const ControlSpec> table, const CustomControlFactory& makeCustom) {
    DesignedControls controls;
    const char* const context = form->metaObject()->className();
    for (const ControlSpec& row : table) {
        QWidget* parent = row.parent ? controls.get(row.parent) : form;
        QWidget* control = make(row, parent, makeCustom, context);
        control->setObjectName(QString::fromLatin1(row.name));
        controls.add(row.name, control);
        if (row.kind == ControlKind::Button) {
            // Font, place and colours are the button's own (designButton).
            if (row.toolTip) control->setToolTip(shown(context, row.toolTip));
            continue;
        }
        if (row.face != Face::Window) control->setFont(fontOf(row));
        if (row.text != Paint::None) setTextColour(control, colourOf(row.text));
        if (row.background != Paint::None) setBackground(control, colourOf(row.background));
        if (row.width == 0) {
            control->move(twips(row.left), twips(row.top));
            control->adjustSize();
        } else {
            control->setGeometry(placeOf(row));
            fitTranslatedCaption(row, control, context);
        }
        if (row.toolTip) control->setToolTip(shown(context, row.toolTip));
    }
    // Once every control has its place, so that a widened box stops at its neighbour.
    for (const ControlSpec& row : table) {
        if ((row.kind == ControlKind::Option || row.kind == ControlKind::Check) && row.width > 0)
            widenToCaption(controls.get<QAbstractButton>(row.name));
    }
    return controls;
}

}  // namespace tessaray
