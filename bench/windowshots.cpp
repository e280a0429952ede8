// Renders every window of the program, in its main states, offscreen into one PNG file each, so
// that two builds can be compared pixel by pixel; with --compare, compares two such folders.
//
//   QT_QPA_PLATFORM=offscreen TZ=Europe/Paris LANG=en_US.UTF-8 quorvel_windowshots <out-folder>
//   quorvel_windowshots --compare <folder-a> <folder-b> [file names...]
//
// The windows run against the stand-in server, started in this process on a fixed port (the
// addresses that the project's controls hold show in its dialogs), with fixed demo data, fixed
// weather answers and a stopped clock: two runs of the same build write the same bytes.

#include "app.h"
#include "clock.h"
#include "demodata.h"
#include "files.h"
#include "marloxlistbox.h"
#include "modaldialog.h"
#include "nuvoupdatewindow.h"
#include "projects.h"
#include "quorvel.h"
#include "standinserver.h"
#include "updatechecker.h"
#include "updatefeed.h"
#include "w_connexion.h"
#include "w_ide.h"
#include "w_jsondata.h"
#include "w_load.h"
#include "w_project.h"
#include "weather.h"
#include "weatherkeydialog.h"

#include <QAnimationDriver>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyleHints>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The stand-in's port: fixed, because the project's controls hold addresses on it that their
// dialogs show.
constexpr int kPort = 47391;
// The moment at which every clock-reading window paints.
const QDateTime kMoment(QDate(2026, 12, 14), QTime(17, 5, 9));

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// ---------------------------------------------------------------------------------------------
// Comparing two folders

