/*
 * Drives RemoteApi against local HTTP servers and checks both what it sends and how it reports
 * what comes back. A call writes the action and the client token into the parameters, posts them
 * as one JSON object and turns each outcome, failures included, into an answer with an "error"
 * member to inspect. Get hands back that answer alone, while Call pairs it with a typed failure.
 * The tests steer the client through environment variables, which are set before the client is
 * made. Tests on the fixture share its server and its log of requests; the others start their own
 * server or none, and clear the variables they set.
 */
#include "remoteapi.h"
#include "settings.h"
#include "standinfixture.h"
#include "testhttpserver.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

using RemoteApiTest = StandinFixture;

// The "guid" expected in requests made under the fixture; the first two tests compare it with what
// was sent.
const QString token = QStringLiteral("3b7d0c52-e84a-4f19-a6c0-58e1f7b2d940");

TEST_F(RemoteApiTest, WithoutParametersTheBodyHoldsOnlyGuidAndAction)
{
    RemoteApi api;
    EXPECT_TRUE(api.Get("GetPing").Success());

    const auto logged = requestsFor("GetPing");
    ASSERT_EQ(logged.size(), 1);
    const standin::LoggedRequest& request = logged.first();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/"));
    // The whole map is compared, so an extra member in the body would fail here as well as a
    // missing one.
    EXPECT_EQ(request.memberKinds, (QMap<QString, QString> { { "guid", "string" }, { "action", "string" } }));
    EXPECT_EQ(request.body.value("guid").toString(), token);
    // The header names a form although the body is a JSON object; this pairing is part of what is
    // sent and is held fixed here.
    EXPECT_EQ(request.headers.value("content-type"), QStringLiteral("application/x-www-form-urlencoded"));
}

TEST_F(RemoteApiTest, ParametersTravelAsTheirJsonKindsAndTheCallersDictionaryKeepsGuidAndAction)
{
    server().registerAction("Probe", [](const QJsonObject&) { return QJsonObject { { "error", 0 } }; });
    // Each entry tests one way a value could change on its journey: "0042" would lose its zeros as
    // a number, the name needs UTF-8 and JSON escapes, and "action" holds an old value that the
    // call has to replace.
    Dictionary params {
        { "id", qint64(12) },
        { "digits", QStringLiteral("0042") },
        { "name", QString::fromUtf8("Caf\xC3\xA9 \"quoted\"\n") },
        { "visible", true },
        { "hidden", false },
        { "big", qint64(9007199254740993LL) },
        { "action", QStringLiteral("Stale") },
    };
    RemoteApi api;
    EXPECT_TRUE(api.Get("Probe", params).Success());

    // The dictionary is passed by reference, so the caller sees the action and token written by
    // the call, while its other entries stay as they were.
    EXPECT_EQ(params.value("action").toString(), QStringLiteral("Probe"));
    EXPECT_EQ(params.value("guid").toString(), token);
    EXPECT_EQ(params.value("id").toInteger(), 12);

    const auto logged = requestsFor("Probe");
    ASSERT_EQ(logged.size(), 1);
    // Seven members come from the dictionary and "guid" is added by the call, which makes eight.
    const QMap<QString, QString> kinds { { "id", "number" }, { "digits", "string" }, { "name", "string" },
        { "visible", "bool" }, { "hidden", "bool" }, { "big", "number" }, { "action", "string" },
        { "guid", "string" } };
    EXPECT_EQ(logged.first().memberKinds, kinds);
    const QJsonObject& body = logged.first().body;
    EXPECT_EQ(body.value("digits").toString(), QStringLiteral("0042"));
    EXPECT_EQ(body.value("name").toString(), QString::fromUtf8("Caf\xC3\xA9 \"quoted\"\n"));
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Sent by way of a
    // double it would arrive as 9007199254740992.
    EXPECT_EQ(body.value("big").toInteger(), 9007199254740993LL);
    EXPECT_EQ(body.value("visible").toBool(), true);
}

