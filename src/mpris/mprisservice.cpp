/*
 * Puts the player on the session bus and carries traffic both ways. State comes in through
 * setListening() and setTrackTitle(), is stored, and goes out as a PropertiesChanged signal;
 * requests to play, stop or quit leave as Qt signals for the owner to act on. A request never
 * changes listening_ itself: that waits for setListening(). Before publish() succeeds, changes are
 * stored but not announced.
 */
#include "mprisservice.h"

#include "logging.h"
#include "mprisnames.h"
#include "mprisplayeradaptor.h"
#include "mprisrootadaptor.h"
#include "mpristrack.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>

namespace {

constexpr char kStatusProperty[] = "PlaybackStatus";
constexpr char kMetadataProperty[] = "Metadata";
constexpr char kTrackIdKey[] = "mpris:trackid";
constexpr char kTitleKey[] = "xesam:title";
constexpr char kArtistsKey[] = "xesam:artist";
constexpr char kArtUrlKey[] = "mpris:artUrl";

} // namespace

// QDBusConnection has no default constructor, so bus_ starts as a placeholder that publish()
// replaces. Qt looks for adaptors among the children of the registered object, so both must exist
// before publish(); they are deleted with the service.
MprisService::MprisService(QObject *parent) : MediaControls(parent), bus_(QString()) {
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

bool MprisService::publish(const QDBusConnection &bus) {
    const QString serviceName = QString::fromLatin1(MprisNames::kServiceName);
    if (!bus.isConnected()) {
        TRACE << "MPRIS is not available: no session bus";
        return false;
    }
    QDBusConnection connection = bus;
    // The object goes up before the name, so a client that reacts to the name appearing already
    // finds something to call.
    if (!connection.registerObject(QString::fromLatin1(MprisNames::kObjectPath), this,
                                   QDBusConnection::ExportAdaptors)) {
        TRACE << "MPRIS is not available: the object path is taken";
        return false;
    }
    if (!connection.registerService(serviceName)) {
        // Takes the object back, so a failed publish() leaves nothing registered.
        connection.unregisterObject(QString::fromLatin1(MprisNames::kObjectPath));
        TRACE << "MPRIS is not available: the name" << serviceName << "is taken";
        return false;
    }
    bus_ = connection;
    published_ = true;
    TRACE << "MPRIS player registered as" << serviceName;
    // The picture is written now, before a media control first asks for it.
    art_.fileUrl();
    return true;
}

QString MprisService::playbackStatus() const {
    return QString::fromLatin1(listening_ ? MprisNames::kPlaying : MprisNames::kStopped);
}

QVariantMap MprisService::metadata() const {
    QVariantMap map;
    const QString trackId =
        title_.isEmpty() ? QString::fromLatin1(MprisNames::kNoTrackId)
                         : QString::fromLatin1(MprisNames::kTrackIdPrefix) + QString::number(titleNumber_);
    // The track id must travel as a D-Bus object path; a plain QString would have the wrong type.
    map.insert(QString::fromLatin1(kTrackIdKey), QVariant::fromValue(QDBusObjectPath(trackId)));
    const MprisTrack track = mprisTrackFromTitle(title_);
    map.insert(QString::fromLatin1(kTitleKey), track.title);
    // A list of artists on the bus ("as"), here one or none.
    if (!track.artist.isEmpty())
        map.insert(QString::fromLatin1(kArtistsKey), QStringList{track.artist});
    // Only a player on a bus has its picture written.
    const QString artUrl = published_ ? art_.fileUrl() : QString();
    if (!artUrl.isEmpty())
        map.insert(QString::fromLatin1(kArtUrlKey), artUrl);
    return map;
}

void MprisService::setListening(bool listening) {
    if (listening == listening_)
        return;
    listening_ = listening;
    announcePlayerChange(QString::fromLatin1(kStatusProperty), playbackStatus());
}

void MprisService::setTrackTitle(const QString &title) {
    if (title == title_)
        return;
    title_ = title;
    // Counted before metadata() builds the id from it. Titles A, empty, B give id n, the "none"
    // id, then n+1; a title that returns later gets a new number.
    if (!title_.isEmpty())
        ++titleNumber_;
    announcePlayerChange(QString::fromLatin1(kMetadataProperty), metadata());
}

// The owner is only ever asked to toggle, so Play passes only while stopped; sent on while
// listening, it would stop the station.
void MprisService::play() { requestToggle("Play", !listening_); }

void MprisService::pause() { requestToggle("Pause", listening_); }

void MprisService::stop() { requestToggle("Stop", listening_); }

void MprisService::playPause() { requestToggle("PlayPause", true); }

void MprisService::quit() {
    TRACE << "MPRIS request: Quit";
    emit quitRequested();
}

void MprisService::requestToggle(const char *request, bool changesState) {
    if (!changesState) {
        TRACE << "MPRIS request:" << request << "(ignored)";
        return;
    }
    TRACE << "MPRIS request:" << request;
    emit toggleRequested();
}

void MprisService::announcePlayerChange(const QString &property, const QVariant &value) {
    if (!published_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(MprisNames::kObjectPath),
                                                     QString::fromLatin1(MprisNames::kPropertiesInterface),
                                                     QString::fromLatin1(MprisNames::kPropertiesChanged));
    // The arguments are the interface, the changed properties with their values, and the names of
    // properties to be read again, empty here because the value is included.
    signal << QString::fromLatin1(MprisNames::kPlayerInterface) << QVariantMap{{property, value}}
           << QStringList();
    bus_.send(signal);
}
