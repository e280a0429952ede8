// The account operations: ExistProfil, GetProfil and SetProfil, and the mails they would send.

#include "accounts.h"
#include "childprocess.h"
#include "standinserver.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

using standin::AccountError;
using standin::Accounts;
using standin::Mail;
using standin::StandinServer;
using standin::StoreResult;

namespace {

// Mixed case on purpose: the tests look it up in other letter cases and then check that the stored
// spelling comes back.
const QString kEmail = QStringLiteral("Elodie.Martin@Example.com");
// Holds letters outside ASCII, a blank and a last character that takes two UTF-16 units, so
// chopped(2) takes away exactly that character and no half of it.
const QString kPassword = QStringLiteral("Grüße-42 🔑");

QJsonObject profile(const QString& email, const QString& password)
{
    return { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } };
}

QJsonObject setProfil(const QString& email, const QString& mode)
{
    return { { QStringLiteral("email"), email }, { QStringLiteral("mode"), mode } };
}

// Gives -1 when "error" is missing or not a number. Success is 0, so an answer without the member
// can't pass for one.
int errorOf(const QJsonObject& answer)
{
    return answer.value(QLatin1String("error")).toInt(-1);
}

// Checks the form of a password, not its value: the length and alphabet that Accounts declares.
// The alphabet goes into the character class unescaped, so adding a character with a meaning
// there, such as ] or ^, would change what the pattern accepts.
bool isGeneratedPassword(const QString& password)
{
    static const QRegularExpression pattern(QStringLiteral("^[%1]{%2}$")
                                                .arg(QString::fromLatin1(Accounts::kPasswordAlphabet))
                                                .arg(Accounts::kPasswordLength));
    return pattern.match(password).hasMatch();
}

// Gives each test its own server, client and mail list, so accounts and mails of one test don't
// show in another. Requests go through call(); the callback given to registerOn collects what
// would be mailed, and sentMails() hands it out. Tests can also reach the store directly, beside
// the requests.
class AccountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered before the server starts, so the account actions are there for the first
        // request. The callback takes the lock because it may run on a thread other than the
        // test's, as when ConcurrentCreatesOpenOneAccount sends several requests at once.
        Accounts::registerOn(server, [this](const Mail& mail) {
            std::lock_guard guard(mailMutex);
            mails.append(mail);
        });
        // A fatal failure here keeps the test body from running, so no test uses the client while
        // it is still null.
        ASSERT_TRUE(server.start());
        client = std::make_unique<TestClient>(server);
    }

    QJsonObject call(const QString& action, const QJsonObject& params)
    {
        return client->answer(action, params);
    }

    // Gives a copy made under the lock. A test can keep it as a snapshot: mails that arrive later
    // don't change it, and a fresh call is needed to see them.
    QList<Mail> sentMails()
    {
        std::lock_guard guard(mailMutex);
        return mails;
    }

    // Writes to the store without a request, so it sends no mail and the test knows the password
    // beforehand. A refusal shows as id 0; it is an EXPECT because an ASSERT can't be used in a
    // function that returns a value.
    qint64 addKnownAccount()
    {
        QString error;
        const qint64 id = Accounts::addAccount(server.store(), kEmail, kPassword, QStringLiteral("Martin"),
            QStringLiteral("Élodie"), QStringLiteral("weather-key-1"), &error);
        EXPECT_NE(id, 0) << error.toStdString();
        return id;
    }

    // Counts in the store itself, so it also sees accounts that no answer mentions. If the query
    // gives no row, value(0) yields an empty map and the result is 0 instead of an access out of
    // range.
    qint64 accountCount()
    {
        const StoreResult count = server.store().run(QStringLiteral("SELECT COUNT(*) AS n FROM accounts"));
        EXPECT_TRUE(count.ok) << count.error.toStdString();
        return count.rows.value(0).value(QStringLiteral("n")).toLongLong();
    }

    // The hashes of the accounts made here are checked for what they accept, not for their cost.
    const ScopedOverride<int> hashCost { standin::Accounts::iterations, 1000 };
    // Declared after hashCost, so it is destroyed before it: the lower iteration count stays in
    // force for as long as the server lives.
    StandinServer server;
    std::unique_ptr<TestClient> client;
    // Guards mails, which the mail callback fills and sentMails() copies.
    std::mutex mailMutex;
    QList<Mail> mails;
};

