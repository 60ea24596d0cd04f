#pragma once

#include <QMessageBox>
#include <QRect>

class QShowEvent;

// A message box that opens in the middle of an area of the screen. The
// player's boxes are parented to its main window, which is never shown, and
// Qt would place a box over that window, in the screen's corner. The box is
// placed as it is shown, once it has its size and before it is mapped, the
// way Qt places a dialog over its parent; a box moved before it is shown, or
// given an empty area, is left where Qt puts it.
class CentredMessageBox : public QMessageBox {
public:
    CentredMessageBox(const QRect &area, QWidget *parent);
    CentredMessageBox(Icon icon, const QString &title, const QString &text, const QRect &area,
                      QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QRect area_;
};