TEST_F(RemoteApiTest, AnAnswerIsReadWithTheTypedGetters)
{
    server().registerAction("GetThing", [](const QJsonObject&) {
        return QJsonObject { { "error", 0 }, { "id", 12 } };
    });
    RemoteApi api;
    const JSONApi answer = api.Get("GetThing");
    EXPECT_TRUE(answer.Success());
    EXPECT_EQ(answer.ValInt("error"), 0);
    EXPECT_EQ(answer.ValInt("id"), 12);
    // The same member can be read as text: the number 12 becomes "12".
    EXPECT_EQ(answer.ValString("id"), QStringLiteral("12"));
}

TEST_F(RemoteApiTest, FailuresArriveAsAnswersWhoseErrorSaysWhy)
{
    struct Case {
        const char* label;
        standin::Failure failure;
        QJsonValue error; // undefined: only the kind is checked
        qint64 errorNumber;
    };
    // An HTTP status arrives as text and a server's own number as a number, yet ValInt reads both.
    // For a dropped connection the error is in words, which ValInt reads as 0, so a 0 from ValInt
    // does not prove success.
    const Case cases[] = {
        { "status 404", { .httpStatus = 404 }, QStringLiteral("404"), 404 },
        { "status 500", { .httpStatus = 500 }, QStringLiteral("500"), 500 },
        { "server error number", { .errorNumber = 7 }, 7, 7 },
        { "dropped connection", { .drop = true }, QJsonValue::Undefined, 0 },
    };
    for (const Case& c : cases) {
        server().setFailure("GetPing", c.failure);
        RemoteApi api;
        const JSONApi answer = api.Get("GetPing");
        EXPECT_FALSE(answer.Success()) << c.label;
        EXPECT_EQ(answer.ValInt("error"), c.errorNumber) << c.label;
        if (!c.error.isUndefined()) {
            EXPECT_EQ(answer.Lookup("error", {}), c.error) << c.label;
        } else {
            EXPECT_TRUE(answer.Lookup("error", {}).isString()) << c.label;
            EXPECT_FALSE(answer.ValString("error").isEmpty()) << c.label;
        }
        // With an HTTP status or a dropped connection the client builds the answer itself, with
        // "error" as its only member. The server's own error number comes in a reply that may hold
        // more, so that row is left out.
        if (c.failure.httpStatus != 0 || c.failure.drop) {
            EXPECT_EQ(answer.object().keys(), QStringList { "error" }) << c.label;
        }
        // The failure set above is still in force, so this second request on the same client fails
        // too.
        EXPECT_FALSE(api.GetPIng()) << c.label;
    }
}

