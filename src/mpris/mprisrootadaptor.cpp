/*
 * Answers the root interface's two name properties from the MprisNames constants and passes Quit
 * to the MprisService, its parent and owner.
 */
#include "mprisrootadaptor.h"

#include "mprisnames.h"
#include "mprisservice.h"

MprisRootAdaptor::MprisRootAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisRootAdaptor::identity() const { return QString::fromLatin1(MprisNames::kIdentity); }

QString MprisRootAdaptor::desktopEntry() const { return QString::fromLatin1(MprisNames::kDesktopEntry); }

void MprisRootAdaptor::Quit() { service_->quit(); }
