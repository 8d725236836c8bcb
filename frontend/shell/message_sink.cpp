/*
 * Implements MessageSink with modal QMessageBox dialogs titled "Tessaray". Each call blocks in
 * exec() until the box is dismissed.
 */
#include "shell/message_sink.h"

#include <QMessageBox>

namespace tessaray {

namespace {
const QString kTitle = QStringLiteral("Tessaray");
}

void DialogMessageSink::warning(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, kTitle, text, QMessageBox::Ok, parent);
    box.exec();
}

bool DialogMessageSink::confirm(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    // Enter and Esc both land on Cancel, so only an explicit OK returns true.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    // Any result other than Ok, including closing the box, counts as false.
    return box.exec() == QMessageBox::Ok;
}

bool DialogMessageSink::ask(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No, parent);
    // As in confirm, Enter and Esc give No.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void DialogMessageSink::fatal(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, kTitle, text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace tessaray
