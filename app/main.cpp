/*
 * Creates the application, installs its services and runs it; Qt needs the scaling policy set
 * before the application object exists.
 */
#include "app.h"
#include "startupservices.h"

#include <QGuiApplication>

int main(int argc, char* argv[])
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    App app(argc, argv);
    installStartupServices(app);
    return app.Run();
}