struct LookupCase {
    const char* name;
    QString email;
    bool found;
};

// An unknown address is no error for ExistProfil: it answers error 0 with id 0, and only the id
// tells whether there is an account. Letter case doesn't matter, but a trailing blank does, since
// it isn't trimmed.
TEST_F(AccountsTest, ExistProfilGivesTheIdWhateverTheLetterCase)
{
    EXPECT_EQ(call(QStringLiteral("ExistProfil"), { { QStringLiteral("email"), kEmail } }),
        (QJsonObject { { QStringLiteral("error"), 0 }, { QStringLiteral("id"), 0 } }))
        << "no account yet";

    const qint64 id = addKnownAccount();
    const LookupCase cases[] = {
        { "as stored", kEmail, true },
        { "lower case", kEmail.toLower(), true },
        { "upper case", kEmail.toUpper(), true },
        { "with a blank", kEmail + QLatin1Char(' '), false },
        { "another address", QStringLiteral("someone@example.com"), false },
        { "empty", QString(QLatin1String("")), false },
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject answer
            = call(QStringLiteral("ExistProfil"), { { QStringLiteral("email"), c.email } });
        EXPECT_EQ(errorOf(answer), AccountError::None);
        // The default of -1 equals neither 0 nor a real id, so an answer without an id fails in
        // the found and the not-found cases alike.
        EXPECT_EQ(answer.value(QLatin1String("id")).toInteger(-1), c.found ? id : 0);
    }
}

// Compares whole objects, so a member added to or dropped from the answer fails the test as well
// as a wrong value.
TEST_F(AccountsTest, GetProfilAnswersTheProfileWithAnEmptyPassword)
{
    const qint64 id = addKnownAccount();
    const QJsonObject expected {
        { QStringLiteral("error"), 0 },
        { QStringLiteral("id"), id },
        { QStringLiteral("weatherapi"), QStringLiteral("weather-key-1") },
        { QStringLiteral("nom"), QStringLiteral("Martin") },
        { QStringLiteral("prenom"), QStringLiteral("Élodie") },
        { QStringLiteral("email"), kEmail },
        { QStringLiteral("password"), QString(QLatin1String("")) },
    };
    // Whatever case the request uses, the expected "email" is kEmail as it was added, so the
    // answer must be built from the row and not from the request.
    for (const QString& email : { kEmail, kEmail.toUpper(), kEmail.toLower() }) {
        SCOPED_TRACE(email.toStdString());
        EXPECT_EQ(call(QStringLiteral("GetProfil"), profile(email, kPassword)), expected)
            << "the address as the account has it, and never the password";
    }
}

TEST_F(AccountsTest, GetProfilRefusesWrongPasswordsAndUnknownAddresses)
{
    addKnownAccount();
    // Shows first that the pair signs in. Each refusal below then comes from the one part its case
    // changes, not from an account that never worked.
    ASSERT_EQ(errorOf(call(QStringLiteral("GetProfil"), profile(kEmail, kPassword))), AccountError::None);

    // Each case spoils either the address or the password. "Cut short" drops the final two-unit
    // character and leaves everything before it, so a comparison that stopped early at the end of
    // the given text would be caught.
    const struct {
        const char* name;
        QString email;
        QString password;
    } cases[] = {
        { "wrong password", kEmail, QStringLiteral("hunter2") },
        { "password in another letter case", kEmail, kPassword.toLower() },
        { "password with a trailing blank", kEmail, kPassword + QLatin1Char(' ') },
        { "password cut short", kEmail, kPassword.chopped(2) },
        { "empty password", kEmail, QString(QLatin1String("")) },
        { "unknown address", QStringLiteral("nobody@example.com"), kPassword },
        { "empty address", QString(QLatin1String("")), kPassword },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An unknown address gets the very same object as a wrong password, with no further member
        // that would tell the two apart.
        EXPECT_EQ(call(QStringLiteral("GetProfil"), profile(c.email, c.password)),
            (QJsonObject { { QStringLiteral("error"), AccountError::BadCredentials } }));
    }
}

