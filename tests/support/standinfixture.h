#pragma once

#include "accounts.h"
#include "standinserver.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// Path of a file under tests/fixtures.
QString fixturePath(const QString& name);

// Starts the stand-in server over HTTPS on an ephemeral loopback port for each test and points
// the program's settings at it (server and weather addresses, and the test CA as the extra
// trusted CA).
class StandinFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    standin::StandinServer& server() { return *server_; }
    // The logged API requests (POST "/") with the given action.
    QList<standin::LoggedRequest> requestsFor(const QString& action) const;
    // The actions of the logged API requests, in order.
    QStringList actions() const;
    // Points the program's server address at a loopback port where nothing listens.
    static void unplugServer();

private:
    // The stand-in's password hashes are its own business: the program's tests sign in and out
    // without paying their full cost each time.
    const ScopedOverride<int> hashCost_ { standin::Accounts::iterations, 1000 };
    std::unique_ptr<standin::StandinServer> server_;
};
