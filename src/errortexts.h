#pragma once

#include <QMap>
#include <QString>

// Texts of the audio engine's error codes and the messages of the error boxes.
namespace ErrorTexts {

// Fills `texts` with the text of every known engine error code (translated,
// through the local 8-bit encoding). Existing entries are replaced.
void fill(QMap<int, QString> &texts);

// The text shown for a code that has no entry of its own.
QString unknownCodeText();

// "\n<es>   \n(error code: <ec>)   \n<text of ec>   \n"
QString engineErrorMessage(const char *es, int ec, const QMap<int, QString> &texts);

// "\n <text> \n Failed with Error <code>: \n <system text> \n"
QString systemErrorMessage(const char *text, int code, const QString &systemText);

} // namespace ErrorTexts