// Makes two accounts with the same known password through the store and a third with a generated
// one through SetProfil, then searches the rows for both passwords. This covers both ways an
// account comes to be.
TEST_F(AccountsTest, StoredRowsHoldOnlyASaltedHash)
{
    addKnownAccount();
    QString error;
    ASSERT_NE(Accounts::addAccount(
                  server.store(), QStringLiteral("second@example.com"), kPassword, {}, {}, {}, &error),
        0)
        << error.toStdString();
    ASSERT_EQ(errorOf(call(QStringLiteral("SetProfil"),
                  setProfil(QStringLiteral("third@example.com"), QStringLiteral("create")))),
        AccountError::None);
    // The two accounts added through the store mail nothing, so the only mail is the third
    // account's. The fatal check also protects first() below from an empty list.
    ASSERT_EQ(sentMails().size(), 1);
    const QString mailed = sentMails().first().password;

    // SELECT * brings every column, so one added to the table later is searched too without a
    // change here.
    const StoreResult rows = server.store().run(QStringLiteral("SELECT * FROM accounts ORDER BY id"));
    ASSERT_TRUE(rows.ok) << rows.error.toStdString();
    ASSERT_EQ(rows.rows.size(), 3);
    for (const QVariantMap& row : rows.rows) {
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            // A blob is searched byte for byte as stored; a value of another type is searched in
            // its text form as UTF-8.
            const QByteArray bytes = it.value().typeId() == QMetaType::QByteArray
                ? it.value().toByteArray()
                : it.value().toString().toUtf8();
            for (const QString& password : { kPassword, mailed }) {
                EXPECT_FALSE(bytes.contains(password.toUtf8()));
                // The second search looks for the password as UTF-16, the form QString holds in
                // memory. Each unit is two bytes, hence size() * 2: kPassword has 11 units and is
                // searched as 22 bytes.
                EXPECT_FALSE(bytes.contains(
                    QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)));
            }
        }
        EXPECT_EQ(row.value(QStringLiteral("salt")).toByteArray().size(), Accounts::kSaltBytes);
        EXPECT_EQ(row.value(QStringLiteral("hash")).toByteArray().size(), Accounts::kHashBytes);
    }
    // The same password under two salts gives two hashes.
    EXPECT_NE(rows.rows.at(0).value(QStringLiteral("salt")), rows.rows.at(1).value(QStringLiteral("salt")));
    EXPECT_NE(rows.rows.at(0).value(QStringLiteral("hash")), rows.rows.at(1).value(QStringLiteral("hash")));
}

// Follows a new account through its life: SetProfil creates it, the mail carries the password,
// ExistProfil finds the id and GetProfil signs in with what was mailed. Then it repeats the
// creation, which must change nothing.
TEST_F(AccountsTest, CreateOpensAnAccountAndMailsItsPassword)
{
    const QString email = QStringLiteral("New.User@Example.com");
    EXPECT_EQ(call(QStringLiteral("SetProfil"), setProfil(email, QStringLiteral("create"))),
        (QJsonObject { { QStringLiteral("error"), 0 } }));

    // This snapshot is used to the end of the test, so the password checked after the refused
    // requests is still the first one mailed.
    const QList<Mail> sent = sentMails();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().to, email);
    EXPECT_FALSE(sent.first().subject.isEmpty());
    EXPECT_TRUE(isGeneratedPassword(sent.first().password)) << sent.first().password.toStdString();

    // A missing id would give 0 here, which the check for a positive id then rejects.
    const qint64 id = call(QStringLiteral("ExistProfil"), { { QStringLiteral("email"), email } })
                          .value(QLatin1String("id"))
                          .toInteger();
    EXPECT_GT(id, 0);
    // Signs in with the lower-case address while the account was opened in mixed case. The email
    // in the answer must still be the mixed-case one.
    const QJsonObject signedIn
        = call(QStringLiteral("GetProfil"), profile(email.toLower(), sent.first().password));
    EXPECT_EQ(errorOf(signedIn), AccountError::None);
    EXPECT_EQ(signedIn.value(QLatin1String("id")).toInteger(), id);
    EXPECT_EQ(signedIn.value(QLatin1String("email")).toString(), email);
    EXPECT_EQ(
        signedIn.value(QLatin1String("weatherapi")).toString(), QString::fromLatin1(Accounts::kWeatherKey));

    // The second spelling differs only in letter case, so it must count as the same account and
    // not open another.
    for (const QString& again : { email, email.toUpper() }) {
        SCOPED_TRACE(again.toStdString());
        EXPECT_EQ(errorOf(call(QStringLiteral("SetProfil"), setProfil(again, QStringLiteral("create")))),
            AccountError::AccountExists);
    }
    EXPECT_EQ(sentMails().size(), 1) << "a refused request mails nothing";
    EXPECT_EQ(
        errorOf(call(QStringLiteral("GetProfil"), profile(email, sent.first().password))), AccountError::None)
        << "a refused request leaves the password as it was";
    EXPECT_EQ(accountCount(), 1);
}

