// The player's MPRIS2 object on a private bus of the test's own (a
// dbus-daemon it starts), seen through a second connection as a media control
// sees it: its properties, the artist and title it shows for the station's
// titles, the station's picture it writes to a cache folder of the test's own,
// the PropertiesChanged signals that follow the player's state and title, what
// each control asks of the player, and a second player that finds the name
// taken.

#include "mpris/mprisnames.h"
#include "mpris/mprisservice.h"
#include "privatebusdaemon.h"
#include "tracktitle.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kReplyMs = 5000;
constexpr int kSignalMs = 5000;

const QString kService = QString::fromLatin1(MprisNames::kServiceName);
const QString kPath = QString::fromLatin1(MprisNames::kObjectPath);
const QString kRoot = QString::fromLatin1(MprisNames::kRootInterface);
const QString kPlayer = QString::fromLatin1(MprisNames::kPlayerInterface);
const QString kProperties = QString::fromLatin1(MprisNames::kPropertiesInterface);

// A value as received over the bus, written out so that tables can hold it:
// strings as they are, maps as {key=value, ...} in key order, lists as [...],
// object paths as paths, numbers with their D-Bus kind.
QString describe(const QVariant &value);

// Calls describe() for each value and is called by it for nested maps such as Metadata.
// QVariantMap is sorted by key, so mpris:trackid is written before xesam:title whatever order the
// player sent them in.
QString describeMap(const QVariantMap &map) {
    QStringList items;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        items << it.key() + QLatin1Char('=') + describe(it.value());
    return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString describe(const QVariant &value) {
    // A D-Bus variant is only a wrapper; unwrapping it makes a value read the same with or without
    // one.
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return describe(value.value<QDBusVariant>().variant());
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return QStringLiteral("path:") + value.value<QDBusObjectPath>().path();
    // QtDBus leaves a map of variants undecoded in a QDBusArgument. Anything here that is not a
    // map is read as a list of strings, so a property with another container type needs a branch
    // of its own.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::MapType)
            return describeMap(qdbus_cast<QVariantMap>(argument));
        return QLatin1Char('[') + qdbus_cast<QStringList>(argument).join(QLatin1Char(',')) + QLatin1Char(']');
    }
    switch (value.userType()) {
    case QMetaType::QVariantMap:
        return describeMap(value.toMap());
    case QMetaType::QStringList:
        return QLatin1Char('[') + value.toStringList().join(QLatin1Char(',')) + QLatin1Char(']');
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // The prefix makes the D-Bus type part of the comparison: a Rate sent as an integer would be
    // written "1" by the default branch and not match "d:1". In the same way, a 32-bit Position
    // would give "0" instead of "x:0".
    case QMetaType::Double:
        return QStringLiteral("d:") + QString::number(value.toDouble());
    case QMetaType::LongLong:
        return QStringLiteral("x:") + QString::number(value.toLongLong());
    default:
        return value.toString();
    }
}

// Records every PropertiesChanged of the player's object, written out as
// "INTERFACE PROPERTY=VALUE ... invalidated:[...]".
class PropertiesChangedRecorder : public QObject {
    Q_OBJECT

public:
    // Needs no lock: QtDBus calls the slot on the thread the recorder lives on, while that
    // thread's event loop runs.
    std::vector<std::string> received;

public slots:
    void record(const QDBusMessage &message) {
        const QVariantList args = message.arguments();
        // A signal of the wrong shape is recorded instead of dropped, so that it shows up in the
        // comparison with the expected list.
        if (args.size() != 3) {
            received.push_back("malformed: " + std::to_string(args.size()) + " arguments");
            return;
        }
        received.push_back((args.at(0).toString() + QLatin1Char(' ') + describe(args.at(1)) +
                            QStringLiteral(" invalidated:") + describe(args.at(2)))
                               .toStdString());
    }
};

// Trace lines written while a test looks (QtDBus may log from its own
// thread, hence the lock).
class TraceCapture {
public:
    // The lines are static because the handler is a plain function, so one capture may exist at a
    // time: a second would clear the first one's lines. The lock is released at the end of the
    // constructor, before any message can need it again from this thread.
    TraceCapture() {
        QMutexLocker lock(&mutex_);
        lines_.clear();
        previous_ = qInstallMessageHandler(&TraceCapture::capture);
    }
    ~TraceCapture() { qInstallMessageHandler(previous_); }

