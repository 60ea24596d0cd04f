#include "traytooltip.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// What an XEmbed tray's tooltip (QToolTip) shows for a text: it guesses the
// format, renders what looks like rich text and shows the rest as it is.
QString shownByXEmbedTooltip(const QString &toolTip) {
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// A StatusNotifier host shows the tooltip's text field as plain text.
QString shownByStatusNotifierHost(const QString &toolTip) { return toolTip; }

const QString kTitles[] = {
    QStringLiteral("Artist - Song"),
    QStringLiteral("Simon & Garfunkel"),
    QStringLiteral("A && B &amp; C"),
    QStringLiteral("<b>x</b>"),
    QStringLiteral("Rock <b>&</b> Roll"),
    QStringLiteral("<i>Live</i> at <a href=\"y\">z</a> & more"),
    QStringLiteral("1 < 2 > 0"),
    QStringLiteral("<qt><nobr>already wrapped</nobr></qt>"),
    QString(),
};

TEST(TrayToolTip, EveryTrayShowsEachTitleCharacterOnce) {
    struct Tray {
        TrayKind kind;
        QString (*shown)(const QString &);
    };
    const Tray trays[] = {
        {TrayKind::XEmbed, shownByXEmbedTooltip},
        {TrayKind::StatusNotifier, shownByStatusNotifierHost},
    };
    for (const Tray &tray : trays) {
        for (const QString &title : kTitles) {
            const QString toolTip = trayToolTipForTitle(title, tray.kind);
            EXPECT_EQ(tray.shown(toolTip), title)
                << "tray kind " << trayKindName(tray.kind) << ", title " << title.toStdString()
                << ", tooltip " << toolTip.toStdString();
        }
    }
}

// The Windows shell's tooltip takes "&" for a mnemonic mark, in two passes:
// three of them show one.
TEST(TrayToolTip, TheWindowsNotificationAreaGetsEachAmpersandThreeTimes) {
    EXPECT_EQ(trayToolTipForTitle(QStringLiteral("Simon & Garfunkel <b>"), TrayKind::WindowsNotificationArea),
              QStringLiteral("Simon &&& Garfunkel <b>"));
}

} // namespace
