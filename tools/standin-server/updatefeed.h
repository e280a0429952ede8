#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

namespace standin {

class StandinServer;
class StandinStore;

// The program's update feed:
//   GET /update/desktop/UpdateInformation.json  the signed packet: "NUVO " and the hexadecimal
//       RSA signature (PKCS#1 v1.5 over the SHA-1 digest of the data), one LF, then the data,
//       a JSON array of update entries
//   GET /update/packages/NAME                    the update packages
// The packet is made at each request from the feed's data and signed with the test feed key in
// tests/fixtures/update (or a key set with setSigningKey), so that a change of the data needs no
// signing step. By default the feed lists only the program's own version (nothing newer, so an
// ordinary start shows no offer); setOffer() adds a newer one. Binary addresses point at this
// server (its base address at the time of the request).
//
// Data, offer, key and packages live in the tables "update_feed" and "update_packages" of the
// server's store.
class UpdateFeed {
public:
    static constexpr const char* kFeedPath = "/update/desktop/UpdateInformation.json";
    static constexpr const char* kPackagePrefix = "/update/packages/";
    // The program's own version, which the built-in feed lists and does not go beyond.
    static constexpr const char* kCurrentVersion = "1.0.2d0";
    // The version that setOffer() adds.
    static constexpr const char* kOfferedVersion = "1.1.0";

    // Creates the tables if needed and routes the feed and the packages.
    static void registerOn(StandinServer& server);
    static bool ensureTables(StandinStore& store, QString* error = nullptr);

    // Serves these entries from now on in place of the built-in ones; "{{base}}" in a text
    // stands for the server's base address without its final slash.
    static bool setEntries(StandinStore& store, const QJsonArray& entries, QString* error = nullptr);
    // Serves exactly these data bytes (signed as they are).
    static bool setData(StandinStore& store, const QByteArray& data, QString* error = nullptr);
    // Serves this body as it is, with no signing: for packets that must fail.
    static bool setRawPacket(StandinStore& store, const QByteArray& packet, QString* error = nullptr);
    // Adds kOfferedVersion to the built-in entries, with its package.
    static bool setOffer(StandinStore& store, bool offer, QString* error = nullptr);
    // Signs with this PEM private key in place of the test feed key.
    static bool setSigningKey(StandinStore& store, const QByteArray& pem, QString* error = nullptr);
    // Publishes a package under kPackagePrefix + name.
    static bool publishPackage(
        StandinStore& store, const QString& name, const QByteArray& body, QString* error = nullptr);

    // The built-in entries, with binaries on `baseUrl` (no final slash).
    static QJsonArray builtInEntries(const QString& baseUrl, bool offer);
    // The built-in package of a version: a small zip holding a text file.
    static QByteArray builtInPackage(const QString& version);
    // The packet for the data: the marker line, LF, the data. Empty when the key cannot sign.
    static QByteArray signedPacket(const QByteArray& data, const QByteArray& privateKeyPem);
};

} // namespace standin
