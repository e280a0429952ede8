#include <QApplication>

#include <gtest/gtest.h>

// Every test binary gets a Qt application, so that widgets, queued signals and event loops work.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