    static QStringList lines() {
        QMutexLocker lock(&mutex_);
        return lines_;
    }

private:
    // Messages are not passed on to the earlier handler, so they do not reach the test's output
    // while a capture exists.
    static void capture(QtMsgType, const QMessageLogContext &, const QString &text) {
        QMutexLocker lock(&mutex_);
        lines_ << text;
    }

    static inline QMutex mutex_;
    static inline QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

// Where the metadata's art URL stands in the expected values.
constexpr char kArtShown[] = "<art>";

class Mpris : public ::testing::Test {
protected:
    void SetUp() override {
        // The user's cache folder, where the player writes its picture.
        ASSERT_TRUE(cache_.isValid());
        savedCacheHome_ = qgetenv("XDG_CACHE_HOME");
        QString cacheHome = cache_.path();
        if (blockCacheFolder_) {
            cacheHome = cache_.filePath(QStringLiteral("not-a-folder"));
            QFile blocker(cacheHome);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        ASSERT_TRUE(bus_.isUp()) << "dbus-daemon does not start or says no address";
        address_ = bus_.address();

        auto player = QDBusConnection::connectToBus(address_, QStringLiteral("mpris-player"));
        ASSERT_TRUE(player.isConnected()) << qPrintable(player.lastError().message());
        service_ = std::make_unique<MprisService>();
        ASSERT_TRUE(service_->publish(player));

        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, QStringLiteral("mpris-client")));
        ASSERT_TRUE(client_->isConnected());
        ASSERT_TRUE(client_->connect(kService, kPath, kProperties,
                                     QString::fromLatin1(MprisNames::kPropertiesChanged), &changes_,
                                     SLOT(record(QDBusMessage))));
        artUrl_ = metadataValue(QString::fromLatin1("mpris:artUrl")).toString();
    }

    void TearDown() override {
        if (savedCacheHome_.isNull())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", savedCacheHome_);
        service_.reset();
        client_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-player"));
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-second-player"));
    }

    // A method call as a media control makes it; the player's object lives on
    // this thread, so the reply is awaited with the event loop running.
    QDBusMessage call(const QString &interface, const QString &method, const QVariantList &args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        message.setArguments(args);
        // A blocking call would stop the event loop that has to run the player's method, and would
        // wait until it timed out. The wait below lasts twice the reply limit, so a missing reply
        // comes back as a D-Bus error, which callers see in the reply's type.
        QDBusPendingCall pending = client_->asyncCall(message, kReplyMs);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, kReplyMs * 2))
            << "no reply to " << qPrintable(method);
        return pending.reply();
    }

    QVariantMap allProperties(const QString &interface) {
        const QDBusMessage reply = call(kProperties, QStringLiteral("GetAll"), {interface});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        // An error reply may carry no arguments, and constFirst() must not be called on an empty
        // list. The empty map then fails in expectProperties() at the first name.
        if (reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QVariantMap>(reply.arguments().constFirst().value<QDBusArgument>());
    }

    // One entry of the Metadata property as a media control reads it.
    QVariant metadataValue(const QString &key) {
        const QDBusMessage reply =
            call(kProperties, QStringLiteral("Get"), {kPlayer, QStringLiteral("Metadata")});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QVariant metadata = reply.arguments().constFirst().value<QDBusVariant>().variant();
        return qdbus_cast<QVariantMap>(metadata.value<QDBusArgument>()).value(key);
    }

    // `text` with the art URL the player published at the start written as
    // kArtShown, so that tables need not spell out the temporary folder.
    std::string withArtShown(std::string text) const {
        const std::string url = artUrl_.toStdString();
        if (url.empty())
            return text;
        for (size_t at = text.find(url); at != std::string::npos; at = text.find(url, at))
            text.replace(at, url.size(), kArtShown);
        return text;
    }

    // Waits for `count` PropertiesChanged; then a round trip to the player
    // lets any further signal sent before its reply arrive too.
    std::vector<std::string> changesAfterWaitingFor(size_t count) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return changes_.received.size() >= count; }, kSignalMs))
            << "only " << changes_.received.size() << " of " << count << " signals came";
        call(kProperties, QStringLiteral("Get"), {kPlayer, QStringLiteral("PlaybackStatus")});
        QCoreApplication::processEvents();
        std::vector<std::string> received;
        for (const std::string &change : changes_.received)
            received.push_back(withArtShown(change));
        return received;
    }

    struct Expected {
        const char *property;
        const char *value; // as describe() writes it, the art URL as kArtShown
    };

    void expectProperties(const QVariantMap &actual, const std::vector<Expected> &expected) const {
        for (const Expected &item : expected) {
            const QString name = QString::fromLatin1(item.property);
            ASSERT_TRUE(actual.contains(name)) << item.property;
            EXPECT_EQ(withArtShown(describe(actual.value(name)).toStdString()), std::string(item.value))
                << item.property;
        }
        EXPECT_EQ(size_t(actual.size()), expected.size()) << describeMap(actual).toStdString();
    }

    bool blockCacheFolder_ = false; // a file where the cache folder would be
    QTemporaryDir cache_;
    QByteArray savedCacheHome_;
    PrivateBusDaemon bus_;
    QString address_;
    std::unique_ptr<MprisService> service_;
    std::unique_ptr<QDBusConnection> client_;
    PropertiesChangedRecorder changes_;
    QString artUrl_; // as published at the start; empty when there was none
};

