/*
 * Pins down the texts shown for engine and system errors: which codes have a text, and the exact
 * layout of the messages, blanks and line breaks included. The engine tests fill a map of their
 * own and pass it to the formatter, so none depends on what another left in it.
 */
#include "bass.h"
#include "errortexts.h"
#include "platform/systemerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

QMap<int, QString> filledTexts() {
    QMap<int, QString> texts;
    ErrorTexts::fill(texts);
    return texts;
}

TEST(EngineErrorTexts, CoverTheKnownCodesOnly) {
    const QMap<int, QString> texts = filledTexts();
    // The size and the 36 codes below together prove that the map holds exactly these. The second
    // list names the gaps between 0 and 46 and a few codes outside that range.
    EXPECT_EQ(texts.size(), 36);
    const int known[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  14, 18, 19, 20, 21, 22, 23, 24,
                         25, 27, 29, 31, 32, 33, 34, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, -1};
    for (int code : known)
        EXPECT_TRUE(texts.contains(code)) << code;
    const int unknown[] = {10, 11, 12, 13, 15, 16, 17, 26, 28, 30, 35, 36, 47, 1000, -2, -1234};
    for (int code : unknown)
        EXPECT_FALSE(texts.contains(code)) << code;
}

TEST(EngineErrorTexts, FillReplacesExistingEntries) {
    QMap<int, QString> texts;
    texts.insert(BASS_ERROR_TIMEOUT, QStringLiteral("stale"));
    ErrorTexts::fill(texts);
    EXPECT_EQ(texts.value(BASS_ERROR_TIMEOUT), QStringLiteral("connection timedout"));
}

TEST(EngineErrorMessage, ShowsTextCodeAndCodeText) {
    const QMap<int, QString> texts = filledTexts();
    struct Case {
        int code;
        const char *message;
    };
    // The title keeps its own line breaks inside the frame. Code 10 is not in the map and gets the
    // fallback text, whereas -1 has an entry of its own.
    const Case cases[] = {
        {40, "\n\n Can't open \n   \n(error code: 40)   \nconnection timedout   \n"},
        {-1, "\n\n Can't open \n   \n(error code: -1)   \nsome other mystery problem   \n"},
        {38, "\n\n Can't open \n   \n(error code: 38)   \nthe channel is a \"decoding channel\"   \n"},
        {0, "\n\n Can't open \n   \n(error code: 0)   \nall is OK   \n"},
        {10, "\n\n Can't open \n   \n(error code: 10)   \nunknown error   \n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ErrorTexts::engineErrorMessage("\n Can't open \n", c.code, texts).toStdString(), c.message);
}

TEST(SystemErrorMessage, ShowsTheSystemTextForTheCode) {
    const QString systemText = SystemError::text(86);
    EXPECT_FALSE(systemText.isEmpty());
#ifndef Q_OS_WIN
    EXPECT_EQ(systemText, QString::fromLocal8Bit(std::strerror(86)));
#endif
    // The system's wording differs between platforms, so the expected message is built around it.
    EXPECT_EQ(ErrorTexts::systemErrorMessage("\n Can't initialize BASS \n", 86, systemText),
              QStringLiteral("\n \n Can't initialize BASS \n \n Failed with Error 86: \n ") + systemText +
                  QStringLiteral(" \n"));
    // Without a system text the frame stays whole, with its two blanks side by side.
    EXPECT_EQ(ErrorTexts::systemErrorMessage("x", -5, QString()),
              QStringLiteral("\n x \n Failed with Error -5: \n  \n"));
}

TEST(SystemErrorMessage, LastCodeIsTheCallingThreadsOwn) {
#ifndef Q_OS_WIN
    // Nothing may come between these two lines, as a library call could change errno.
    errno = EACCES;
    EXPECT_EQ(SystemError::lastCode(), EACCES);
#endif
}

} // namespace