QImage readImage(const QString& path)
{
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

// Compares the PNG files of two folders, or only the named ones; prints one line for each file
// that differs or is missing. Returns the number of such files.
int compareFolders(const QString& a, const QString& b, QStringList names)
{
    if (names.isEmpty()) {
        const QStringList filter { QStringLiteral("*.png") };
        names = QDir(a).entryList(filter, QDir::Files, QDir::Name);
        for (const QString& name : QDir(b).entryList(filter, QDir::Files, QDir::Name)) {
            if (!names.contains(name))
                names.append(name);
        }
        names.sort();
    }
    int differing = 0;
    for (const QString& name : names) {
        const QString left = QDir(a).filePath(name);
        const QString right = QDir(b).filePath(name);
        if (!QFileInfo::exists(left) || !QFileInfo::exists(right)) {
            out() << name << ": missing in " << (QFileInfo::exists(left) ? b : a) << Qt::endl;
            ++differing;
            continue;
        }
        const QImage one = readImage(left);
        const QImage two = readImage(right);
        if (one.isNull() || two.isNull()) {
            out() << name << ": not a readable picture in " << (one.isNull() ? a : b) << Qt::endl;
            ++differing;
            continue;
        }
        if (one.size() != two.size()) {
            out() << name << ": size " << one.width() << "x" << one.height() << " against " << two.width()
                  << "x" << two.height() << Qt::endl;
            ++differing;
            continue;
        }
        qint64 pixels = 0;
        QRect box;
        for (int y = 0; y < one.height(); ++y) {
            const auto* p = reinterpret_cast<const QRgb*>(one.constScanLine(y));
            const auto* q = reinterpret_cast<const QRgb*>(two.constScanLine(y));
            for (int x = 0; x < one.width(); ++x) {
                if (p[x] != q[x]) {
                    ++pixels;
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        if (pixels == 0)
            continue;
        out() << name << ": " << pixels << " pixels differ, within x " << box.left() << ".." << box.right()
              << ", y " << box.top() << ".." << box.bottom() << " (" << box.width() << "x" << box.height()
              << ")" << Qt::endl;
        ++differing;
    }
    return differing;
}

// ---------------------------------------------------------------------------------------------
// Demo data

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A picture of shapes only (no text, so no font decides its pixels).
QImage shapes(int width, int height, const QColor& back, const QColor& front)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(back);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(front);
    painter.drawEllipse(QRect(width / 8, height / 8, width / 2, height / 2));
    painter.setBrush(front.darker(150));
    painter.drawRect(QRect(width / 2, height / 2, width / 3, height / 3));
    return image;
}

QJsonObject condition(const QString& authority, const QString& text, int code)
{
    return QJsonObject { { "text", text }, { "code", code },
        { "icon", QStringLiteral("//%1/icons/64x64/day/%2.png").arg(authority).arg(code) } };
}

// Paris's weather, the same at every run (the stand-in's own answers follow today's date).
bool setWeather(standin::StandinStore& store, const QString& authority, QString* error)
{
    const QJsonObject location { { "name", "Paris" }, { "region", "Ile-de-France" }, { "country", "France" },
        { "lat", 48.87 }, { "lon", 2.33 }, { "tz_id", "Europe/Paris" },
        { "localtime_epoch", kMoment.toSecsSinceEpoch() }, { "localtime", "2026-12-14 17:05" } };
    const QJsonObject current { { "last_updated", "2026-12-14 17:00" }, { "temp_c", 6.5 }, { "temp_f", 43.7 },
        { "is_day", 0 }, { "condition", condition(authority, "Partly cloudy", 1003) }, { "wind_kph", 14.4 },
        { "pressure_mb", 1016 }, { "precip_mm", 0.1 }, { "humidity", 81 }, { "cloud", 50 },
        { "feelslike_c", 3.9 }, { "uv", 0 } };
    struct Day {
        const char* date;
        double minimum, maximum;
        const char* text;
        int code;
    };
    const Day days[] = { { "2026-12-14", 2.1, 7.4, "Partly cloudy", 1003 },
        { "2026-12-15", -0.8, 5.2, "Sunny", 1000 }, { "2026-12-16", 3.3, 9.1, "Light rain", 1183 } };
    QJsonArray forecastDays;
    for (const Day& day : days) {
        forecastDays.append(QJsonObject { { "date", day.date },
            { "day",
                QJsonObject { { "mintemp_c", day.minimum }, { "maxtemp_c", day.maximum },
                    { "avgtemp_c", (day.minimum + day.maximum) / 2 },
                    { "condition", condition(authority, day.text, day.code) } } } });
    }
    const QJsonObject now { { "location", location }, { "current", current } };
    QJsonObject forecast = now;
    forecast.insert("forecast", QJsonObject { { "forecastday", forecastDays } });
    using standin::Weather;
    return Weather::setAnswer(
               store, Weather::kCurrentPath, "Paris", 200, QJsonDocument(now).toJson(), {}, error)
        && Weather::setAnswer(
            store, Weather::kForecastPath, "Paris", 200, QJsonDocument(forecast).toJson(), {}, error);
}

struct Demo {
    qint64 user = 0;
    qint64 project = 0;
};

// The demo account with its project of every kind of control, and what the controls fetch; the
// project gets a stored picture and a webcam besides the demo's own kinds, and the account two
// more projects for the list.
bool seed(standin::StandinServer& server, Demo& demo, QString* error)
{
    using standin::Projects;
    standin::StandinStore& store = server.store();
    QString base = server.baseUrl();
    base.chop(1);
    demo.user = standin::DemoData::seed(store, base, error);
    if (demo.user == 0)
        return false;
    const standin::StoreResult first = store.run(
        QStringLiteral("SELECT id FROM projects WHERE client = ?1 ORDER BY id LIMIT 1"), { demo.user });
    if (!first.ok || first.rows.isEmpty()) {
        *error = QStringLiteral("the demo project is not in the store: %1").arg(first.error);
        return false;
    }
    demo.project = first.rows.first().value(QStringLiteral("id")).toLongLong();
    if (!setWeather(store, QUrl(base).authority(), error))
        return false;
    const QString gate = QStringLiteral("/files/demo/gate.jpg");
    if (!standin::Files::publish(store, gate,
            encoded(shapes(320, 240, QColor(40, 60, 90), QColor(230, 180, 60)), "JPEG"),
            QStringLiteral("image/jpeg"), {}, {}, error))
        return false;
    const qint64 picture = Projects::addPicture(
        store, encoded(shapes(200, 120, QColor(250, 250, 240), QColor(200, 40, 60)), "PNG"), error);
    if (picture == 0)
        return false;
    const QJsonObject poster { { "name", "Poster" }, { "type", "picturefile" },
        { "value", QString::number(picture) }, { "left", 480 }, { "top", 330 }, { "width", 200 },
        { "height", 120 }, { "resize", true } };
    const QJsonObject webcam { { "name", "Gate camera" }, { "type", "webcam" }, { "value", base + gate },
        { "left", 720 }, { "top", 330 }, { "width", 240 }, { "height", 180 } };
    for (const QJsonObject& control : { poster, webcam }) {
        if (Projects::addControl(store, demo.project, control, error) == 0)
            return false;
    }
    for (const char* name : { "Cafeteria menu", "Lobby departures" }) {
        if (Projects::addProject(store, demo.user, QString::fromLatin1(name), 1920, 1080, {}, error) == 0)
            return false;
    }
    // The update window's offer: the stand-in's newer version, with its package.
    return standin::UpdateFeed::setOffer(store, true, error);
}

// ---------------------------------------------------------------------------------------------
// Shooting

// Animations whose time never moves: what the style animates is drawn as at its start, whenever
// the shot is taken.
class StoppedAnimations : public QAnimationDriver {
public:
    qint64 elapsed() const override { return 0; }
};

class Shooter {
public:
    Shooter(standin::StandinServer& server, const QString& folder) : server_(server), folder_(folder) { }

    int failures() const { return failures_; }

    // Waits until nothing changes any more: the window's pixels stay the same over a few turns of
    // the event loop while the stand-in gets no new request. Gives the pixels.
    QImage settled(QWidget* widget)
    {
        QElapsedTimer clock;
        clock.start();
        QImage previous;
        qsizetype requests = -1;
        int same = 0;
        while (clock.elapsed() < 20000) {
            QTest::qWait(120);
            if (!widget)
                return {};
            const QImage now = widget->grab().toImage();
            const qsizetype count = server_.requests().size();
            same = now == previous && count == requests ? same + 1 : 0;
            if (same >= 3)
                return now;
            previous = now;
            requests = count;
        }
        err() << "still changing after 20 s: " << widget->metaObject()->className() << Qt::endl;
        return previous;
    }

    void save(const QString& name, const QImage& image)
    {
        const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
        if (image.isNull() || !image.save(path, "PNG")) {
            err() << "could not write " << path << Qt::endl;
            ++failures_;
            return;
        }
        out() << name << ".png" << Qt::endl;
    }

    void shoot(const QString& name, QWidget* widget) { save(name, settled(widget)); }

    // Runs `open`, which shows a modal dialog and returns once it has closed; the dialog is
    // shot once settled (after `prepare`, if given) and then cancelled.
    void shootModal(const QString& name, const std::function<void()>& open,
        const std::function<void(QDialog*)>& prepare = {})
    {
        watchModal(name, open, [this, &name, &prepare](QDialog* dialog) {
            QPointer<QDialog> guard = dialog;
            if (prepare)
                prepare(dialog);
            shoot(name, dialog);
            if (guard)
                cancel(guard);
        });
    }

    // Runs `open`, which shows a modal dialog and returns once it has closed; `seen` gets the
    // dialog as soon as it shows.
    void watchModal(
        const QString& name, const std::function<void()>& open, const std::function<void(QDialog*)>& seen)
    {
        bool shot = false;
        QPointer<QWidget> before = QApplication::activeModalWidget();
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (shot || !dialog || dialog == before || !dialog->isVisible())
                return;
            shot = true;
            watch.stop();
            seen(dialog);
        });
        watch.start();
        open();
        watch.stop();
        if (!shot) {
            err() << "no dialog opened for " << name << Qt::endl;
            ++failures_;
        }
    }

    // Cancels a dialog as Escape would, or closes it when it has no cancel button.
    static void cancel(QDialog* dialog)
    {
        QPointer<QDialog> guard = dialog;
        dialog->reject();
        if (guard && guard->isVisible()) {
            if (auto* modal = qobject_cast<ModalDialog*>(dialog))
                modal->Close();
            else
                dialog->done(QDialog::Rejected);
        }
    }

    void fail(const QString& what)
    {
        err() << what << Qt::endl;
        ++failures_;
    }

private:
    standin::StandinServer& server_;
    QString folder_;
    int failures_ = 0;
};

bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

void shootSignIn(Shooter& shooter)
{
    W_Connexion* window = W_Connexion::instance();
    window->show();
    shooter.shoot(QStringLiteral("signin"), window);
    window->tf_email()->setText(QString::fromLatin1(standin::DemoData::kEmail));
    window->tf_password()->setText(QStringLiteral("not the password"));
    window->pb_connect_Action();
    shooter.shoot(QStringLiteral("signin-refused"), window);
    window->tf_email()->setText(QStringLiteral("not an address"));
    window->pb_reset_Action();
    shooter.shoot(QStringLiteral("signin-invalid-address"), window);
    window->hide();
    window->deleteLater();
}

void shootProjectList(Shooter& shooter, const Demo& demo)
{
    App::instance()->UserID = quint64(demo.user);
    W_Project* list = W_Project::instance();
    list->show();
    shooter.shoot(QStringLiteral("projectlist"), list);
    list->hide();
}

// Makes the control of the given kind the editor's active one; false when the project has none.
bool selectControl(W_IDE& window, const QString& type)
{
    MarloxListBox* list = window.lb_control();
    for (int row = 0; row < list->RowCount(); ++row) {
        if (list->CellTextAt(row, 1) == type) {
            window.lb_control_CellClick(row, 0, 0, 0);
            return true;
        }
    }
    return false;
}

void shootEditor(Shooter& shooter, const Demo& demo)
{
    auto window = std::make_unique<W_IDE>(QString::number(demo.project));
    window->surroundings.clock = Clock::stoppedAt(kMoment);
    // The loading window waits a second before it loads: it is shot as it first shows, and
    // left to load.
    const QString loading = QStringLiteral("editor-loading");
    shooter.watchModal(
        loading,
        [&] {
            window->show();
            waitFor([&] { return window->ww_load && !window->ww_load->isVisible() && window->qv; });
        },
        [&](QDialog* dialog) { shooter.save(loading, dialog->grab().toImage()); });
    if (!window->qv || !window->ww_load || window->ww_load->isVisible()) {
        shooter.fail(QStringLiteral("the project did not load"));
        return;
    }
    const char* tabs[] = { "window", "controls", "inspector" };
    for (int tab = 0; tab < 3; ++tab) {
        window->tb_menu()->setCurrentIndex(tab);
        shooter.shoot(QStringLiteral("editor-tab-%1").arg(QLatin1String(tabs[tab])), window.get());
    }
    window->tb_menu()->setCurrentIndex(1);
    for (const int zoom : { 100, 50 }) {
        window->s_zoom()->setValue(zoom);
        shooter.shoot(QStringLiteral("canvas-zoom%1").arg(zoom), window->c_visu());
    }
    if (selectControl(*window, QStringLiteral("label"))) {
        window->tb_menu()->setCurrentIndex(2);
        shooter.shoot(QStringLiteral("editor-label-selected"), window.get());
        shooter.shoot(QStringLiteral("canvas-label-selected"), window->c_visu());
    } else {
        shooter.fail(QStringLiteral("no label in the project"));
    }

    shooter.shootModal(QStringLiteral("dialog-addcontrol"), [&] { window->PushButton1_Action(); });
    shooter.shootModal(QStringLiteral("dialog-addscreen"), [&] { window->pb_update2_Action(); });
    shooter.shootModal(QStringLiteral("dialog-updatescreen"),
        [&] { window->qv->ScreenMore(QString::fromLatin1(standin::DemoData::kScreenKey)); });
    shooter.shootModal(QStringLiteral("dialog-projectmore"), [&] { window->pb_control_more1_Action(); });

    const char* kinds[] = { "label", "datetime", "jsondata", "weathercondition", "weatherforecast",
        "picturefile", "pictureurl", "webcam" };
    for (const char* kind : kinds) {
        const QString type = QString::fromLatin1(kind);
        if (!selectControl(*window, type)) {
            shooter.fail(QStringLiteral("no %1 control in the project").arg(type));
            continue;
        }
        shooter.shootModal(
            QStringLiteral("property-%1").arg(type), [&] { window->pb_control_more_Action(); });
    }
    // The dialogs whose "Test" fetches from the stand-in, after a test.
    const auto pressTest = [](QDialog* dialog) {
        if (auto* json = qobject_cast<W_Jsondata*>(dialog))
            json->PushButton1()->click();
        else if (auto* weather = qobject_cast<WeatherKeyDialog*>(dialog))
            weather->PushButton1()->click();
    };
    for (const char* kind : { "jsondata", "weathercondition", "weatherforecast" }) {
        const QString type = QString::fromLatin1(kind);
        if (selectControl(*window, type)) {
            shooter.shootModal(
                QStringLiteral("property-%1-tested").arg(type), [&] { window->pb_control_more_Action(); },
                pressTest);
        }
    }

    // The message dialog: the question before a control goes.
    selectControl(*window, QStringLiteral("label"));
    shooter.shootModal(QStringLiteral("message-removecontrol"), [&] { window->pb_control_delete_Action(); });

    // The save prompt as the window closes with changes; cancelled, the changes are dropped.
    window->qv->modified = true;
    shooter.shootModal(QStringLiteral("dialog-save"), [&] { window->close(); });
    window->hide();
    window.reset();
}

// The update window, opened by a checker from an offer of the stand-in's newer version.
class UpdateShots {
public:
    UpdateShots(Shooter& shooter, standin::StandinServer& server) : shooter_(shooter), server_(server)
    {
        QDir(folder_.path()).mkpath(QStringLiteral("program"));
    }

    NuvoUpdateWindow* offer()
    {
        checker_ = std::make_shared<Nuvo::UpdateChecker>(folder_.path(), QStringLiteral("Nuvo_Preferences"));
        std::weak_ptr<Nuvo::UpdateChecker> weak = checker_;
        NuvoUpdateWindow::Hooks hooks;
        hooks.showURL = [](const QUrl&) {};
        hooks.quit = [](int) {};
        const QString executable = QDir(folder_.path()).filePath(QStringLiteral("program/quorvel"));
        hooks.executableFile = [executable] { return executable; };
        checker_->chooseUpdate
            = [weak, hooks](Nuvo::UpdateChecker&, const QList<Nuvo::UpdateInformationPtr>& updates) {
                  NuvoUpdateWindow::instance(hooks)->ChooseUpdate(weak.lock(), updates);
              };
        QString base = server_.baseUrl();
        base.chop(1);
        const QJsonArray entries = standin::UpdateFeed::builtInEntries(base, true);
        checker_->ProcessUpdateData(QString::fromUtf8(QJsonDocument(entries).toJson()));
        NuvoUpdateWindow* window = NuvoUpdateWindow::openWindow();
        if (!window)
            shooter_.fail(QStringLiteral("the update window did not open"));
        return window;
    }

    static void close(NuvoUpdateWindow* window)
    {
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void run()
    {
        const QString package = packagePath();
        if (NuvoUpdateWindow* window = offer()) {
            shooter_.shoot(QStringLiteral("update-notes"), window);
            close(window);
        }

        // Downloading: the package is held back long enough to be shot on its way.
        standin::Failure slow;
        slow.delayMs = 3000;
        server_.setFailure(package, slow);
        if (NuvoUpdateWindow* window = offer()) {
            const qsizetype before = server_.requests().size();
            window->btnOK()->click();
            waitFor([&] { return server_.requests().size() > before; });
            QTest::qWait(100);
            shooter_.save(QStringLiteral("update-downloading"), window->grab().toImage());
            window->btnCancel()->click();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (NuvoUpdateWindow* open = NuvoUpdateWindow::openWindow())
                close(open);
        }

        standin::Failure missing;
        missing.httpStatus = 404;
        server_.setFailure(package, missing);
        if (NuvoUpdateWindow* window = offer()) {
            window->btnOK()->click();
            if (waitFor([&] { return window->CurrentStage() == NuvoUpdateWindow::Stage::Failed; }))
                shooter_.shoot(QStringLiteral("update-failed"), window);
            else
                shooter_.fail(QStringLiteral("the update download did not fail"));
            close(window);
        }

        server_.clearFailures();
        if (NuvoUpdateWindow* window = offer()) {
            window->btnOK()->click();
            if (waitFor([&] { return window->CurrentStage() == NuvoUpdateWindow::Stage::ReadyToInstall; }))
                shooter_.shoot(QStringLiteral("update-ready"), window);
            else
                shooter_.fail(QStringLiteral("the update was not made ready"));
            window->btnCancel()->click();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (NuvoUpdateWindow* open = NuvoUpdateWindow::openWindow())
                close(open);
        }
    }

private:
    // The path of the offered version's package on the stand-in.
    QString packagePath() const
    {
        const QJsonArray entries = standin::UpdateFeed::builtInEntries(QString(), true);
        for (const QJsonValue& entry : entries) {
            if (entry[QLatin1String("Version")].toString()
                == QLatin1String(standin::UpdateFeed::kOfferedVersion))
                return entry[QLatin1String("LinuxBinary64bit")][QLatin1String("URL")].toString();
        }
        return {};
    }

    Shooter& shooter_;
    standin::StandinServer& server_;
    QTemporaryDir folder_;
    std::shared_ptr<Nuvo::UpdateChecker> checker_;
};

int shootAll(const QString& folder)
{
    if (!QDir().mkpath(folder)) {
        err() << "cannot make the folder " << folder << Qt::endl;
        return 2;
    }
    // A cursor that blinks would show or not by chance: it stays on.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    // The style's animations (a busy bar's stripes) stay at their first frame.
    StoppedAnimations stopped;
    stopped.install();

    standin::StandinServer::Options options;
    options.port = kPort;
    standin::StandinServer server(options);
    QString error;
    if (!server.start(&error)) {
        err() << "the stand-in cannot serve on port " << kPort << ": " << error << Qt::endl;
        return 2;
    }
    qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
    qputenv("QUORVEL_WEATHER_URL", server.baseUrl().toUtf8());
    qputenv("QUORVEL_CA_FILE", QByteArrayLiteral(QUORVEL_FIXTURES_DIR "/test-ca.pem"));

    Demo demo;
    if (!seed(server, demo, &error)) {
        err() << "the demo data cannot be stored: " << error << Qt::endl;
        return 2;
    }
    if (!App::instance()->ConnexionLocalDB()) {
        err() << "the local database cannot be opened" << Qt::endl;
        return 2;
    }

    Shooter shooter(server, folder);
    shootSignIn(shooter);
    shootProjectList(shooter, demo);
    shootEditor(shooter, demo);
    UpdateShots(shooter, server).run();

    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widget->close();
        widget->deleteLater();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    App::instance()->UserID = 0;
    App::instance()->LocalDB.reset();
    server.stop();
    return shooter.failures() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    const QStringList arguments = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (arguments.size() >= 3 && arguments[0] == QLatin1String("--compare")) {
        QCoreApplication application(argc, argv);
        return compareFolders(arguments[1], arguments[2], arguments.mid(3)) == 0 ? 0 : 1;
    }
    if (arguments.size() != 1 || arguments[0].startsWith(QLatin1Char('-'))) {
        err() << "usage: quorvel_windowshots <out-folder>\n"
                 "       quorvel_windowshots --compare <folder-a> <folder-b> [file names...]"
              << Qt::endl;
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's local data lives in a folder of this run only.
    QTemporaryDir dataHome;
    if (!dataHome.isValid())
        return 2;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    const QString folder = QDir(arguments[0]).absolutePath();
    App app(argc, argv);
    return shootAll(folder);
}
