/*
 * Builds a message box, records it in the caller's pointer and shows it, blocking or not. The
 * pointer is taken by reference, so a call made while a modal box runs its event loop changes the
 * same variable.
 */
#include "trackedmessagebox.h"

#include "centredmessagebox.h"
#include "platform/windowactivation.h"

#include <QMessageBox>
#include <QObject>

int showTrackedMessageBox(QMessageBox *&tracked, QWidget *parent, const QString &text, const QString &title,
                          bool modal, int x, int y, bool withParent, const QRect &centreIn) {
    if (tracked && tracked->isHidden()) {
        delete tracked;
        tracked = nullptr;
    }
    tracked = new CentredMessageBox(centreIn, withParent ? parent : nullptr);
    tracked->setText(text);
    // Only a null title gets the translated default; an empty one that is not null is kept.
    tracked->setWindowTitle(title.isNull() ? QString::fromLocal8Bit(QObject::tr("Lumenharbor").toLocal8Bit())
                                           : title);
    if (x >= 0 && y >= 0)
        tracked->move(x, y);

    if (modal) {
        const int result = tracked->exec();
        delete tracked; // the box tracked now: a nested box may have replaced ours
        tracked = nullptr;
        return result;
    }
    tracked->setModal(false);
    tracked->show();
    WindowActivation::bringForward(tracked);
    return 0;
}
