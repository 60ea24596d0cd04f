/*
 * Turns error codes into the text of the error boxes. fill() copies a fixed table of BASS codes
 * into the caller's map, translating each text on the way, and engineErrorMessage() later looks a
 * code up in such a map. System errors need no map, because their text comes in ready from the
 * caller.
 */
#include "errortexts.h"

#include "bass.h"

#include <QObject>

namespace ErrorTexts {
namespace {

// One row of the table. The text is the untranslated source string: QT_TRANSLATE_NOOP only marks
// it for the translation tools, and fill() does the lookup at run time.
struct CodeText {
    int code;
    const char *text;
};

// Ascending codes, then the unknown error.
constexpr CodeText kEngineErrorTexts[] = {
    {BASS_OK, QT_TRANSLATE_NOOP("QObject", "all is OK")},
    {BASS_ERROR_MEM, QT_TRANSLATE_NOOP("QObject", "memory error")},
    {BASS_ERROR_FILEOPEN, QT_TRANSLATE_NOOP("QObject", "can't open the file")},
    {BASS_ERROR_DRIVER, QT_TRANSLATE_NOOP("QObject", "can't find a free/valid driver")},
    {BASS_ERROR_BUFLOST, QT_TRANSLATE_NOOP("QObject", "the sample buffer was lost")},
    {BASS_ERROR_HANDLE, QT_TRANSLATE_NOOP("QObject", "invalid handle")},
    {BASS_ERROR_FORMAT, QT_TRANSLATE_NOOP("QObject", "unsupported sample format")},
    {BASS_ERROR_POSITION, QT_TRANSLATE_NOOP("QObject", "invalid position")},
    {BASS_ERROR_INIT, QT_TRANSLATE_NOOP("QObject", "BASS_Init has not been successfully called")},
    {BASS_ERROR_START, QT_TRANSLATE_NOOP("QObject", "BASS_Start has not been successfully called")},
    {BASS_ERROR_ALREADY, QT_TRANSLATE_NOOP("QObject", "already initialized/paused/whatever")},
    {BASS_ERROR_NOCHAN, QT_TRANSLATE_NOOP("QObject", "can't get a free channel")},
    {BASS_ERROR_ILLTYPE, QT_TRANSLATE_NOOP("QObject", "an illegal type was specified")},
    {BASS_ERROR_ILLPARAM, QT_TRANSLATE_NOOP("QObject", "an illegal parameter was specified")},
    {BASS_ERROR_NO3D, QT_TRANSLATE_NOOP("QObject", "no 3D support")},
    {BASS_ERROR_NOEAX, QT_TRANSLATE_NOOP("QObject", "no EAX support")},
    {BASS_ERROR_DEVICE, QT_TRANSLATE_NOOP("QObject", "illegal device number")},
    {BASS_ERROR_NOPLAY, QT_TRANSLATE_NOOP("QObject", "not playing")},
    {BASS_ERROR_FREQ, QT_TRANSLATE_NOOP("QObject", "illegal sample rate")},
    {BASS_ERROR_NOTFILE, QT_TRANSLATE_NOOP("QObject", "the stream is not a file stream")},
    {BASS_ERROR_NOHW, QT_TRANSLATE_NOOP("QObject", "no hardware voices available")},
    {BASS_ERROR_EMPTY, QT_TRANSLATE_NOOP("QObject", "the MOD music has no sequence data")},
    {BASS_ERROR_NONET, QT_TRANSLATE_NOOP("QObject", "no internet connection could be opened")},
    {BASS_ERROR_CREATE, QT_TRANSLATE_NOOP("QObject", "couldn't create the file")},
    {BASS_ERROR_NOFX, QT_TRANSLATE_NOOP("QObject", "effects are not available")},
    {BASS_ERROR_NOTAVAIL, QT_TRANSLATE_NOOP("QObject", "requested data is not available")},
    {BASS_ERROR_DECODE, QT_TRANSLATE_NOOP("QObject", "the channel is a \"decoding channel\"")},
    {BASS_ERROR_DX, QT_TRANSLATE_NOOP("QObject", "a sufficient DirectX version is not installed")},
    {BASS_ERROR_TIMEOUT, QT_TRANSLATE_NOOP("QObject", "connection timedout")},
    {BASS_ERROR_FILEFORM, QT_TRANSLATE_NOOP("QObject", "unsupported file format")},
    {BASS_ERROR_SPEAKER, QT_TRANSLATE_NOOP("QObject", "unavailable speaker")},
    {BASS_ERROR_VERSION, QT_TRANSLATE_NOOP("QObject", "invalid BASS version (used by add-ons)")},
    {BASS_ERROR_CODEC, QT_TRANSLATE_NOOP("QObject", "codec is not available/supported")},
    {BASS_ERROR_ENDED, QT_TRANSLATE_NOOP("QObject", "the channel/file has ended")},
    {BASS_ERROR_BUSY, QT_TRANSLATE_NOOP("QObject", "the device is busy")},
    {BASS_ERROR_UNKNOWN, QT_TRANSLATE_NOOP("QObject", "some other mystery problem")},
};

// Converts to the local 8-bit encoding and back. A character which that encoding lacks does not
// survive the trip; under a UTF-8 locale ordinary text comes back unchanged.
QString throughLocal8Bit(const QString &text) { return QString::fromLocal8Bit(text.toLocal8Bit()); }

} // namespace

// The translation happens now, so the map keeps the language in force at this call until it is
// filled again. The "QObject" context in the table has to match QObject::tr() here, or the lookup
// falls back to the English text.
void fill(QMap<int, QString> &texts) {
    for (const CodeText &entry : kEngineErrorTexts)
        texts.insert(entry.code, throughLocal8Bit(QObject::tr(entry.text)));
}

// Differs from the table's entry for BASS_ERROR_UNKNOWN, which is a code of its own with its own
// text.
QString unknownCodeText() { return QObject::tr("unknown error"); }

// A code missing from the map gets unknownCodeText(), so an empty map still gives a complete
// message. For example, code 5 (BASS_ERROR_HANDLE) with a filled, untranslated map gives "(error
// code: 5)" and then "invalid handle".
QString engineErrorMessage(const char *es, int ec, const QMap<int, QString> &texts) {
    const QString text = texts.value(ec, unknownCodeText());
    return QString::asprintf("\n%s   \n(error code: %d)   \n%s   \n", es, ec, text.toLocal8Bit().constData());
}

// The code is printed as given and is not looked up; the caller must pass the systemText that
// belongs to it.
QString systemErrorMessage(const char *text, int code, const QString &systemText) {
    return QString::asprintf("\n %s \n Failed with Error %d: \n %s \n", text, code,
                             systemText.toLocal8Bit().constData());
}

} // namespace ErrorTexts