TEST_F(RemoteApiTest, EachFailureIsTypedWhereItHappensBesideTheSameErrorText)
{
    // A plain server whose answer each case sets: a body with status 200, or a redirect.
    TestHttpServer plain;
    // The handler reads these two by reference. Each case that uses the plain server sets both, so
    // a redirect from one row cannot linger in the next.
    std::string body;
    int redirect = 0;
    plain.routes().Post("/", [&](const httplib::Request&, httplib::Response& response) {
        // The redirect row expects status 302 from this very response, so the client has to stop
        // here and not try the target.
        if (redirect != 0)
            response.set_redirect("http://127.0.0.1:1/", redirect);
        else
            response.set_content(body, "application/json");
    });
    plain.start();
    SilentListener silent;
    // Kept so that the loop can put them back after each row, since several rows change or remove
    // them.
    const QByteArray standinUrl = qgetenv("QUORVEL_SERVER");
    const QByteArray caFile = qgetenv("QUORVEL_CA_FILE");
    // These helpers return functions instead of acting at once, because the whole table is built
    // before the first row runs. The reply is captured by value, as the argument is gone by then.
    const auto answering = [this](QJsonObject reply) {
        return [this, reply] { server().registerAction("Probe", [reply](const QJsonObject&) { return reply; }); };
    };
    const auto failing = [this](standin::Failure failure) {
        return [this, failure] { server().setFailure("Probe", failure); };
    };
    const auto plainly = [&](const char* text, int status) {
        return [&plain, &body, &redirect, text, status] {
            body = text;
            redirect = status;
            qputenv("QUORVEL_SERVER", QByteArray::fromStdString(plain.url("/")));
        };
    };
    // The status is non-zero only for the Status kind. The error number is filled only for the
    // Server kind, and only when the error reads as a number: 7 and "12" fill it, while "busy" and
    // true leave it empty.
    struct Case {
        const char* label;
        std::function<void()> arrange;
        FailureKind kind;
        int status;
        const char* errorNumber;
        QJsonValue error; // the "error" member exactly; null: none; undefined: a text that is not empty
    };
    // A missing "error", the number 0 and the text "0" all count as success; any other value in
    // these replies is a failure of the Server kind. A status never fills the error number, even
    // though its text "404" could be read as one.
    const Case cases[] = {
        { "answered", answering({ { "error", 0 }, { "id", 3 } }), FailureKind::None, 0, "", 0 },
        { "answered, error text 0", answering({ { "error", "0" } }), FailureKind::None, 0, "", "0" },
        { "answered without error", plainly(R"({"id":3})", 0), FailureKind::None, 0, "", QJsonValue() },
        { "error number", failing({ .errorNumber = 7 }), FailureKind::Server, 0, "7", 7 },
        { "error number as text", answering({ { "error", "12" } }), FailureKind::Server, 0, "12", "12" },
        { "error in words", answering({ { "error", "busy" } }), FailureKind::Server, 0, "", "busy" },
        { "error true", answering({ { "error", true } }), FailureKind::Server, 0, "", true },
        { "status 404", failing({ .httpStatus = 404 }), FailureKind::Status, 404, "", "404" },
        { "status 503", failing({ .httpStatus = 503 }), FailureKind::Status, 503, "", "503" },
        { "redirect", plainly("", 302), FailureKind::Status, 302, "", "302" },
        { "not JSON", plainly("<html>busy</html>", 0), FailureKind::Unreadable, 0, "", QJsonValue::Undefined },
        { "not an object", plainly("[1,2]", 0), FailureKind::Unreadable, 0, "", QJsonValue::Undefined },
        { "dropped connection", failing({ .drop = true }), FailureKind::Transport, 0, "", QJsonValue::Undefined },
        { "nothing listening", [] { unplugServer(); }, FailureKind::Transport, 0, "", QJsonValue::Undefined },
        { "untrusted certificate", [] { qunsetenv("QUORVEL_CA_FILE"); }, FailureKind::Transport, 0, "",
            QJsonValue::Undefined },
        { "no answer in time",
            [&silent] {
                qputenv("QUORVEL_SERVER", QStringLiteral("http://127.0.0.1:%1/").arg(silent.port()).toUtf8());
            },
            FailureKind::TimedOut, 0, "", QJsonValue::Undefined },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.arrange();
        RemoteApi api;
        // Only the silent server is waited out; the others answer at once.
        if (c.kind == FailureKind::TimedOut)
            api.setTimeoutMs(300);
        const RemoteAnswer answer = api.Call("Probe");
        // Put back before the next row runs, because rows build on a working server. Without this,
        // the certificate row would still have the unplugged address of the row before it and
        // would fail for the wrong reason; likewise the failure with number 7 would hide the reply
        // holding "12".
        qputenv("QUORVEL_SERVER", standinUrl);
        qputenv("QUORVEL_CA_FILE", caFile);
        server().clearFailures();

        EXPECT_EQ(answer.failure.kind, c.kind);
        EXPECT_EQ(answer.failure.status, c.status);
        EXPECT_EQ(answer.failure.errorNumber, QString::fromLatin1(c.errorNumber));
        EXPECT_EQ(answer.Success(), c.kind == FailureKind::None);
        // The outcome is held twice, as a type and as the JSON answer, and callers may ask either
        // one.
        EXPECT_EQ(answer.answer.Success(), answer.Success()) << "the type and the text agree";
        // Undefined as the fallback tells a member that is absent from one that is present, which
        // the row without "error" relies on.
        const QJsonValue error = answer.answer.Lookup("error", QJsonValue::Undefined);
        if (c.error.isUndefined()) {
            EXPECT_TRUE(error.isString());
            EXPECT_FALSE(error.toString().isEmpty());
            // When no usable reply came, the client makes the answer itself and puts nothing but
            // the error text in it.
            EXPECT_EQ(answer.answer.object().keys(), QStringList { "error" });
        } else if (c.error.isNull()) {
            EXPECT_TRUE(error.isUndefined());
        } else {
            EXPECT_EQ(error, c.error);
        }
        if (c.kind == FailureKind::Unreadable) {
            EXPECT_TRUE(error.toString().startsWith(QLatin1String(JSONApi::kInvalidAnswer)));
        }
    }
}