TEST_F(Mpris, RootPropertiesNameTheStationPlayer) {
    expectProperties(allProperties(kRoot), {
                                               {"Identity", "Lumenharbor"},
                                               {"DesktopEntry", "lumenharbor"},
                                               {"CanQuit", "true"},
                                               {"CanRaise", "false"},
                                               {"HasTrackList", "false"},
                                               {"CanSetFullscreen", "false"},
                                               {"Fullscreen", "false"},
                                               {"SupportedUriSchemes", "[]"},
                                               {"SupportedMimeTypes", "[]"},
                                           });
}

TEST_F(Mpris, PlayerPropertiesFollowStateAndTitle) {
    std::vector<Expected> stopped = {
        {"PlaybackStatus", "Stopped"},
        {"Metadata", "{mpris:artUrl=<art>, mpris:trackid=path:/org/lumenharbor/track/none, "
                     "xesam:title=Lumenharbor.FM}"},
        {"Rate", "d:1"},
        {"MinimumRate", "d:1"},
        {"MaximumRate", "d:1"},
        {"Volume", "d:1"},
        {"Position", "x:0"},
        {"CanGoNext", "false"},
        {"CanGoPrevious", "false"},
        {"CanSeek", "false"},
        {"CanPlay", "true"},
        {"CanPause", "true"},
        {"CanControl", "true"},
    };
    expectProperties(allProperties(kPlayer), stopped);

    service_->setListening(true);
    service_->setTrackTitle(QStringLiteral("Rock <b>&</b> Roll"));
    std::vector<Expected> playing = stopped;
    playing[0].value = "Playing";
    playing[1].value = "{mpris:artUrl=<art>, mpris:trackid=path:/org/lumenharbor/track/1, "
                       "xesam:title=Rock <b>&</b> Roll}";
    expectProperties(allProperties(kPlayer), playing);
}

