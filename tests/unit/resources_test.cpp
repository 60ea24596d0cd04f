/*
 * Checks the images compiled into the program at two levels. The first test reads the raw PNG
 * header bytes, since a decoded QImage no longer shows how the file was stored, and then makes
 * sure the whole file decodes. The second loads the tray images through QIcon and compares the
 * pixels with a direct load.
 */
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

struct ImageCase {
    const char *path;
    int size;
};

constexpr ImageCase kImages[] = {
    {":/images/aboutLogo.png", 256},
    {":/images/system_tray_error32.png", 32},
    {":/images/system_tray_enabled32.png", 32},
    {":/images/system_tray_disabled32.png", 32},
};

// The PNG header: 8-byte signature, IHDR length and type, then width, height,
// bit depth, colour type, compression, filter and interlace method.
TEST(Resources, AreRgbaPngsOfTheirSize) {
    for (const ImageCase &image : kImages) {
        QFile file(QString::fromLatin1(image.path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << image.path;
        // 29 bytes are the signature (8), the IHDR length and type (4 + 4) and its 13 data bytes,
        // which puts the width at offset 16 and the height at 20.
        const QByteArray header = file.read(29);
        ASSERT_EQ(header.size(), 29) << image.path;
        EXPECT_EQ(header.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8)) << image.path;
        EXPECT_EQ(header.mid(12, 4), QByteArray("IHDR")) << image.path;
        const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
        EXPECT_EQ(qFromBigEndian<quint32>(bytes + 16), quint32(image.size)) << image.path;
        EXPECT_EQ(qFromBigEndian<quint32>(bytes + 20), quint32(image.size)) << image.path;
        EXPECT_EQ(bytes[24], 8) << image.path; // bits per channel
        EXPECT_EQ(bytes[25], 6) << image.path; // RGBA
        EXPECT_EQ(bytes[28], 0) << image.path; // not interlaced
        EXPECT_FALSE(QImage(QString::fromLatin1(image.path)).isNull()) << image.path;
    }
}

TEST(Resources, TrayImagesLoadTheSameEveryTime) {
    // Enabled and disabled come up twice with other images in between, so a result that depended
    // on earlier loads would show.
    const char *order[] = {":/images/system_tray_enabled32.png", ":/images/system_tray_error32.png",
                           ":/images/system_tray_disabled32.png", ":/images/system_tray_enabled32.png",
                           ":/images/system_tray_disabled32.png"};
    for (const char *path : order) {
        const QImage image = QIcon(QString::fromLatin1(path)).pixmap(32, 32).toImage();
        EXPECT_EQ(image.size(), QSize(32, 32)) << path;
        // QImage's comparison also takes the format into account, so the direct load is first
        // converted to the format the pixmap gave.
        EXPECT_EQ(image, QImage(QString::fromLatin1(path)).convertToFormat(image.format())) << path;
    }
}

} // namespace
