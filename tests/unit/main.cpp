#include <QApplication>

#include <gtest/gtest.h>

// The widget tests need an application object; the offscreen platform keeps
// them off any display.
int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