// Each refused address must leave no trace, neither a mail nor a row. The counts are taken before
// the usable addresses at the end, which do open accounts.
TEST_F(AccountsTest, CreateRefusesUnusableAddresses)
{
    // "@example.com" has 12 characters, so with kMaxAddressLength - 11 letters before it the long
    // case is exactly one over the limit. In the NUL case the text before the NUL, "user@exa",
    // looks usable by itself, so the check must cover the whole string.
    const struct {
        const char* name;
        QString email;
    } cases[] = {
        { "empty", QString(QLatin1String("")) },
        { "blanks", QStringLiteral("   ") },
        { "no @", QStringLiteral("user.example.com") },
        { "nothing before @", QStringLiteral("@example.com") },
        { "nothing after @", QStringLiteral("user@") },
        { "two @", QStringLiteral("user@host@example.com") },
        { "blank inside", QStringLiteral("first last@example.com") },
        { "leading blank", QStringLiteral(" user@example.com") },
        { "a line break that would forge a mail line",
            QStringLiteral("user@example.com\nMAIL To: x@example.com | Subject: s | Password: p") },
        { "NUL", QStringLiteral("user@exa") + QChar(u'\0') + QStringLiteral("mple.com") },
        { "too long",
            QString(Accounts::kMaxAddressLength - 11, QLatin1Char('a')) + QStringLiteral("@example.com") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(call(QStringLiteral("SetProfil"), setProfil(c.email, QStringLiteral("create")))),
            AccountError::InvalidAddress);
    }
    EXPECT_TRUE(sentMails().isEmpty());
    EXPECT_EQ(accountCount(), 0);

    // The longest usable address and one outside ASCII are taken.
    for (const QString& email :
        { QString(Accounts::kMaxAddressLength - 12, QLatin1Char('a')) + QStringLiteral("@example.com"),
            QStringLiteral("élodie@exemple.fr") }) {
        // Here kMaxAddressLength - 12 letters and the 12 of "@example.com" add up to exactly the
        // limit, which is still allowed. With the case one longer above, this pins both sides of
        // the boundary.
        SCOPED_TRACE(email.toStdString());
        EXPECT_EQ(errorOf(call(QStringLiteral("SetProfil"), setProfil(email, QStringLiteral("create")))),
            AccountError::None);
    }
}

// Sends the same address from several threads at once. If looking for the address and inserting it
// could interleave, two requests would both find it free; exactly one may win.
TEST_F(AccountsTest, ConcurrentCreatesOpenOneAccount)
{
    constexpr int kRequests = 6;
    // Sized before the threads start and not resized after, so each thread writes its own element
    // without a lock. The start value -1 is no result the counts below accept.
    std::vector<int> errors(kRequests, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i) {
        threads.emplace_back([this, i, &errors] {
            // Each thread has its own client, so the requests aren't queued behind one shared
            // client. Odd i sends the lower-case address and even i the one with RACE, three of
            // each, so the race also runs across spellings.
            TestClient own(server);
            errors[static_cast<size_t>(i)]
                = errorOf(own.call(QStringLiteral("SetProfil"),
                                 setProfil(i % 2 ? QStringLiteral("race@example.com")
                                                 : QStringLiteral("RACE@example.com"),
                                     QStringLiteral("create")))
                              .json());
        });
    }
    // All threads must have ended before errors is read: the join is what makes their writes
    // visible here, and a thread destroyed unjoined would end the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::count(errors.begin(), errors.end(), AccountError::None), 1);
    // One success and five refusals make up all six requests, so none can have ended in some other
    // error unnoticed.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), AccountError::AccountExists), kRequests - 1);
    EXPECT_EQ(sentMails().size(), 1);
    EXPECT_EQ(accountCount(), 1);
}

