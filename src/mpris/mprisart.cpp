/*
 * Copies a picture compiled into the program to the cache folder and hands out its URL. A call
 * checks for an earlier failure first, then for a file already written, and only then goes to
 * write(), so repeated calls normally cost one existence check.
 */
#include "mprisart.h"

#include "logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {

constexpr char kArtSource[] = ":/images/aboutLogo.png";
constexpr char kArtFileName[] = "mpris-art.png";

} // namespace

QString MprisArt::fileUrl() {
    if (failed_)
        return QString();
    // A file left by an earlier run does not count: written_ starts false, so the first call
    // replaces it.
    if (written_ && QFileInfo::exists(path_))
        return url_;
    if (path_.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (folder.isEmpty()) {
            TRACE << "MPRIS art is not available: no cache folder";
            failed_ = true;
            return QString();
        }
        path_ = QDir(folder).filePath(QString::fromLatin1(kArtFileName));
        url_ = QString::fromLatin1(QUrl::fromLocalFile(path_).toEncoded());
    }
    written_ = write(path_);
    failed_ = !written_;
    return written_ ? url_ : QString();
}

// The whole picture, or no file: a desktop reading it never sees half of one.
bool MprisArt::write(const QString &path) {
    QFile source(QString::fromLatin1(kArtSource));
    if (!source.open(QIODevice::ReadOnly)) {
        TRACE << "MPRIS art is not available:" << kArtSource << source.errorString();
        return false;
    }
    const QByteArray picture = source.readAll();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        TRACE << "MPRIS art is not available: cannot make the folder of" << path;
        return false;
    }
    QSaveFile file(path);
    // A short write counts as a failure too. QSaveFile fills a temporary file that takes the real
    // name only in commit(); returning before that discards it.
    if (!file.open(QIODevice::WriteOnly) || file.write(picture) != picture.size() || !file.commit()) {
        TRACE << "MPRIS art is not available:" << path << file.errorString();
        return false;
    }
    return true;
}