TEST_F(RemoteApiTest, GetAndCallWriteIntoTheCallersDictionaryAndAnswerAsOneWithout)
{
    server().setFailure("Probe", { .httpStatus = 500 });
    Dictionary params { { "id", 4 } };
    const JSONApi answer = RemoteApi().Get("Probe", params);
    // The call without parameters must give the same answer, so the dictionary affects only what
    // is sent.
    EXPECT_EQ(answer.object(), RemoteApi().Get("Probe").object());
    EXPECT_EQ(answer.object(), RemoteApi().Call("Probe", params).answer.object());
    EXPECT_EQ(answer.object(), (QJsonObject { { "error", "500" } }));
    EXPECT_EQ(params.value("action").toString(), "Probe") << "the call writes into the caller's dictionary";
    server().setFailure("Probe", { .errorNumber = 9 });
    const RemoteAnswer refused = RemoteApi().Call("Probe", params);
    // Has to be read before the next call, which sends no "id" and would become the last request.
    // It also shows that "id" survived the earlier calls that wrote into the same dictionary.
    EXPECT_EQ(requestsFor("Probe").last().body.value("id").toInteger(), 4);
    EXPECT_EQ(refused.failure.kind, FailureKind::Server);
    EXPECT_EQ(refused.answer.object(), RemoteApi().Call("Probe").answer.object());
}

TEST_F(RemoteApiTest, AnUnknownActionFails)
{
    RemoteApi api;
    const JSONApi answer = api.Call("NoSuchOperation").answer;
    EXPECT_FALSE(answer.Success());
    // A non-zero number shows that the refusal came as a number, not as words, which ValInt would
    // read as 0.
    EXPECT_NE(answer.ValInt("error"), 0);
}

TEST_F(RemoteApiTest, GetPingAcceptsOkInAnyLetterCase)
{
    struct Case {
        QJsonObject answer;
        bool expected;
    };
    // Only the "GetPing" member decides, and its whole text must match: "OK " with a space at the
    // end is refused, and so is an answer without the member, even with error 0.
    const Case cases[] = {
        { { { "GetPing", "OK" } }, true },
        { { { "GetPing", "ok" } }, true },
        { { { "GetPing", "Ok" }, { "error", 3 } }, true }, // "error" is not looked at
        { { { "GetPing", "KO" } }, false },
        { { { "GetPing", "OK " } }, false },
        { { { "GetPing", "" } }, false },
        { { { "error", 0 } }, false },
    };
    for (const Case& c : cases) {
        const QJsonObject reply = c.answer;
        server().registerAction("GetPing", [reply](const QJsonObject&) { return reply; });
        EXPECT_EQ(RemoteApi().GetPIng(), c.expected) << QJsonDocument(c.answer).toJson().toStdString();
    }
}

TEST_F(RemoteApiTest, TheServerIsRefusedWhenItsCertificateIsNotTrusted)
{
    // Without this variable the client has no reason to accept the server's certificate, so the
    // connection ends while it is being set up.
    qunsetenv("QUORVEL_CA_FILE");
    RemoteApi api;
    const JSONApi answer = api.Call("GetPing").answer;
    EXPECT_FALSE(answer.Success());
    // The error is in words here, so the number is 0 although the call failed.
    EXPECT_EQ(answer.ValInt("error"), 0);
    EXPECT_FALSE(answer.ValString("error").isEmpty());
    EXPECT_FALSE(api.GetPIng());
    EXPECT_TRUE(requestsFor("GetPing").isEmpty()) << "no request may reach an untrusted server";
}