// Each reset must make the earlier password useless, so after each one the test tries both the old
// and the new. An unknown address must neither get a mail nor open an account.
TEST_F(AccountsTest, PasswordResetReplacesThePasswordAndMailsTheNewOne)
{
    addKnownAccount();
    EXPECT_EQ(call(QStringLiteral("SetProfil"), setProfil(kEmail.toUpper(), QStringLiteral("password"))),
        (QJsonObject { { QStringLiteral("error"), 0 } }));

    // Stays at one mail after the second reset, so sent.first() remains the first new password
    // while sentMails().at(1) is the second.
    const QList<Mail> sent = sentMails();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().to, kEmail) << "to the address the account has";
    EXPECT_TRUE(isGeneratedPassword(sent.first().password)) << sent.first().password.toStdString();
    EXPECT_EQ(
        errorOf(call(QStringLiteral("GetProfil"), profile(kEmail, kPassword))), AccountError::BadCredentials);
    EXPECT_EQ(errorOf(call(QStringLiteral("GetProfil"), profile(kEmail, sent.first().password))),
        AccountError::None);

    // A second reset makes the first new password stale too.
    ASSERT_EQ(errorOf(call(QStringLiteral("SetProfil"), setProfil(kEmail, QStringLiteral("password")))),
        AccountError::None);
    ASSERT_EQ(sentMails().size(), 2);
    EXPECT_NE(sentMails().at(1).password, sent.first().password);
    EXPECT_EQ(errorOf(call(QStringLiteral("GetProfil"), profile(kEmail, sent.first().password))),
        AccountError::BadCredentials);
    EXPECT_EQ(errorOf(call(QStringLiteral("GetProfil"), profile(kEmail, sentMails().at(1).password))),
        AccountError::None);

    // Unlike ExistProfil, which answers error 0 with id 0, a reset for an address without an
    // account is an error.
    EXPECT_EQ(errorOf(call(QStringLiteral("SetProfil"),
                  setProfil(QStringLiteral("nobody@example.com"), QStringLiteral("password")))),
        AccountError::UnknownAccount);
    EXPECT_EQ(sentMails().size(), 2) << "no mail for an unknown address";
    EXPECT_EQ(accountCount(), 1);
}

// A member that is missing or not a string gives BadMember; a string that names no mode gives
// UnknownMode, and an empty mode belongs to the second kind. Modes are compared with their letter
// case, unlike addresses: "Password" is not "password".
TEST_F(AccountsTest, BadMembersGiveAnErrorNumber)
{
    addKnownAccount();
    const QJsonValue number(42);
    const QJsonValue null(QJsonValue::Null);
    // The array and the object both contain the valid address, so code that dug the text out of
    // them instead of refusing would find the account and fail the case.
    const QJsonValue array(QJsonArray { kEmail });
    const QJsonValue object(QJsonObject { { QStringLiteral("email"), kEmail } });
    const struct {
        const char* name;
        const char* action;
        QJsonObject params;
        int error;
    } cases[] = {
        { "ExistProfil without email", "ExistProfil", {}, AccountError::BadMember },
        { "ExistProfil with a number", "ExistProfil", { { QStringLiteral("email"), number } },
            AccountError::BadMember },
        { "ExistProfil with an array", "ExistProfil", { { QStringLiteral("email"), array } },
            AccountError::BadMember },
        { "GetProfil without password", "GetProfil", { { QStringLiteral("email"), kEmail } },
            AccountError::BadMember },
        { "GetProfil without email", "GetProfil", { { QStringLiteral("password"), kPassword } },
            AccountError::BadMember },
        { "GetProfil with a null password", "GetProfil",
            { { QStringLiteral("email"), kEmail }, { QStringLiteral("password"), null } },
            AccountError::BadMember },
        { "GetProfil with an object email", "GetProfil",
            { { QStringLiteral("email"), object }, { QStringLiteral("password"), kPassword } },
            AccountError::BadMember },
        { "SetProfil without mode", "SetProfil", { { QStringLiteral("email"), kEmail } },
            AccountError::BadMember },
        { "SetProfil without email", "SetProfil", { { QStringLiteral("mode"), QStringLiteral("create") } },
            AccountError::BadMember },
        { "SetProfil with a number mode", "SetProfil",
            { { QStringLiteral("email"), kEmail }, { QStringLiteral("mode"), number } },
            AccountError::BadMember },
        { "SetProfil with an unknown mode", "SetProfil", setProfil(kEmail, QStringLiteral("delete")),
            AccountError::UnknownMode },
        { "SetProfil with a mode in another letter case", "SetProfil",
            setProfil(kEmail, QStringLiteral("Password")), AccountError::UnknownMode },
        { "SetProfil with an empty mode", "SetProfil", setProfil(kEmail, QString(QLatin1String(""))),
            AccountError::UnknownMode },
    };
    // The known account exists and the other members are valid, so the error can only come from
    // the member the case names. The answer must hold the number and nothing else.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(QString::fromLatin1(c.action), c.params),
            (QJsonObject { { QStringLiteral("error"), c.error } }));
    }
    EXPECT_TRUE(sentMails().isEmpty());
    // The old password still signs in, so none of the bad requests, "Password" among them, has
    // reset it.
    EXPECT_EQ(errorOf(call(QStringLiteral("GetProfil"), profile(kEmail, kPassword))), AccountError::None)
        << "the account is as it was";
}

