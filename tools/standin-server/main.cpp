// quorvel-standin: serves the stand-in of the program's outside services until SIGINT or SIGTERM.

#include "accounts.h"
#include "demodata.h"
#include "standinserver.h"
#include "updatefeed.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>

namespace {

// The usage text; the demo account's address, password and project come from DemoData.
QString usage()
{
    return QStringLiteral(
        "usage: quorvel-standin [--host ADDRESS] [--port PORT] [--data DIR] [--http]\n"
        "                       [--cert FILE --key FILE] [--token GUID]\n"
        "                       [--offer-update] [--feed-key FILE]\n"
        "\n"
        "  --host ADDRESS  address to listen on (default 127.0.0.1)\n"
        "  --port PORT     port to listen on, 0 for any free one (default 8080)\n"
        "  --data DIR      keep the stand-in's data in DIR/standin.sqlite (created if missing);\n"
        "                  without it the data lives in memory\n"
        "  --http          plain HTTP instead of HTTPS\n"
        "  --cert FILE     server certificate (PEM); needs --key (default: the test fixtures')\n"
        "  --key FILE      private key of the certificate (PEM)\n"
        "  --token GUID    client token the API requests must carry; empty accepts any\n"
        "  --offer-update  the update feed offers version %8, newer than the program;\n"
        "                  without it the feed lists only the program's own version %9\n"
        "  --feed-key FILE private key (PEM) that signs the update feed (default: the\n"
        "                  test key tests/fixtures/update/feed-key.pem)\n"
        "\n"
        "The account %1 (password %2) is added when the data has none,\n"
        "with its project \"%3\" on the screen %4: a label, the date and time,\n"
        "the current weather and forecast for Paris, a JSON value from %5 and a\n"
        "picture from %6, at the address the server listens on. The project is added\n"
        "once; changes made to it are kept, except that when the server listens on another\n"
        "address its controls that name those two documents follow it.\n"
        "Mails the server would send (new passwords) are printed on stdout, one line each.\n"
        "The weather service answers /v1/current.json and /v1/forecast.json for the built-in cities\n"
        "with the key %7.\n"
        "The update feed is served at %10, signed at each request.\n")
        .arg(QLatin1String(standin::DemoData::kEmail), QLatin1String(standin::DemoData::kPassword),
            QLatin1String(standin::DemoData::kProjectName), QLatin1String(standin::DemoData::kScreenKey),
            QLatin1String(standin::DemoData::kStatusPath), QLatin1String(standin::DemoData::kLogoPath),
            QLatin1String(standin::Accounts::kWeatherKey),
            QLatin1String(standin::UpdateFeed::kOfferedVersion),
            QLatin1String(standin::UpdateFeed::kCurrentVersion),
            QLatin1String(standin::UpdateFeed::kFeedPath));
}

int usageError(const QString& message)
{
    std::fprintf(stderr, "quorvel-standin: %s\n%s", qPrintable(message), qPrintable(usage()));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    standin::StandinServer::Options options;
    options.port = 8080;
    bool offerUpdate = false;
    QString feedKeyFile;

    const auto valueOf = [&](int& i, QString* value) {
        if (i + 1 >= argc) {
            return false;
        }
        *value = QString::fromLocal8Bit(argv[++i]);
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QString value;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(qPrintable(usage()), stdout);
            return 0;
        } else if (arg == QLatin1String("--http")) {
            options.tls = false;
        } else if (arg == QLatin1String("--host") && valueOf(i, &value)) {
            options.host = value;
        } else if (arg == QLatin1String("--port") && valueOf(i, &value)) {
            bool ok = false;
            options.port = value.toInt(&ok);
            if (!ok || options.port < 0 || options.port > 65535) {
                return usageError(QStringLiteral("not a port number: %1").arg(value));
            }
        } else if (arg == QLatin1String("--data") && valueOf(i, &value)) {
            options.dataDir = value;
        } else if (arg == QLatin1String("--cert") && valueOf(i, &value)) {
            options.certFile = value;
        } else if (arg == QLatin1String("--key") && valueOf(i, &value)) {
            options.keyFile = value;
        } else if (arg == QLatin1String("--offer-update")) {
            offerUpdate = true;
        } else if (arg == QLatin1String("--feed-key") && valueOf(i, &value)) {
            feedKeyFile = value;
        } else if (arg == QLatin1String("--token") && valueOf(i, &value)) {
            options.clientToken = value;
        } else {
            return usageError(QStringLiteral("unknown option or missing value: %1").arg(arg));
        }
    }
    if (options.certFile.isEmpty() != options.keyFile.isEmpty()) {
        return usageError(QStringLiteral("--cert and --key go together"));
    }

