#include "app.h"
#include "startupservices.h"

#include <gtest/gtest.h>

// The program's own application object, with its first windows and update check wired in as
// the executable wires them: for tests of the start-up and of whole roads through the windows.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    installStartupServices(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
