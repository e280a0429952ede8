#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace standin {

class StandinServer;
class StandinStore;

// A public weather web service with fixed answers, in the familiar JSON style:
//   GET /v1/current.json?key=K&q=CITY
//   GET /v1/forecast.json?key=K&q=CITY&days=N
// The key is checked first (missing or empty: 401 with error code 1002; unknown: 401 with 2006),
// then the city (missing or empty: 400 with 1003; unknown: 400 with 1006), as the real service
// answers. Cities match without regard to letter case (Unicode case folding) or surrounding
// blanks. Each built-in city has made-up values that stay the same from one request to the next;
// the forecast starts with today (the local date of this machine's clock) and holds `days` days
// (missing or not a number: 1; otherwise clamped to 1..14).
//
// Condition icons are addresses without a scheme, "//host:port/icons/64x64/day/<code>.png", on the
// server's own authority; the pictures (64x64 PNG, transparent) are drawn in code.
//
// Keys added with addKey() and answers set with setAnswer() live in the tables "weather_keys" and
// "weather_answers" of the server's store.
class Weather {
public:
    static constexpr const char* kCurrentPath = "/v1/current.json";
    static constexpr const char* kForecastPath = "/v1/forecast.json";
    static constexpr const char* kIconPrefix = "/icons/";
    static constexpr int kMaxDays = 14;
    static constexpr int kIconSize = 64;

    // Creates the tables if needed and routes the two paths and every GET path under kIconPrefix,
    // replacing earlier routes. The routes work on server.store() and take the icons' authority
    // from server.baseUrl() at each request, so `server` must outlive its routes (it does: it
    // owns them).
    static void registerOn(StandinServer& server);

    // Creates the key and answer tables if they do not exist yet.
    static bool ensureTables(StandinStore& store, QString* error = nullptr);

    // Accepts `key` besides Accounts::kWeatherKey. False (and *error says why) for an empty key
    // or when the store fails.
    static bool addKey(StandinStore& store, const QString& key, QString* error = nullptr);

    // From now on a request of `path` (kCurrentPath or kForecastPath) for `city` with an accepted
    // key gets exactly this status, content type and body instead of the built-in answer; the
    // city need not be a built-in one. Replaces an answer set earlier for the same path and city.
    // False (and *error says why) for another path, a blank city, a status outside 100..599 or a
    // failing store.
    static bool setAnswer(StandinStore& store, const QString& path, const QString& city, int status,
        const QByteArray& body, const QString& contentType = QStringLiteral("application/json"),
        QString* error = nullptr);

    // Removes the answer set for `path` and `city`; true when there was one.
    static bool clearAnswer(StandinStore& store, const QString& path, const QString& city);

    // The built-in cities' names, e.g. "Paris", "New York", "Montréal".
    static QStringList cities();

    // The condition codes that have an icon, in ascending order.
    static QList<int> iconCodes();
};

} // namespace standin
