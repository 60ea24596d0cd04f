#pragma once

#include <QString>

// The tray tooltip text that shows a track title as it is: plain text, each
// character as it stands, never rendered as markup. The Windows tray eats
// ampersands, so there each "&" becomes "&&&".
QString trayToolTipForTitle(const QString &title);
