#include "traytooltip.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// What a tooltip shows for a text: rich text is rendered, plain text is not.
QString shownText(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

TEST(TrayToolTip, ShowsEveryTitleCharacterAsItIs)
{
    const QString titles[] = {
        QStringLiteral("Artist - Song"),
        QStringLiteral("Simon & Garfunkel"),
        QStringLiteral("A && B &amp; C"),
        QStringLiteral("<b>x</b>"),
        QStringLiteral("<i>Live</i> at <a href=\"y\">z</a> & more"),
        QStringLiteral("1 < 2 > 0"),
        QString(),
    };
    for (const QString &title : titles) {
#ifdef Q_OS_WIN
        QString expected = title;
        expected.replace(QLatin1Char('&'), QStringLiteral("&&&"));
        EXPECT_EQ(trayToolTipForTitle(title), expected);
#else
        EXPECT_EQ(shownText(trayToolTipForTitle(title)), title) << title.toStdString();
#endif
    }
}

TEST(TrayToolTip, PlainTitlesPassUnchanged)
{
#ifndef Q_OS_WIN
    EXPECT_EQ(trayToolTipForTitle(QStringLiteral("Rock & Roll")), QStringLiteral("Rock & Roll"));
#endif
}

} // namespace
