#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

class MprisService;

// org.mpris.MediaPlayer2.Player for a live station: it plays or is stopped,
// has one title at a time, and cannot skip, seek or change its rate or volume.
// GUI thread, as its MprisService, which holds the state and does the work.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ cannot)
    Q_PROPERTY(bool CanGoPrevious READ cannot)
    Q_PROPERTY(bool CanSeek READ cannot)
    Q_PROPERTY(bool CanPlay READ can)
    Q_PROPERTY(bool CanPause READ can)
    Q_PROPERTY(bool CanControl READ can)

public:
    explicit MprisPlayerAdaptor(MprisService *service);

    QString playbackStatus() const;
    QVariantMap metadata() const;
    double rate() const { return kNormalRate; }
    double volume() const { return kFullVolume; }
    qlonglong position() const { return 0; }
    bool can() const { return true; }
    bool cannot() const { return false; }

public slots:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    // A live station has no next or previous track and no position.
    void Next() {}
    void Previous() {}
    void Seek(qlonglong offsetUs) { Q_UNUSED(offsetUs) }
    void SetPosition(const QDBusObjectPath &trackId, qlonglong positionUs) {
        Q_UNUSED(trackId)
        Q_UNUSED(positionUs)
    }
    void OpenUri(const QString &uri) { Q_UNUSED(uri) }

private:
    static constexpr double kNormalRate = 1.0;
    static constexpr double kFullVolume = 1.0;

    MprisService *const service_;
};
