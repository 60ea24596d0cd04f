#pragma once

#include <QByteArray>

// An environment variable the player sets for itself before Qt starts and
// takes back once Qt has read it, so that the programs it starts (the browser
// for the web links) get the environment the player was given.
class StartupVariable {
public:
    // Sets `name` to `value` unless the environment already sets it.
    StartupVariable(const char *name, const QByteArray &value);
    // Removes the variable again if the constructor set it.
    void restore();

private:
    const char *name_;
    bool setHere_;
};
