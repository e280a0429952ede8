#include "app.h"

#include <gtest/gtest.h>

// For the tests of code that reads the application object (the signed-in user, the separator of
// two values in one field): they run under the program's own App.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