// Stations send "Artist - Title" as one title; desktops show xesam:artist and
// xesam:title on lines of their own, and their "Unknown title" or "Unknown
// artist" where one is missing.
TEST_F(Mpris, TitlesAreShownAsArtistAndTitle) {
    int untitled = 2;
    const QString thirdUntitled = TrackTitle::next(nullptr, nullptr, QString(), untitled);
    struct Case {
        QString stationTitle;
        const char *artist; // as describe() writes it; nullptr: no xesam:artist
        const char *title;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Artist - Title"), "[Artist]", "Title"},
        {QStringLiteral("A - B - C"), "[A]", "B - C"},
        {QStringLiteral("  Spaced   -   Out  "), "[Spaced]", "Out"},
        {QStringLiteral("No separator"), nullptr, "No separator"},
        {QStringLiteral("Artist-Title"), nullptr, "Artist-Title"},
        {QStringLiteral(" - x"), nullptr, " - x"},
        {QStringLiteral("x - "), nullptr, "x - "},
        {QStringLiteral(" - "), nullptr, " - "},
        {QStringLiteral("Rock <b>&</b> Roll"), nullptr, "Rock <b>&</b> Roll"},
        {thirdUntitled, nullptr, "Track 3"},
        {TrackTitle::decodeTagText("Sigur R\xc3\xb3s - Hopp\xc3\xadpolla"), "[Sigur R\u00f3s]",
         "Hopp\u00edpolla"},
        {TrackTitle::decodeTagText("Caf\xe9 Tacvba - M\xfcller"), "[Caf\u00e9 Tacvba]", "M\u00fcller"},
        // No title at all: stopped, or buffering before the first title.
        {QString(), nullptr, "Lumenharbor.FM"},
        {QStringLiteral("   "), nullptr, "Lumenharbor.FM"},
    };
    const QString kArtistKey = QStringLiteral("xesam:artist");
    const QString kTitleKey = QStringLiteral("xesam:title");
    service_->setListening(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stationTitle.toStdString());
        service_->setTrackTitle(c.stationTitle);
        const QVariant artist = metadataValue(kArtistKey);
        const QVariant title = metadataValue(kTitleKey);
        if (c.artist)
            EXPECT_EQ(describe(artist).toStdString(), std::string(c.artist));
        else
            EXPECT_FALSE(artist.isValid()) << describe(artist).toStdString();
        EXPECT_EQ(describe(title).toStdString(), std::string(c.title));
    }
    // A list of strings, as MPRIS has it, not one string.
    service_->setTrackTitle(QStringLiteral("Artist - Title"));
    const QDBusMessage reply =
        call(kProperties, QStringLiteral("Get"), {kPlayer, QStringLiteral("Metadata")});
    ASSERT_FALSE(reply.arguments().isEmpty());
    EXPECT_EQ(reply.signature().toStdString(), "v");
    const QDBusArgument metadata =
        reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
    EXPECT_EQ(metadata.currentSignature().toStdString(), "a{sv}");
    QStringList signatures;
    metadata.beginMap();
    while (!metadata.atEnd()) {
        QString key;
        QDBusVariant value;
        metadata.beginMapEntry();
        metadata >> key >> value;
        metadata.endMapEntry();
        signatures << key + QLatin1Char(':') +
                          QString::fromLatin1(QDBusMetaType::typeToSignature(value.variant().userType()));
    }
    metadata.endMap();
    signatures.sort();
    EXPECT_EQ(signatures.join(QLatin1Char(' ')).toStdString(),
              "mpris:artUrl:s mpris:trackid:o xesam:artist:as xesam:title:s");
}

// Desktops load the picture from the URL: a file the player wrote itself into
// the user's cache folder, there whenever the URL goes out, the station's logo.
TEST_F(Mpris, ArtIsTheStationLogoInAFileOfTheCacheFolder) {
    QFile logo(QStringLiteral(":/images/aboutLogo.png"));
    ASSERT_TRUE(logo.open(QIODevice::ReadOnly));
    const QByteArray logoBytes = logo.readAll();

    const QUrl url(artUrl_);
    ASSERT_TRUE(url.isLocalFile()) << artUrl_.toStdString();
    const QString path = url.toLocalFile();
    EXPECT_TRUE(path.startsWith(QDir(cache_.path()).canonicalPath() + QLatin1Char('/')) ||
                path.startsWith(cache_.path() + QLatin1Char('/')))
        << path.toStdString();
    auto expectLogoAt = [&](const char *when) {
        SCOPED_TRACE(when);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_TRUE(bytes == logoBytes) << bytes.size() << " bytes, the logo has " << logoBytes.size();
        QImageReader reader(path);
        EXPECT_EQ(reader.format().toStdString(), "png");
        EXPECT_FALSE(reader.read().isNull()) << reader.errorString().toStdString();
    };
    expectLogoAt("at the start");

    // The same URL for every title, the file there when the URL goes out again
    // after a cache cleaner took it.
    ASSERT_TRUE(QFile::remove(path));
    service_->setTrackTitle(QStringLiteral("Artist - Title"));
    EXPECT_EQ(metadataValue(QStringLiteral("mpris:artUrl")).toString().toStdString(), artUrl_.toStdString());
    expectLogoAt("after the file was removed");
}

