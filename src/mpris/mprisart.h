#pragma once

#include <QString>

// The station's picture for media controls (mpris:artUrl). Desktops load art
// only from a URL, so the About logo compiled into the program is written to
// the user's cache folder, once per run, and handed out as a file:// URL.
// A cache cleaner may remove the file while the player runs: it is written
// again before its URL goes out once more.
//
// GUI thread, as the MprisService that owns it.
class MprisArt {
public:
    // The file:// URL of the picture, written first if the file is not there;
    // empty when it cannot be written (one trace line says why, once).
    QString fileUrl();

private:
    bool write(const QString &path);

    QString path_;         // in the cache folder, chosen at the first call
    QString url_;          // path_ as a file:// URL
    bool written_ = false; // path_ was written in this run
    bool failed_ = false;  // a write failed: no art for the rest of the run
};
