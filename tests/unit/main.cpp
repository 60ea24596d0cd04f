#include <QApplication>

#include <gtest/gtest.h>

// The widget tests need an application object; the offscreen platform keeps
// them off any display, unless the test names a platform (Windows, under
// Wine, has only its own).
int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