TEST_F(RemoteApiTest, TheRequestTimeOutEndsASlowAnswer)
{
    RemoteApi api;
    EXPECT_EQ(api.timeoutMs(), 15000);
    api.setTimeoutMs(500);
    // The delay is longer than the default time-out of 15 s as well as the 500 ms set above, so
    // the call can end only by a time-out.
    server().setFailure("GetPing", { .delayMs = 30000 });
    QElapsedTimer clock;
    clock.start();
    const JSONApi answer = api.Call("GetPing").answer;
    // Five seconds leave ample room for a slow machine, yet stay below the default 15 s, so a
    // client that ignored setTimeoutMs would fail here.
    EXPECT_LT(clock.elapsed(), 5000) << "ended by the 500 ms time-out, not by the 30 s answer";
    EXPECT_FALSE(answer.Success());
    EXPECT_EQ(answer.ValInt("error"), 0);
    EXPECT_FALSE(answer.ValString("error").isEmpty());
}

TEST_F(RemoteApiTest, AShortenedTimeOutHoldsForTheClientsMadeWithinItsScope)
{
    EXPECT_EQ(RemoteApi::startingTimeoutMs.get(), 15000);
    // Made before the override on purpose: a client takes its time-out when it is constructed and
    // does not look at the shared value again.
    RemoteApi before;
    server().setFailure("GetPing", { .delayMs = 10000 });
    {
        // The override lasts until the end of this block, and the one nested inside it puts back
        // 400, not 15000. The last two checks of the test rely on this.
        const ScopedOverride shortened(RemoteApi::startingTimeoutMs, 400);
        RemoteApi within;
        EXPECT_EQ(within.timeoutMs(), 400);
        EXPECT_EQ(before.timeoutMs(), 15000) << "a client made before keeps its time-out";
        {
            const ScopedOverride inner(RemoteApi::startingTimeoutMs, 100);
            EXPECT_EQ(RemoteApi().timeoutMs(), 100);
        }
        EXPECT_EQ(RemoteApi::startingTimeoutMs.get(), 400);
        // A client's own time-out still wins.
        RemoteApi own;
        own.setTimeoutMs(700);
        EXPECT_EQ(own.timeoutMs(), 700);

        // The silent server ends in the time-out, within the shortened bound.
        QElapsedTimer clock;
        clock.start();
        const JSONApi answer = within.Call("GetPing").answer;
        // The lower bound shows that the call really waited and did not fail at once; 350 instead
        // of 400 allows for timer tolerance.
        EXPECT_GE(clock.elapsed(), 350);
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(answer.Success());
        EXPECT_TRUE(answer.ValString("error").contains("timed out", Qt::CaseInsensitive))
            << answer.ValString("error").toStdString();
    }
    EXPECT_EQ(RemoteApi::startingTimeoutMs.get(), 15000);
    EXPECT_EQ(RemoteApi().timeoutMs(), 15000);
}

TEST(RemoteApiNoServer, NothingListeningGivesATransportMessage)
{
    // This test has no fixture, so it sets the address itself and removes it at the end, lest
    // later tests inherit it.
    qputenv("QUORVEL_SERVER", QStringLiteral("https://127.0.0.1:%1/").arg(closedPort()).toUtf8());
    RemoteApi api;
    const JSONApi answer = api.Get("GetPing");
    EXPECT_EQ(answer.object().keys(), QStringList { "error" });
    EXPECT_TRUE(answer.Lookup("error", {}).isString());
    EXPECT_FALSE(answer.ValString("error").isEmpty());
    EXPECT_EQ(answer.ValInt("error"), 0);
    EXPECT_FALSE(answer.Success());
    EXPECT_FALSE(api.GetPIng());
    qunsetenv("QUORVEL_SERVER");
}

