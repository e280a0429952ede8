#include <QCoreApplication>

#include <gtest/gtest.h>

// Test binaries of the libraries without widgets get a core application, so that queued
// signals and event loops work as they do in the program.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Objects left to deleteLater() by the last test are deleted here, as the program's event
    // loop would: a download client's worker must end before the libraries it uses are torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