// Doesn't use the AccountsTest fixture, because that lowers the iterations for its whole life and
// the default could not be seen.
TEST(AccountsStoreTest, NewHashesTakeTheStandInsIterationsUnlessATestLowersThemAndEachVerifies)
{
    // Written out here and not taken from Accounts, so a change of the default fails the test
    // until this number is changed too.
    constexpr int kStandinsOwn = 100000;
    EXPECT_EQ(Accounts::iterations.get(), kStandinsOwn);
    StandinServer server;
    Accounts::registerOn(server, [](const Mail&) {});
    ASSERT_TRUE(server.start());
    // Added before the override exists, so its hash takes the full 100000 iterations.
    const qint64 full
        = Accounts::addAccount(server.store(), QStringLiteral("full@example.com"), kPassword, {}, {}, {});
    qint64 lowered = 0;
    {
        // Lasts until the closing brace only. The account added inside gets 1000 iterations, and
        // the check after the block shows that the former value is back.
        const ScopedOverride cheap(standin::Accounts::iterations, 1000);
        EXPECT_EQ(Accounts::iterations.get(), 1000);
        lowered = Accounts::addAccount(
            server.store(), QStringLiteral("lowered@example.com"), kPassword, {}, {}, {});
    }
    EXPECT_EQ(Accounts::iterations.get(), kStandinsOwn);
    ASSERT_GT(full, 0);
    ASSERT_GT(lowered, 0);
    const StoreResult rows
        = server.store().run(QStringLiteral("SELECT id, iterations FROM accounts ORDER BY id"));
    ASSERT_TRUE(rows.ok) << rows.error.toStdString();
    ASSERT_EQ(rows.rows.size(), 2);
    // Ordered by id, the full account comes first because it was added first. Each row keeps the
    // count its own hash was made with.
    EXPECT_EQ(rows.rows[0].value(QStringLiteral("iterations")).toLongLong(), kStandinsOwn);
    EXPECT_EQ(rows.rows[1].value(QStringLiteral("iterations")).toLongLong(), 1000);

    // Each signs in with its password only, whatever the iterations now in force.
    TestClient client(server);
    // At this point 100000 is in force again, yet the row made with 1000 must verify. That works
    // only if the check takes the count from the row; with the current setting "lowered" would be
    // refused.
    for (const char* email : { "full@example.com", "lowered@example.com" }) {
        SCOPED_TRACE(email);
        const QJsonObject right = client.answer(QStringLiteral("GetProfil"),
            { { QStringLiteral("email"), QString::fromLatin1(email) },
                { QStringLiteral("password"), kPassword } });
        EXPECT_EQ(right.value(QLatin1String("error")).toInt(-1), 0);
        const QJsonObject wrong = client.answer(QStringLiteral("GetProfil"),
            { { QStringLiteral("email"), QString::fromLatin1(email) },
                { QStringLiteral("password"), "wrong" } });
        EXPECT_EQ(wrong.value(QLatin1String("error")).toInt(-1), int(standin::AccountError::BadCredentials));
    }
}