TEST(RemoteApiBadAnswers, A200AnswerThatIsNotAJsonObjectFails)
{
    TestHttpServer http;
    std::string body;
    http.routes().Post("/", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/json");
    });
    http.start();
    qputenv("QUORVEL_SERVER", QByteArray::fromStdString(http.url("/")));
    // The texts fail in different ways: some are not JSON at all, "[1,2]" and "\"OK\"" are valid
    // JSON but not objects, and one object lacks its closing brace. That last one must not count
    // as a ping although it contains the right words.
    for (const char* text : { "", "not json", "[1,2]", "\"OK\"", "{\"GetPing\":\"OK\"", "<html></html>" }) {
        body = text;
        RemoteApi api;
        const JSONApi answer = api.Call("GetPing").answer;
        EXPECT_FALSE(answer.Success()) << text;
        EXPECT_EQ(answer.ValInt("error"), 0) << text;
        EXPECT_FALSE(answer.ValString("error").isEmpty()) << text;
        EXPECT_FALSE(api.GetPIng()) << text;
    }
    body = R"({"GetPing":"OK"})";
    // Shows that the failures above came from the bodies and not from the address or the plain
    // connection.
    EXPECT_TRUE(RemoteApi().GetPIng()) << "the same server over plain HTTP works once it answers JSON";
    qunsetenv("QUORVEL_SERVER");
}

TEST(RemoteApiRedirects, ARedirectIsAnAnswerWhoseErrorIsItsStatusAndNothingGoesToItsTarget)
{
    // The host a redirect names would receive the operation's members, a sign-in's password
    // included, and its answer would count as the server's.
    TestHttpServer elsewhere;
    // Atomic, because the handlers run on the servers' threads while the test reads and writes
    // these values on its own.
    std::atomic<int> reached { 0 };
    const auto signedIn = [&reached](const httplib::Request&, httplib::Response& response) {
        ++reached;
        // This reply would satisfy both Success and GetPIng, so a client that followed the
        // redirect would be noticed by its answer as well as by the count.
        response.set_content(R"({"error":0,"id":12,"GetPing":"OK"})", "application/json");
    };
    elsewhere.routes().Post(".*", signedIn);
    // Clients commonly turn a POST into a GET when they follow 301, 302 or 303, while 307 and 308
    // keep the method, so both have to be counted.
    elsewhere.routes().Get(".*", signedIn);
    elsewhere.start();

    TestHttpServer server;
    std::atomic<int> status { 0 };
    server.routes().Post("/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(elsewhere.url("/"), status.load());
    });
    server.start();
    qputenv("QUORVEL_SERVER", QByteArray::fromStdString(server.url("/")));

    for (const int code : { 307, 308, 301, 302, 303 }) {
        SCOPED_TRACE(code);
        status = code;
        Dictionary params { { "email", "lea@example.com" }, { "password", "s3cret" } };
        RemoteApi api;
        const JSONApi answer = api.Call("GetProfil", params).answer;
        // The whole answer is compared, for 307 the text {"error":"307"}, so nothing from the
        // target can have slipped in.
        EXPECT_EQ(QJsonDocument(answer.object()).toJson(QJsonDocument::Compact).toStdString(),
            "{\"error\":\"" + std::to_string(code) + "\"}");
        EXPECT_FALSE(answer.Success());
        EXPECT_EQ(answer.ValInt("error"), code);
        EXPECT_FALSE(api.GetPIng());
    }
    // Five codes with two calls each make ten redirected requests, and none of them may reach the
    // other server.
    EXPECT_EQ(reached.load(), 0);
    qunsetenv("QUORVEL_SERVER");
}

TEST(RemoteApiAuthentication, SetAuthentificationWritesTheClientToken)
{
    qputenv("QUORVEL_CLIENT_TOKEN", "00000000-1111-2222-3333-444444444444");
    // The old "guid" has to be replaced and the unrelated "x" left alone; no request is sent for
    // this.
    Dictionary params { { "guid", "old" }, { "x", 1 } };
    RemoteApi::SetAuthentification(params);
    EXPECT_EQ(params.value("guid").toString(), QStringLiteral("00000000-1111-2222-3333-444444444444"));
    EXPECT_EQ(params.value("x").toInt(), 1);
    qunsetenv("QUORVEL_CLIENT_TOKEN");
}

} // namespace
