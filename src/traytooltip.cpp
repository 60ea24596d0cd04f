/*
 * Passes a title on unchanged or escaped, depending on the platform and the tray.
 */
#include "traytooltip.h"

#include <QTextDocument>

QString trayToolTipForTitle(const QString &title, TrayKind tray) {
#ifdef Q_OS_WIN
    Q_UNUSED(tray);
    QString shown = title;
    return shown.replace(QLatin1Char('&'), QStringLiteral("&&&"));
#else
    if (tray == TrayKind::StatusNotifier || !Qt::mightBeRichText(title))
        return title;
    // The tags force rich text, so the escapes show as the original characters.
    return QStringLiteral("<qt><nobr>") + title.toHtmlEscaped() + QStringLiteral("</nobr></qt>");
#endif
}
