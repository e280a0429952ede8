/*
 * Checks the built-in settings, the environment variables that replace them, and the folder for
 * the program's data. The variables belong to the whole process, so each test removes those it
 * sets and does not rely on what the environment held before.
 */
#include "apppaths.h"
#include "settings.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct SettingCase {
    const char* variable;
    // A function rather than a value, so that the setting is read anew after each change of its
    // variable.
    std::function<QString()> read;
    QString builtIn;
};

TEST(Settings, BuiltInValuesGiveWayToNonEmptyEnvironmentValues)
{
    const SettingCase cases[] = {
        { "QUORVEL_SERVER", Settings::serverUrl, "https://api.quorvel.example:8080/" },
        { "QUORVEL_CLIENT_TOKEN", Settings::clientToken, "3b7d0c52-e84a-4f19-a6c0-58e1f7b2d940" },
        { "QUORVEL_DB_KEY", Settings::databaseKey, "qv-local1" },
        { "QUORVEL_WEATHER_URL", Settings::weatherUrl, "https://weather.quorvel.example" },
        { "QUORVEL_UPDATE_URL", Settings::updateUrl,
            "https://update.quorvel.example/update/desktop/UpdateInformation.json" },
        { "QUORVEL_CA_FILE", Settings::caFile, "" },
    };
    for (const SettingCase& c : cases) {
        qunsetenv(c.variable);
        EXPECT_EQ(c.read(), c.builtIn) << c.variable;
        // Set but empty must count as unset, which is a different state from the removed variable
        // above.
        qputenv(c.variable, "");
        EXPECT_EQ(c.read(), c.builtIn) << c.variable << " set but empty";
        qputenv(c.variable, "override value");
        EXPECT_EQ(c.read(), QStringLiteral("override value")) << c.variable;
        qunsetenv(c.variable);
    }
}

TEST(Settings, TheBuiltInUpdateKeyIsA2048BitPublicKeyInHexDer)
{
    qunsetenv("QUORVEL_UPDATE_KEY");
    const QString key = Settings::updateKey();
    // The header 30820122 announces 0x122 = 290 bytes after its own 4, so 294 bytes or 588 hex
    // digits.
    EXPECT_EQ(key.size(), 588);
    EXPECT_TRUE(
        key.startsWith("30820122300d06092a864886f70d0101010500")); // SubjectPublicKeyInfo, rsaEncryption
    // fromHex() skips characters that aren't hex and toHex() writes lower case, so only clean
    // lower-case hex survives the round trip unchanged.
    EXPECT_EQ(QByteArray::fromHex(key.toLatin1()).toHex(), key.toLatin1());
}

TEST(AppPaths, TheDataFolderFollowsXdgDataHomeAndIsPrivate)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const QString folder = AppPaths::appDataFolder();
    EXPECT_EQ(folder, home.path() + "/Quorvel");
    ASSERT_TRUE(AppPaths::ensurePrivateFolder(folder));
    ASSERT_TRUE(AppPaths::ensurePrivateFolder(folder)) << "an existing folder is fine";
    const QFileInfo info(folder);
    EXPECT_TRUE(info.isDir());
    // Masks out the owner's bits: only group and others must have no access.
    EXPECT_EQ(info.permissions()
            & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther),
        QFile::Permissions());
    EXPECT_FALSE(AppPaths::ensurePrivateFolder(QString()));
    qunsetenv("XDG_DATA_HOME");
}

} // namespace