    // Block the stop signals before any thread starts so that all of them inherit the mask and
    // only sigwait() below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    standin::StandinServer server(options);
    std::mutex printing;
    // One line per request; bodies are never printed, they may hold passwords.
    server.setRequestObserver([&printing](const standin::LoggedRequest& request) {
        QString line
            = QStringList { request.method, request.path, request.action }.join(QLatin1Char(' ')).trimmed();
        // The client chooses the path and the action: no control character of theirs may start
        // a line of its own (such as a forged mail line).
        for (QChar& character : line) {
            if (character.category() == QChar::Other_Control)
                character = QLatin1Char('?');
        }
        std::lock_guard guard(printing);
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });

    // Once the port is bound and before serving, so that no request finds the store without the
    // demo, and its addresses name the port even when it was chosen at bind time (--port 0).
    qint64 demoAccount = 0;
    int demoControlsMoved = 0;
    QString demoBaseUrl;
    server.setBeforeServing([&](int port) {
        standin::StandinServerOptions bound = options;
        bound.port = port;
        demoBaseUrl = standin::DemoData::baseUrlFor(bound);
        QString seedError;
        demoAccount = standin::DemoData::seed(server.store(), demoBaseUrl, &seedError);
        if (demoAccount == 0 && !seedError.isEmpty()) {
            std::fprintf(stderr, "quorvel-standin: cannot add the demo account: %s\n", qPrintable(seedError));
        } else if (demoAccount == 0) {
            // Data kept from a run on another port: its demo documents are served here now.
            demoControlsMoved = standin::DemoData::followAddress(server.store(), demoBaseUrl, &seedError);
            if (demoControlsMoved < 0) {
                std::fprintf(stderr, "quorvel-standin: cannot point the demo project at %s: %s\n",
                    qPrintable(demoBaseUrl), qPrintable(seedError));
            }
        }
    });

    // The feed's settings are this run's: a data folder does not carry them to the next one.
    QString error;
    QByteArray feedKey;
    if (!feedKeyFile.isEmpty()) {
        QFile file(feedKeyFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "quorvel-standin: cannot read %s\n", qPrintable(feedKeyFile));
            return 1;
        }
        feedKey = file.readAll();
    }
    if (!standin::UpdateFeed::setSigningKey(server.store(), feedKey, &error)
        || !standin::UpdateFeed::setOffer(server.store(), offerUpdate, &error)) {
        std::fprintf(stderr, "quorvel-standin: cannot set up the update feed: %s\n", qPrintable(error));
        return 1;
    }
    if (!server.start(&error)) {
        std::fprintf(stderr, "quorvel-standin: %s\n", qPrintable(error));
        return 1;
    }
    {
        std::lock_guard guard(printing);
        std::printf("quorvel-standin listening on %s\n", qPrintable(server.baseUrl()));
        std::fflush(stdout);
    }
    // On stderr: stdout carries only the banner, the request lines and the mails.
    if (demoAccount != 0) {
        std::fprintf(stderr, "quorvel-standin: added the demo account %s with the password %s\n",
            standin::DemoData::kEmail, standin::DemoData::kPassword);
        std::fprintf(stderr, "quorvel-standin: added its project \"%s\" on the screen %s\n",
            standin::DemoData::kProjectName, standin::DemoData::kScreenKey);
    } else if (demoControlsMoved > 0) {
        std::fprintf(stderr, "quorvel-standin: the demo project's documents now come from %s\n",
            qPrintable(demoBaseUrl));
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
