#include "listenerping.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

ListenerPing::ListenerPing(QObject *parent, int timeoutMs) : QObject(parent), timeoutMs_(timeoutMs) {}

void ListenerPing::send(const QString &url) {
    if (current_)
        current_->abort(); // finished() of the old reply runs now and deletes it later
    if (!network_)
        network_ = new QNetworkAccessManager(this);

    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    // Qt asks for gzip and inflates the whole answer into memory unless the
    // request names an encoding itself.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs_);

    QNetworkReply *reply = network_->get(request);
    // Qt keeps no more of the answer than this waiting to be read.
    reply->setReadBufferSize(kMaxAnswerBytes);
    current_ = reply;
    answerBytes_ = 0;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { dropAnswer(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (current_ == reply)
            current_.clear();
        reply->deleteLater();
        emit finished();
    });
}

// Once an answer comes, the ping has reached the server: the answer is read
// and dropped, and one that goes on beyond a little is not waited for.
void ListenerPing::dropAnswer(QNetworkReply *reply) {
    if (reply != current_) {
        reply->abort();
        return;
    }
    answerBytes_ += reply->skip(reply->bytesAvailable());
    if (answerBytes_ > kMaxAnswerBytes)
        reply->abort();
}
