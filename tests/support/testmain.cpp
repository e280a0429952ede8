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
    const int result = RUN_ALL_TESTS();
    // Objects left to deleteLater() by the last test are deleted here, as the program's event
    // loop would: a download client's worker must end before the libraries it uses are torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
