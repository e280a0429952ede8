// The program's own start, up to its first window painted. It starts as app/main.cpp does and,
// once a top-level window has finished its first paint, prints the time since main began and the
// window's class on stdout, then ends the process at once (no tear-down is counted). bench/startup.sh
// times whole runs of it.
//
//   quorvel_startup_probe                    the measured start
//   quorvel_startup_probe --prepare          creates the local database (nobody remembered)
//   quorvel_startup_probe --prepare EMAIL PASSWORD
//                                            also signs in, so the next start opens the project list

#include "app.h"
#include "startupservices.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

QElapsedTimer sinceMain;

// Waits for the first paint of a top-level window, then for the end of that window's paint
// (the next turn of the event loop), and ends the run.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            seen_ = true;
            const QByteArray window = watched->metaObject()->className();
            QMetaObject::invokeMethod(
                this, [window] { finish(window); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    static void finish(const QByteArray& window)
    {
        char line[200];
        const int length = std::snprintf(line, sizeof line, "first-paint-ms %.2f %s\n",
            double(sinceMain.nsecsElapsed()) / 1e6, window.constData());
        if (length > 0)
            (void)!::write(STDOUT_FILENO, line, size_t(length));
        ::_exit(0);
    }

    bool seen_ = false;
};

int prepare(App& app, int argc, char** argv)
{
    if (!app.ConnexionLocalDB()) {
        std::fprintf(stderr, "quorvel_startup_probe: the local database could not be opened\n");
        return 1;
    }
    if (argc == 4 && !app.ConnectUser(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "quorvel_startup_probe: the sign-in was refused\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    sinceMain.start();
    const bool preparing = argc > 1 && std::strcmp(argv[1], "--prepare") == 0;
    if ((preparing && argc != 2 && argc != 4) || (!preparing && argc != 1)) {
        std::fprintf(stderr, "usage: quorvel_startup_probe [--prepare [EMAIL PASSWORD]]\n");
        return 2;
    }

    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    App app(argc, argv);
    if (preparing)
        return prepare(app, argc, argv);
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    installStartupServices(app);
    return app.Run();
}
