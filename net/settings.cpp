/*
 * Each getter hands a variable's name and a built-in text to one lookup, which reads the
 * environment anew at every call. Nothing is cached here, so a variable changed while the program
 * runs counts from the next call. Values are returned as found, with no check of their form.
 */
#include "settings.h"

#include <QtGlobal>

QString Settings::value(const char* variable, const QString& builtIn)
{
    const QString fromEnvironment = qEnvironmentVariable(variable);
    // A variable set to an empty text counts as unset, so it cannot blank a built-in value.
    return fromEnvironment.isEmpty() ? builtIn : fromEnvironment;
}

QString Settings::serverUrl()
{
    // The closing slash is part of the value; a replacement without one is not given it.
    return value("QUORVEL_SERVER", QStringLiteral("https://api.quorvel.example:8080/"));
}

QString Settings::clientToken()
{
    return value("QUORVEL_CLIENT_TOKEN", QStringLiteral("3b7d0c52-e84a-4f19-a6c0-58e1f7b2d940"));
}

QString Settings::databaseKey()
{
    return value("QUORVEL_DB_KEY", QStringLiteral("qv-local1"));
}

QString Settings::weatherUrl()
{
    return value("QUORVEL_WEATHER_URL", QStringLiteral("https://weather.quorvel.example"));
}

QString Settings::updateUrl()
{
    return value("QUORVEL_UPDATE_URL",
        QStringLiteral("https://update.quorvel.example/update/desktop/UpdateInformation.json"));
}

QString Settings::updateKey()
{
    // Public half of the project's own feed-signing key.
    return value("QUORVEL_UPDATE_KEY",
        QStringLiteral("30820122300d06092a864886f70d01010105000382010f003082010a0282010100bc84a181e7938614c8f"
                       "fd7b46a0f2835994182a755c11cdb5c3882c3afed3565af6df504f5019d7101640de65940e22ac1926008"
                       "543076938702827923025052a288be57b3d1d13fa0acc6a4529b9e1cebfc14c0e934521ac26e015a5bcba"
                       "dbe9745d19203782df4589eb890e61865440a09b81b0e61410c48e0eba367166b17d44666633a08153b6b"
                       "0d9ceb4dbc92c4b2d645613b3d3b4e1a6eee13c7e3008b383d8c7598dfd97deb418d668730453731ebc3d"
                       "186a4149919150bf394213d3d0f654624654b88731f3e7a729166add47a90a5ea4e2ee68e5241718ea769"
                       "171badff21106887577dbdd2554dd11b2fdb8ef0a4ab9c0bfe79dea6882df6f0dc8d0203010001"));
}

QString Settings::caFile()
{
    // With an empty fallback the result stays empty until the variable is set, and
    // TrustStore::current() then loads no extra file.
    return value("QUORVEL_CA_FILE", QString());
}
