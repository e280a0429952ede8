#pragma once

#include <QString>

namespace standin {

class StandinStore;
struct StandinServerOptions;

// The demo account of local trials and what it finds when it signs in: one project, "Welcome
// screen", whose controls show the control kinds off, attached to one display screen, plus the
// documents under /files/demo/ that its JSON value and picture-URL controls fetch.
class DemoData {
public:
    // The account a local trial signs in with; its password is no secret.
    static constexpr const char* kEmail = "demo@quorvel.example";
    static constexpr const char* kPassword = "quorvel-demo";

    static constexpr const char* kProjectName = "Welcome screen";
    static constexpr int kProjectWidth = 1280;
    static constexpr int kProjectHeight = 720;
    static constexpr const char* kBackcolor = "&h00203040";

    static constexpr const char* kScreenKey = "DEMO-SCREEN-1";
    static constexpr const char* kScreenName = "Hall";
    static constexpr int kScreenWidth = 1920;
    static constexpr int kScreenHeight = 1080;

    // The published documents, and the key path of the JSON value control.
    static constexpr const char* kStatusPath = "/files/demo/status.json";
    static constexpr const char* kStatusKeyPath = "office->visitors";
    static constexpr const char* kLogoPath = "/files/demo/logo.png";

    // Adds the demo account with its project, controls, screen and documents, all or nothing,
    // unless the store already has an account for kEmail. `baseUrl` ("https://127.0.0.1:8080",
    // a trailing "/" is dropped) is where the server will be reached: the JSON value and
    // picture-URL controls point below it. Empty leaves those two controls out (the documents are
    // published all the same).
    //
    // Gives the new account's id. 0 when the store already had the account (then *error is
    // emptied and nothing changes) or when seeding fails (then *error says why, and nothing of it
    // is kept): a non-empty base URL that is not an http or https address with a host, a store
    // that is not open or cannot be written, or a screen that already has kScreenKey.
    static qint64 seed(StandinStore& store, const QString& baseUrl, QString* error = nullptr);

    // Points the demo account's JSON value and picture-URL controls that still name one of the
    // demo documents on the host of `baseUrl` but at another port or scheme (a data folder made
    // by a server that listened elsewhere) at `baseUrl`, as seed() would have made them. Controls that name
    // anything else, and other accounts' controls, are left as they are; an empty or unusable base URL
    // changes nothing. Gives the number of controls changed, or -1 when the store could not be read or
    // written (then *error says why).
    static int followAddress(StandinStore& store, const QString& baseUrl, QString* error = nullptr);

    // The base URL under which a server started with `options` is reached, e.g.
    // "https://127.0.0.1:8080" or "http://[::1]:8080"; empty when the port is 0 (not known before
    // the server binds). A wildcard host ("0.0.0.0", "::" or empty) is reached on loopback.
    static QString baseUrlFor(const StandinServerOptions& options);
};

} // namespace standin