// A cache folder that cannot be made (a file stands where it would be): no
// art URL to a file that is not there, one trace line, and titles as before.
class MprisWithoutCacheFolder : public Mpris {
protected:
    void SetUp() override {
        blockCacheFolder_ = true;
        trace_ = std::make_unique<TraceCapture>();
        Mpris::SetUp();
    }
    void TearDown() override {
        trace_.reset();
        Mpris::TearDown();
    }

    std::unique_ptr<TraceCapture> trace_;
};

TEST_F(MprisWithoutCacheFolder, HasNoArtAndTheTraceSaysSoOnce) {
    EXPECT_TRUE(artUrl_.isEmpty()) << artUrl_.toStdString();
    service_->setTrackTitle(QStringLiteral("Artist - Title"));
    EXPECT_FALSE(metadataValue(QStringLiteral("mpris:artUrl")).isValid());
    EXPECT_EQ(describe(metadataValue(QStringLiteral("xesam:title"))).toStdString(), "Title");
    const QStringList lines = TraceCapture::lines().filter(QStringLiteral("MPRIS art"));
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.constFirst().startsWith(
        QStringLiteral("MPRIS art is not available: cannot make the folder of ")))
        << lines.constFirst().toStdString();
}

TEST_F(Mpris, EveryChangeIsAnnouncedOnceWithItsNewValue) {
    struct Step {
        std::function<void(MprisService &)> change;
        const char *announced; // nullptr: the value did not change, nothing is sent
    };
    const QString title = QStringLiteral("Rock <b>&</b> Roll \u00e9 - Caf\u00e9");
    const std::vector<Step> steps = {
        {[](MprisService &s) { s.setListening(true); }, "PlaybackStatus=Playing"},
        {[](MprisService &s) { s.setListening(true); }, nullptr},
        {[&](MprisService &s) { s.setTrackTitle(title); },
         "Metadata={mpris:artUrl=<art>, mpris:trackid=path:/org/lumenharbor/track/1, "
         "xesam:artist=[Rock <b>&</b> Roll \u00e9], xesam:title=Caf\u00e9}"},
        {[&](MprisService &s) { s.setTrackTitle(title); }, nullptr},
        {[](MprisService &s) { s.setTrackTitle(QStringLiteral("Second")); },
         "Metadata={mpris:artUrl=<art>, mpris:trackid=path:/org/lumenharbor/track/2, xesam:title=Second}"},
        {[](MprisService &s) { s.setListening(false); }, "PlaybackStatus=Stopped"},
        {[](MprisService &s) { s.setTrackTitle(QString()); },
         "Metadata={mpris:artUrl=<art>, mpris:trackid=path:/org/lumenharbor/track/none, "
         "xesam:title=Lumenharbor.FM}"},
        {[](MprisService &s) { s.setListening(false); }, nullptr},
        {[](MprisService &s) { s.setTrackTitle(QString()); }, nullptr},
        {[](MprisService &s) { s.setListening(true); }, "PlaybackStatus=Playing"},
    };
    std::vector<std::string> expected;
    for (const Step &step : steps) {
        step.change(*service_);
        if (step.announced)
            expected.push_back(kPlayer.toStdString() + " {" + step.announced + "} invalidated:[]");
    }
    EXPECT_EQ(changesAfterWaitingFor(expected.size()), expected);
}

