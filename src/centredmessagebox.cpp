#include "centredmessagebox.h"

#include <QShowEvent>

#include <algorithm>

CentredMessageBox::CentredMessageBox(const QRect &area, QWidget *parent) : QMessageBox(parent), area_(area) {}

CentredMessageBox::CentredMessageBox(Icon icon, const QString &title, const QString &text, const QRect &area,
                                     QWidget *parent)
    : QMessageBox(icon, title, text, NoButton, parent), area_(area) {}

void CentredMessageBox::showEvent(QShowEvent *event) {
    // QMessageBox takes its size here; a placed box has the Moved attribute.
    const bool placeHere = !event->spontaneous() && !testAttribute(Qt::WA_Moved) && area_.isValid();
    QMessageBox::showEvent(event);
    if (!placeHere)
        return;
    const QSize size = frameGeometry().size();
    move(std::max(area_.left(), area_.left() + (area_.width() - size.width()) / 2),
         std::max(area_.top(), area_.top() + (area_.height() - size.height()) / 2));
    // As Qt does after placing a dialog: no position of the caller's, so the
    // box is placed again when it is shown again.
    setAttribute(Qt::WA_Moved, false);
}
