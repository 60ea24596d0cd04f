/*
 * Checks what TRACE hands to Qt's message handler: how streamed items are joined, how quoted()
 * writes a value, and which type, category and source position come with a message. The fixture
 * installs a handler that records into a shared vector and puts the earlier handler back
 * afterwards. A test that logs more than once clears the vector in between, because only() expects
 * a single message.
 */
#include "logging.h"

#include <QLoggingCategory>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds copies, since the context's pointers need not outlive the handler call.
struct Captured {
    QtMsgType type;
    QString category;
    QString text;
    QString file;
    int line;
    QString function;
};

// At namespace level because a Qt message handler is a plain function without a user pointer.
std::vector<Captured> captured;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    captured.push_back({type, QString::fromLatin1(context.category), text, QString::fromLatin1(context.file),
                        context.line, QString::fromLatin1(context.function)});
}

class TraceComposition : public ::testing::Test {
protected:
    void SetUp() override {
        captured.clear();
        previous_ = qInstallMessageHandler(captureHandler);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }

    QString only() const {
        // An ASSERT cannot be used in a function that returns a value, so the empty case is
        // handled on the next line.
        EXPECT_EQ(captured.size(), 1u);
        return captured.empty() ? QString() : captured.front().text;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

void logTitle(const QString &title) { TRACE << "Updating track info: " << quoted(title); }

TEST_F(TraceComposition, ItemsAreJoinedByOneSpaceAndValuesQuoted) {
    struct Case {
        QString value;
        QString text;
    };
    // Two blanks follow the colon: one ends the literal, the other is put between items. Quotes,
    // line breaks and backslashes inside the value stay unescaped, and a null string gives an
    // empty pair of quotes.
    const Case cases[] = {
        {QStringLiteral("Artist - Song"), QStringLiteral("Updating track info:  \"Artist - Song\"")},
        {QString(), QStringLiteral("Updating track info:  \"\"")},
        {QStringLiteral("say \"hi\""), QStringLiteral("Updating track info:  \"say \"hi\"\"")},
        {QStringLiteral("two\nlines\\"), QStringLiteral("Updating track info:  \"two\nlines\\\"")},
    };
    for (const Case &c : cases) {
        captured.clear();
        logTitle(c.value);
        EXPECT_EQ(only(), c.text);
    }
}

TEST_F(TraceComposition, ALiteralKeepsItsOwnTrailingSpace) {
    TRACE << "Connecting timers signals ";
    EXPECT_EQ(only(), QStringLiteral("Connecting timers signals "));
    captured.clear();
    TRACE << quoted(QString::asprintf(" %.3f Seconds of 30 ", 1.5));
    EXPECT_EQ(only(), QStringLiteral("\" 1.500 Seconds of 30 \""));
}

TEST_F(TraceComposition, NumbersAreDecimalWithoutQuotes) {
    TRACE << "Buffering progress: " << quint32(423);
    EXPECT_EQ(only(), QStringLiteral("Buffering progress:  423"));
}

TEST_F(TraceComposition, EveryMessageIsDebugWithItsContext) {
    TRACE << "Reading settings";
    // Must stay directly below the TRACE line, whose number it works out.
    const int line = __LINE__ - 1;
    ASSERT_EQ(captured.size(), 1u);
    const Captured &message = captured.front();
    EXPECT_EQ(message.type, QtDebugMsg);
    EXPECT_EQ(message.category, QStringLiteral("default"));
    EXPECT_TRUE(message.file.endsWith(QStringLiteral("logging_test.cpp"))) << message.file.toStdString();
    EXPECT_EQ(message.line, line);
    EXPECT_TRUE(message.function.contains(QStringLiteral("TestBody"))) << message.function.toStdString();
}

TEST_F(TraceComposition, DisabledDebugWritesNothing) {
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    TRACE << "Reading settings";
    // The rules hold for the whole process, so they are cleared for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(captured.empty());
}

} // namespace
