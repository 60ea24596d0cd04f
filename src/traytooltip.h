#pragma once

#include "traykind.h"

#include <QString>

// The tray tooltip text that shows a track title as it is: each character as
// it stands, once, never rendered as markup. The XEmbed tray's tooltip guesses
// the format, so a title that looks like markup goes there as escaped rich
// text; a StatusNotifier host shows the text field as plain text and gets the
// title unchanged. The Windows tray eats ampersands, so there each "&"
// becomes "&&&".
QString trayToolTipForTitle(const QString &title, TrayKind tray);