// Uses a bare store without a server, so it tests the functions themselves. Both findAccount and
// addAccount use 0 for "none", which is why a real id must be above 0.
TEST(AccountsStoreTest, AddAccountRefusesATakenOrUnusableAddress)
{
    standin::StandinStore store;
    QString error;
    const qint64 id = Accounts::addAccount(store, kEmail, kPassword, {}, {}, {}, &error);
    ASSERT_GT(id, 0) << error.toStdString();
    EXPECT_EQ(Accounts::findAccount(store, kEmail.toLower()), id);
    EXPECT_EQ(Accounts::findAccount(store, QStringLiteral("other@example.com")), 0);

    // The address is taken although it is spelled in upper case. The message must name it as the
    // caller gave it, not as the account has it.
    EXPECT_EQ(Accounts::addAccount(store, kEmail.toUpper(), QStringLiteral("x"), {}, {}, {}, &error), 0);
    EXPECT_TRUE(error.contains(kEmail.toUpper())) << error.toStdString();
    EXPECT_EQ(Accounts::addAccount(
                  store, QStringLiteral("not an address"), QStringLiteral("x"), {}, {}, {}, &error),
        0);
    EXPECT_FALSE(error.isEmpty());
}

// The executable: the demo account, and the mails on stdout.
class AccountsExecutableTest : public ::testing::Test {
protected:
    // Starts the program over plain HTTP and reads its banner; gives the port, or 0.
    static int startAndReadPort(ChildProcess& child)
    {
        // Records no failure itself; the caller's check for a port other than 0 ends the test.
        if (!child.started()) {
            return 0;
        }
        // The banner must be the first line on stdout. It is kept in a local variable because
        // match only points into it, and match is read after the check.
        const std::optional<std::string> banner = child.readLine(kChildAnswersWithinMs);
        std::smatch match;
        if (!banner
            || !std::regex_match(
                *banner, match, std::regex(R"(quorvel-standin listening on http://127\.0\.0\.1:(\d+)/)"))) {
            // Adds what the child wrote to stderr, waiting up to a second, since a program that
            // refused to start may say why there.
            ADD_FAILURE() << banner.value_or("<no banner>") << child.readStderr(1000);
            return 0;
        }
        return std::stoi(match[1]);
    }

    // Takes params by value, so adding guid and action leaves the caller's object alone.
    static QJsonObject post(int port, const QString& action, QJsonObject params)
    {
        params.insert(QStringLiteral("guid"), TestClient::defaultToken());
        params.insert(QStringLiteral("action"), action);
        httplib::Client client("127.0.0.1", port);
        // httplib takes seconds here: 30000 ms become 30.
        client.set_read_timeout(kChildAnswersWithinMs / 1000);
        const QByteArray body = QJsonDocument(params).toJson(QJsonDocument::Compact);
        const httplib::Result result
            = client.Post("/", body.toStdString(), "application/x-www-form-urlencoded");
        EXPECT_TRUE(result) << httplib::to_string(result.error());
        // A failed request or a body that isn't a JSON object gives an empty object. errorOf()
        // then yields -1, so the caller's comparison fails too.
        return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object()
                      : QJsonObject {};
    }

    // The next stdout line that starts with `prefix`, skipping the request lines.
    static std::string lineStartingWith(ChildProcess& child, const std::string& prefix)
    {
        // Each line gets the full timeout anew. Skipped lines are gone from the child's output, so
        // callers must look for lines in the order they are printed.
        while (const std::optional<std::string> line = child.readLine(kChildAnswersWithinMs)) {
            if (line->starts_with(prefix)) {
                return *line;
            }
        }
        // Returned as text so that the caller's pattern fails on it and the failure message shows
        // what was sought.
        return "<no line starting with " + prefix + ">";
    }

    // Checks that SIGTERM leads to an orderly exit with code 0; a child killed by the signal would
    // give -15 on Linux. stderr is read after that, so it ends with the child and the read needn't
    // sit out its timeout.
    static std::string stopAndReadStderr(ChildProcess& child)
    {
        child.sendSignal(SIGTERM);
        EXPECT_EQ(child.wait(kChildAnswersWithinMs), std::optional<int>(0));
        return child.readStderr(1000);
    }

