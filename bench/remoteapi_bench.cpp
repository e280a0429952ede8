#include "installedtrust.h"
#include "jsonapi.h"
#include "remoteapi.h"
#include "standinserver.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <thread>

namespace {

// One server operation end to end from the UI thread: body, answer parsing and the transport
// the program uses for consecutive requests to one server (with kept connections, the
// connection of the request before).
void RemoteApiRoundTrip(benchmark::State& state)
{
    InstalledTrust trust;
    standin::StandinServer::Options options;
    options.tls = state.range(0) != 0;
    standin::StandinServer server(options);
    if (!startTrusted(state, server, trust))
        return;
    qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
    RemoteApi api;
    for (auto _ : state) {
        if (!api.GetPIng()) {
            state.SkipWithError("GetPing failed");
            break;
        }
    }
    state.SetLabel(options.tls ? "https" : "http");
}
BENCHMARK(RemoteApiRoundTrip)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same operation from a thread that has not spoken to the server yet, as a download or an
// update check starts on a worker thread: a new connection and a full TLS handshake each time.
void RemoteApiRoundTripOnANewThread(benchmark::State& state)
{
    InstalledTrust trust;
    standin::StandinServer server;
    if (!startTrusted(state, server, trust))
        return;
    qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
    for (auto _ : state) {
        bool pinged = false;
        std::thread worker([&pinged] { pinged = RemoteApi().GetPIng(); });
        worker.join();
        if (!pinged) {
            state.SkipWithError("GetPing failed");
            break;
        }
    }
}
BENCHMARK(RemoteApiRoundTripOnANewThread)->Unit(benchmark::kMillisecond);

// Reading a numbered list answer of a hundred rows.
void ListAnswerRows(benchmark::State& state)
{
    QJsonObject list { { "error", 0 }, { "count", 100 } };
    for (int i = 0; i < 100; ++i)
        list.insert(QString::number(i),
            QJsonObject { { "id", i }, { "name", QStringLiteral("Control %1").arg(i) }, { "left", 10 * i } });
    const JSONApi answer(list);
    for (auto _ : state) {
        qint64 sum = 0;
        for (const JSONApi& row : answer.Rows())
            sum += row.ValInt("left") + row.ValString("name").size();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(ListAnswerRows)->Unit(benchmark::kMicrosecond);

} // namespace
