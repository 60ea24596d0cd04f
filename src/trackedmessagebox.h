#pragma once

#include <QRect>
#include <QString>

class QMessageBox;
class QWidget;

// Shows a message box and keeps track of the last one in `tracked`.
// A tracked box that has been closed (hidden) is deleted before a new one is
// made; one still on screen stays there untracked. A modal box runs exec()
// and afterwards the box then tracked is deleted and `tracked` reset;
// the result is exec()'s. A non-modal box is shown and brought forward (see
// platform/windowactivation.h) and the call returns 0 at once. x and y place
// the box when both are 0 or more; otherwise it opens in the middle of
// `centreIn` (see CentredMessageBox), or where Qt puts it when that is empty.
int showTrackedMessageBox(QMessageBox *&tracked, QWidget *parent, const QString &text, const QString &title,
                          bool modal, int x, int y, bool withParent, const QRect &centreIn = QRect());
