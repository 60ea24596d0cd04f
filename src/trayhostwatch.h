#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Watches, on the thread it lives on (the GUI thread), whether a tray host
// is there to show the icon. A login may start the player before its panel,
// so a missing host is given `grace`, looked for every `pollInterval`; when
// none has come by then, missing() is emitted, once. The watch goes on until
// a host comes, and then emits arrived() and ends. With a host there at
// start nothing is emitted, and start() says so.
class TrayHostWatch : public QObject {
    Q_OBJECT

public:
    using HostProbe = std::function<bool()>;

    TrayHostWatch(HostProbe hostIsThere, std::chrono::milliseconds grace,
                  std::chrono::milliseconds pollInterval, QObject *parent = nullptr);

    // True when a host is there now; otherwise the watch begins.
    bool start();
    bool isWatching() const { return timer_.isActive(); }

signals:
    void missing();
    void arrived();

private:
    void check();

    HostProbe hostIsThere_;
    std::chrono::milliseconds grace_;
    QTimer timer_;
    QElapsedTimer sinceStart_;
    bool reportedMissing_ = false;
};