    const std::string program = QUORVEL_STANDIN_EXECUTABLE;
};

TEST_F(AccountsExecutableTest, CreatedAccountsPasswordIsPrintedAndSignsIn)
{
    // Port 0 lets the system choose a free port, so tests can run side by side; the banner tells
    // which one it is.
    ChildProcess child(program, { "--http", "--port", "0" });
    const int port = startAndReadPort(child);
    ASSERT_NE(port, 0);

    const QString email = QStringLiteral("trial@example.com");
    EXPECT_EQ(post(port, QStringLiteral("SetProfil"), setProfil(email, QStringLiteral("create"))),
        (QJsonObject { { QStringLiteral("error"), 0 } }));
    const std::string mail = lineStartingWith(child, "MAIL To: trial@example.com |");
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(mail, match, std::regex(R"(MAIL To: \S+ \| Subject: .+ \| Password: (\S+))")))
        << mail;
    // Copied out now, because match is used again for the reset mail and would lose this password.
    const QString password = QString::fromStdString(match[1]);
    EXPECT_TRUE(isGeneratedPassword(password)) << mail;

    const QJsonObject signedIn = post(port, QStringLiteral("GetProfil"), profile(email, password));
    EXPECT_EQ(errorOf(signedIn), AccountError::None);
    EXPECT_EQ(signedIn.value(QLatin1String("email")).toString(), email);

    EXPECT_EQ(post(port, QStringLiteral("SetProfil"), setProfil(email, QStringLiteral("password"))),
        (QJsonObject { { QStringLiteral("error"), 0 } }));
    // The first mail line has already been consumed, so the same prefix now finds the mail of the
    // reset.
    const std::string reset = lineStartingWith(child, "MAIL To: trial@example.com |");
    ASSERT_TRUE(
        std::regex_match(reset, match, std::regex(R"(MAIL To: \S+ \| Subject: .+ \| Password: (\S+))")))
        << reset;
    EXPECT_EQ(
        errorOf(post(port, QStringLiteral("GetProfil"), profile(email, QString::fromStdString(match[1])))),
        AccountError::None);
    EXPECT_EQ(errorOf(post(port, QStringLiteral("GetProfil"), profile(email, password))),
        AccountError::BadCredentials);
    stopAndReadStderr(child);
}

// Runs the program twice on one data directory. The same id 1 in both runs shows that the second
// found the account the first had stored.
TEST_F(AccountsExecutableTest, DemoAccountIsAddedOnceAndSignsIn)
{
    // Outlives both runs and is deleted at the end of the test, after the last child is gone.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string dataDir = root.path().toStdString();
    const QJsonObject demo {
        { QStringLiteral("error"), 0 },
        { QStringLiteral("id"), 1 },
        { QStringLiteral("weatherapi"), QStringLiteral("demo-weather-key") },
        { QStringLiteral("nom"), QStringLiteral("Demo") },
        { QStringLiteral("prenom"), QStringLiteral("Quorvel") },
        { QStringLiteral("email"), QStringLiteral("demo@quorvel.example") },
        { QStringLiteral("password"), QString(QLatin1String("")) },
    };

    for (const bool firstRun : { true, false }) {
        SCOPED_TRACE(firstRun ? "first run" : "second run");
        ChildProcess child(program, { "--http", "--port", "0", "--data", dataDir });
        const int port = startAndReadPort(child);
        ASSERT_NE(port, 0);
        EXPECT_EQ(post(port, QStringLiteral("GetProfil"),
                      profile(QStringLiteral("demo@quorvel.example"), QStringLiteral("quorvel-demo"))),
            demo);
        EXPECT_EQ(post(port, QStringLiteral("GetProfil"),
                      profile(QStringLiteral("demo@quorvel.example"), QStringLiteral("quorvel-demo2")))
                      .value(QLatin1String("error"))
                      .toInt(),
            AccountError::BadCredentials);
        // The child has ended before the next round starts another on the same directory.
        const std::string errors = stopAndReadStderr(child);
        // Compares two truth values, so it checks both ways: the address must appear on stderr in
        // the first run and must not in the second.
        EXPECT_EQ(errors.find("demo@quorvel.example") != std::string::npos, firstRun) << errors;
    }
}

} // namespace
