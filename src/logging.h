#pragma once

#include <QDebug>
#include <QString>

// The player's trace: debug level, default category, with source file, line
// and function signature recorded for every message (the build defines
// QT_MESSAGELOGCONTEXT in every build type). Items are separated by one space;
// string values are written between double quotes exactly as they are, without
// escaping; a trailing space left by the last item is dropped by QDebug.
//
//   TRACE << "Updating track info: " << quoted(title);
//
// The trace lines are an interface: the end-to-end tests and the benchmarks
// match them word for word, spelling included ("Cheking BASS version",
// "Starting prepuf timer"). Do not correct them.
#define TRACE qDebug().noquote()

inline QString quoted(const QString &value) { return QLatin1Char('"') + value + QLatin1Char('"'); }
