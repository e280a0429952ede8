/*
 * Times a local SQLite database reached through ConnectorAPI and DataApi, in two benchmarks that
 * differ in what stays outside the timed loop. One prepares a table with a single row, then opens
 * a new connector and reads that row back on each pass. The other opens one connector beforehand
 * and times only an insert followed by a delete. Both point XDG_DATA_HOME at a temporary folder
 * before they create a connector.
 */
#include "connectorapi.h"
#include "dataapi.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::shared_ptr<ConnectorAPI> openLocalDatabase()
{
    return std::make_shared<ConnectorAPI>(
        ConnectorAPI::ModeSQL::SQLite, "Quorvel", 0, "marlox_quorvel", QString(), "qv-local1");
}

void createClientTable(const std::shared_ptr<ConnectorAPI>& connector)
{
    DataApi(connector).CreateAlter(
        "CREATE TABLE client (id INTEGER NOT NULL, nom VARCHAR(30), prenom VARCHAR(30), "
        "email VARCHAR(100), password IMAGE, PRIMARY KEY(id));");
}

// What every start pays for the local database: opening the encrypted file (the key derivation
// dominates) and reading the remembered user.
void OpenLocalDatabaseAndReadTheRememberedUser(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    {
        // This block drops its references to the setup connector before timing starts, so the loop
        // does not reuse that object.
        auto first = std::make_shared<ConnectorAPI>(
            ConnectorAPI::ModeSQL::SQLite, "Quorvel", 0, "marlox_quorvel", QString(), "qv-local1");
        DataApi data(first);
        data.CreateAlter(
            "CREATE TABLE client (id INTEGER NOT NULL, nom VARCHAR(30), prenom VARCHAR(30), email "
            "VARCHAR(100), password IMAGE, PRIMARY KEY(id));");
        data.CreateAlter("INSERT INTO client (id) VALUES (42);");
    }
    for (auto _ : state) {
        auto connector = std::make_shared<ConnectorAPI>(
            ConnectorAPI::ModeSQL::SQLite, "Quorvel", 0, "marlox_quorvel", QString(), "qv-local1");
        DataApi reader(connector);
        reader.InitSelect("client");
        reader.ExecuteSelect();
        // Comparing with the 42 inserted above makes an empty or wrong read end the run instead of
        // being timed as a success.
        if (!reader.NoError || reader.ValInt("id") != 42) {
            state.SkipWithError("the remembered user was not read");
            break;
        }
    }
}
BENCHMARK(OpenLocalDatabaseAndReadTheRememberedUser)->Unit(benchmark::kMillisecond);

// Composing and running one statement with bound values on an open file.
void InsertAndDeleteOneRow(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const auto connector = openLocalDatabase();
    createClientTable(connector);
    DataApi data(connector);
    for (auto _ : state) {
        data.InitAction("client");
        data.AddValue("id", qint64(7));
        data.AddValue("nom", QStringLiteral("O'Brien"));
        data.AddValue("email", QStringLiteral("o.brien@example.com"));
        data.ExecuteInsert();
        // The row has to go before the next pass, because id is the primary key and 7 is inserted
        // each time.
        data.InitAction("client");
        data.ExecuteDelete();
        if (!data.NoError) {
            state.SkipWithError(data.ErrorMessage.toStdString().c_str());
            break;
        }
    }
}
BENCHMARK(InsertAndDeleteOneRow)->Unit(benchmark::kMicrosecond);

} // namespace
