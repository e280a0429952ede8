#pragma once

#include "standinserver.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The trust of an installed program: the system's CA bundle, which a program that sets no CA file
// reads, plus the test CA that signs the stand-in's certificate. Both go into one file named by
// QUORVEL_CA_FILE for the scope, so the full bundle is parsed wherever the program parses trust,
// as it is on a user's machine (the test CA alone would make every handshake look cheap).
class InstalledTrust {
public:
    static constexpr const char* systemBundle = "/etc/ssl/certs/ca-certificates.crt";

    InstalledTrust() : previous_(qgetenv("QUORVEL_CA_FILE"))
    {
        QFile system(QString::fromLatin1(systemBundle));
        QFile test(QStringLiteral(QUORVEL_FIXTURES_DIR "/test-ca.pem"));
        QFile combined(folder_.filePath(QStringLiteral("trusted.pem")));
        if (!folder_.isValid() || !system.open(QIODevice::ReadOnly) || !test.open(QIODevice::ReadOnly)
            || !combined.open(QIODevice::WriteOnly))
            return;
        valid_ = combined.write(system.readAll() + '\n' + test.readAll()) > 0;
        combined.close();
        qputenv("QUORVEL_CA_FILE", combined.fileName().toUtf8());
    }
    ~InstalledTrust()
    {
        if (previous_.isEmpty())
            qunsetenv("QUORVEL_CA_FILE");
        else
            qputenv("QUORVEL_CA_FILE", previous_);
    }
    InstalledTrust(const InstalledTrust&) = delete;
    InstalledTrust& operator=(const InstalledTrust&) = delete;

    bool isValid() const { return valid_; }

private:
    QByteArray previous_;
    QTemporaryDir folder_;
    bool valid_ = false;
};

// Starts the stand-in and checks the installed trust; false (and the benchmark skipped) when
// either fails.
inline bool startTrusted(benchmark::State& state, standin::StandinServer& server, const InstalledTrust& trust)
{
    if (!trust.isValid()) {
        state.SkipWithError("the system CA bundle and the test CA could not be combined");
        return false;
    }
    if (!server.start()) {
        state.SkipWithError("the stand-in server did not start");
        return false;
    }
    return true;
}
