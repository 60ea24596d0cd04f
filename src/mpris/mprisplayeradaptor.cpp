/*
 * Passes the D-Bus player interface's status and metadata reads and its playback calls to the
 * MprisService given at construction, which as QObject parent also deletes the adaptor.
 */
#include "mprisplayeradaptor.h"

#include "mprisservice.h"

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisPlayerAdaptor::playbackStatus() const { return service_->playbackStatus(); }

QVariantMap MprisPlayerAdaptor::metadata() const { return service_->metadata(); }

void MprisPlayerAdaptor::Play() { service_->play(); }

void MprisPlayerAdaptor::Pause() { service_->pause(); }

void MprisPlayerAdaptor::PlayPause() { service_->playPause(); }

void MprisPlayerAdaptor::Stop() { service_->stop(); }
