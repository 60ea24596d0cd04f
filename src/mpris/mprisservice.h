#pragma once

#include "mprisart.h"
#include "platform/mediacontrols.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The player as an MPRIS2 media player on a bus. It owns the registration of
// the object and of the bus name, keeps what the player reports (listening or
// stopped, the track title, shown as artist and title, and the station's
// picture) as the MPRIS properties, announces every change of them with
// PropertiesChanged, and turns requests from media controls into the player's
// own actions: a left click, or the menu's Quit.
//
// GUI thread only: QtDBus delivers the calls of its two adaptors
// (MprisRootAdaptor, MprisPlayerAdaptor, both children of this object) on the
// thread this object lives on.
class MprisService : public MediaControls {
    Q_OBJECT

public:
    explicit MprisService(QObject *parent = nullptr);

    // Exports the object and takes the bus name on `bus`. Without a connected
    // bus, or with the name owned by another program, nothing is exported,
    // one trace line says why, and the result is false.
    bool publish(const QDBusConnection &bus);

    // The properties of org.mpris.MediaPlayer2.Player that change.
    QString playbackStatus() const;
    QVariantMap metadata() const;

    // Requests from media controls. Play, Pause and Stop are what a left
    // click would do, asked for only where the click would change the state.
    void play();
    void pause();
    void stop();
    void playPause();
    void quit();

public slots:
    void setListening(bool listening) override;
    void setTrackTitle(const QString &title) override;

private:
    void requestToggle(const char *request, bool changesState);
    void announcePlayerChange(const QString &property, const QVariant &value);

    QDBusConnection bus_;
    bool published_ = false;
    bool listening_ = false;
    QString title_;
    quint64 titleNumber_ = 0; // counts the titles seen; each names its track id
    // Written on first use, and again when the file went missing, which a
    // read of the metadata may find.
    mutable MprisArt art_;
};
