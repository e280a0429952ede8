#include <QCoreApplication>

#include <gtest/gtest.h>

// Test binaries of the libraries without widgets get a core application, so that queued
// signals and event loops work as they do in the program.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
