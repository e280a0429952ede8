#include <QApplication>

#include <gtest/gtest.h>

// Every test binary gets a Qt application, so that widgets, queued signals and event loops work.
int main(int argc, char* argv[])
{
    // Tests drive real windows without a display; test discovery runs the binary bare.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
