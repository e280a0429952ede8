#include "app.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// For the tests of code that reads the application object (the signed-in user):
// they run under the program's own App.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Objects left to deleteLater() by the last test are deleted here, as the program's event
    // loop would: a download client's worker must end before the libraries it uses are torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