TEST_F(Mpris, ControlsActAsALeftClickOnlyWhereItChangesTheState) {
    const QVariantList noArgs;
    // The explicit 64-bit type matters: a plain int would be sent as a 32-bit value, which does
    // not fit the method's signature.
    const QVariantList seekArgs = {QVariant::fromValue(qlonglong(5000000))};
    const QVariantList positionArgs = {
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/lumenharbor/track/1"))),
        QVariant::fromValue(qlonglong(0))};
    const QVariantList uriArgs = {QStringLiteral("http://127.0.0.1:8000/256")};
    struct Case {
        bool listening;
        const char *method;
        // Refers to the lists above, so they have to live as long as the table.
        const QVariantList &args;
        int clicks;
    };
    // Play counts when stopped, Pause and Stop when listening, and PlayPause in both states. The
    // remaining methods do nothing but must still be answered without an error, as the reply check
    // in the loop demands.
    const std::vector<Case> cases = {
        {false, "Play", noArgs, 1},      {true, "Play", noArgs, 0},
        {true, "Pause", noArgs, 1},      {false, "Pause", noArgs, 0},
        {true, "Stop", noArgs, 1},       {false, "Stop", noArgs, 0},
        {false, "PlayPause", noArgs, 1}, {true, "PlayPause", noArgs, 1},
        {true, "Next", noArgs, 0},       {true, "Previous", noArgs, 0},
        {true, "Seek", seekArgs, 0},     {true, "SetPosition", positionArgs, 0},
        {false, "OpenUri", uriArgs, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.listening ? "listening, " : "stopped, ") + c.method);
        // Each row sets its own state, so it does not depend on what the row before left behind.
        // The spies are made afterwards and see just the signals of the call.
        service_->setListening(c.listening);
        QSignalSpy clicks(service_.get(), &MprisService::toggleRequested);
        QSignalSpy quits(service_.get(), &MprisService::quitRequested);
        const QDBusMessage reply = call(kPlayer, QString::fromLatin1(c.method), c.args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        // The method runs on this thread before its reply is sent, so a signal it emits directly
        // has been counted by now.
        EXPECT_EQ(clicks.count(), c.clicks);
        EXPECT_EQ(quits.count(), 0);
    }
}

TEST_F(Mpris, QuitQuitsAndRaiseDoesNothing) {
    struct Case {
        const char *method;
        int quits;
    };
    for (const Case &c : {Case{"Raise", 0}, Case{"Quit", 1}}) {
        SCOPED_TRACE(c.method);
        QSignalSpy clicks(service_.get(), &MprisService::toggleRequested);
        QSignalSpy quits(service_.get(), &MprisService::quitRequested);
        const QDBusMessage reply = call(kRoot, QString::fromLatin1(c.method));
        // Quit needs a normal reply too, so the player has to answer the caller before it goes
        // away.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
        EXPECT_EQ(quits.count(), c.quits);
        EXPECT_EQ(clicks.count(), 0);
    }
}

TEST_F(Mpris, WithoutABusOrItsNameThePlayerStaysOffItAndSaysSo) {
    struct Case {
        const char *what;
        // A function, so that the connection is made when its row is reached. In the first row the
        // name is unknown to QtDBus, which yields a connection that is not connected; in the
        // second the bus works but the fixture's player already owns the service name.
        std::function<QDBusConnection()> bus;
        const char *line;
    };
    const std::vector<Case> cases = {
        {"no bus", [] { return QDBusConnection(QStringLiteral("no-such-connection")); },
         "MPRIS is not available: no session bus"},
        {"name taken",
         [this] { return QDBusConnection::connectToBus(address_, QStringLiteral("mpris-second-player")); },
         "MPRIS is not available: the name org.mpris.MediaPlayer2.lumenharbor is taken"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QDBusConnection bus = c.bus();
        MprisService second;
        // Created last, so it holds what is logged from publish() on.
        TraceCapture trace;
        EXPECT_FALSE(second.publish(bus));
        // The filter drops lines of other origin. Joining the rest means a second MPRIS line would
        // also fail the comparison.
        EXPECT_EQ(TraceCapture::lines().filter(QStringLiteral("MPRIS")).join(QLatin1Char('\n')).toStdString(),
                  std::string(c.line));
        // The name stays with the first player.
        EXPECT_EQ(client_->interface()->serviceOwner(kService).value().toStdString(),
                  QDBusConnection(QStringLiteral("mpris-player")).baseService().toStdString());
    }
}

} // namespace

#include "mpris_test.moc"
