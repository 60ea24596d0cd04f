/*
 * Sets a variable only where the environment has none, and later removes only what it set.
 */
#include "startupvariable.h"

#include <QtGlobal>

StartupVariable::StartupVariable(const char *name, const QByteArray &value)
    : name_(name), setHere_(!qEnvironmentVariableIsSet(name)) {
    if (setHere_)
        qputenv(name_, value);
}

void StartupVariable::restore() {
    if (setHere_)
        qunsetenv(name_);
    setHere_ = false;
}
