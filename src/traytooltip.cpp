/*
 * Adapts a track title to the tray that shows it.
 */
#include "traytooltip.h"

#include <QTextDocument>

QString trayToolTipForTitle(const QString &title, TrayKind tray) {
    if (tray == TrayKind::WindowsNotificationArea) {
        QString shown = title;
        return shown.replace(QLatin1Char('&'), QStringLiteral("&&&"));
    }
    if (tray == TrayKind::StatusNotifier || !Qt::mightBeRichText(title))
        return title;
    // Rich text tooltips wrap by themselves; nobr keeps the title on one line.
    return QStringLiteral("<qt><nobr>") + title.toHtmlEscaped() + QStringLiteral("</nobr></qt>");
}
