#pragma once

#include <QObject>
#include <QString>

// The desktop's media controls (media keys, a media applet) as the player
// sees them: they are told what the player does and ask it to start, stop or
// quit. GUI thread only.
class MediaControls : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    // The station is open or reconnecting (true), or stopped (false).
    virtual void setListening(bool listening) = 0;
    // The track title the tooltip shows; empty when there is none.
    virtual void setTrackTitle(const QString &title) = 0;

signals:
    // Do what a left click on the tray icon does.
    void toggleRequested();
    // Quit as the menu's Quit does.
    void quitRequested();
};
