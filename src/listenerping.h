#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Sends the listener ping: one GET that reports the installation and whose
// answer the player does not use. Whatever the ping server does, a ping
// costs a bounded amount of memory and time and never blocks: at most one is
// in flight (a new ping replaces one that has not finished), the answer is
// not compressed, not followed when it redirects, read only as far as
// kMaxAnswerBytes and dropped, and a ping that has not finished after its
// time-out is aborted. Lives and runs on the GUI thread.
class ListenerPing : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 15000;
    static constexpr qint64 kMaxAnswerBytes = 4096;

    explicit ListenerPing(QObject *parent = nullptr, int timeoutMs = kDefaultTimeoutMs);

    void send(const QString &url);
    // Whether a ping is under way.
    bool inFlight() const { return !current_.isNull(); }

signals:
    // A ping ended: answered, refused, aborted or timed out. For tests.
    void finished();

private:
    void dropAnswer(QNetworkReply *reply);

    int timeoutMs_;
    QNetworkAccessManager *network_ = nullptr; // made on the first ping, a child of this
    QPointer<QNetworkReply> current_;          // the ping in flight, if any
    qint64 answerBytes_ = 0;                   // of current_'s answer, read and dropped
};
