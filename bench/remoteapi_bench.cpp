#include "jsonapi.h"
#include "remoteapi.h"
#include "standinserver.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

// One server operation end to end: body, TLS connection, answer parsing. Each call opens its own
// connection, as the program does.
void RemoteApiRoundTrip(benchmark::State& state)
{
    standin::StandinServer::Options options;
    options.tls = state.range(0) != 0;
    standin::StandinServer server(options);
    if (!server.start()) {
        state.SkipWithError("the stand-in server did not start");
        return;
    }
    qputenv("QUORVEL_SERVER", server.baseUrl().toUtf8());
    qputenv("QUORVEL_CA_FILE", QUORVEL_FIXTURES_DIR "/test-ca.pem");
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
