#include "traytooltip.h"

#include <QTextDocument>

QString trayToolTipForTitle(const QString &title)
{
#ifdef Q_OS_WIN
    QString shown = title;
    return shown.replace(QLatin1Char('&'), QStringLiteral("&&&"));
#else
    // Tooltips guess the format; a title that looks like markup is escaped and
    // handed over as rich text so that its characters show unchanged.
    if (!Qt::mightBeRichText(title))
        return title;
    return QStringLiteral("<qt><nobr>") + title.toHtmlEscaped() + QStringLiteral("</nobr></qt>");
#endif
}
