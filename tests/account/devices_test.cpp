// The account's device list against a local service, and the account page's faces.

#include <service/veskoapierror.h>
#include "accounttestsupport.h"

#include <account/accountsettings.h>
#include <account/devicelist.h>

#include <nlohmann/json.hpp>

using namespace vesko;
using namespace vesko::account;
using namespace vesko::account::test;

namespace {

// Checks the device list against a local HTTP service, then the account page over hooks that note
// their calls. A load registers this device and fetches the list, and which failure is shown
// depends on whether this device turns up in it. The service hands out queued answers, so a test
// queues them before it loads, and then counts the requests as well as reading the rows. The page
// tests instead switch the sign-in state by hand and compare the order of the recorded calls.
class DevicesTest : public IsolatedTest {
public:
    DevicesTest()
    {
        // Runs after the list below is built, so the list is not given this id; it has to arrive
        // at the same one through the rig for its row to be marked.
        thisDevice = rig.identity.resolve(kAnna).id;
    }
    // Queues one answer, good for a single registration.
    void registrationSucceeds() { service.enqueue("POST", QStringLiteral("/v1/devices/register"), FakeResponse::json(200, "{}")); }
    static FakeResponse listReply(const std::vector<std::pair<QString, QString>> &devices)
    {
        // An explicit array, because a default json value is null: with no devices the reply has
        // to hold an empty list, not null.
        nlohmann::json list = nlohmann::json::array();
        for (const auto &[id, platform] : devices)
            list.push_back({{"id", id.toStdString()}, {"platform", platform.toStdString()}, {"device_name", "Ноутбук"}});
        return FakeResponse::json(200, QByteArray::fromStdString(nlohmann::json{{"devices", list}}.dump()));
    }
    // QUuid prints small letters, so the capitals make the service's spelling differ from the
    // local one.
    QString mine() const { return thisDevice.toString(QUuid::WithoutBraces).toUpper(); }
    void settle(DeviceList &list) { runTask(list.load()); }

    ClientRig rig;
    FakeHttpServer service;
    QUuid thisDevice;
    // The base address ends in two spaces, which the list has to trim before it builds a request.
    // Declared last, since it uses the rig and the service above.
    DeviceList list{rig.pool, rig.environment(), service.baseUrl().toString() + QStringLiteral("  "), QStringLiteral("tok"), kAnna};
};

TEST_F(DevicesTest, MarksThisDeviceWhateverTheLetterCase)
{
    registrationSucceeds();
    service.enqueue("GET", QStringLiteral("/v1/devices"),
                    listReply({{mine(), QStringLiteral("macos")}, {QStringLiteral("phone-1"), QStringLiteral("MacOS")}}));
    runTask(list.load());
    ASSERT_EQ(list.devices().size(), 2u);
    const auto rows = list.deviceRows();
    EXPECT_TRUE(rows[0].toMap()[QStringLiteral("isCurrent")].toBool());
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("icon")], QStringLiteral("laptopcomputer"));
    EXPECT_FALSE(rows[1].toMap()[QStringLiteral("isCurrent")].toBool());
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("icon")], QStringLiteral("iphone"));
    EXPECT_FALSE(list.errorText());
    EXPECT_FALSE(list.busy());
    // This device was in the first answer, so no second fetch followed.
    EXPECT_EQ(service.count("POST", QStringLiteral("/v1/devices/register")), 1);
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/devices")), 1);
    EXPECT_EQ(service.requests("GET", QStringLiteral("/v1/devices"))[0].header("Authorization"), QByteArray("Bearer tok"));
}

TEST_F(DevicesTest, AMissingDeviceIsFetchedOnceMoreAfterARegistration)
{
    registrationSucceeds();
    // Lists no device at all, not even the one just registered, which is what makes the list ask
    // again.
    service.enqueue("GET", QStringLiteral("/v1/devices"), listReply({}));
    runTask(list.load());
    // Two requests and no more: the repeat is made once, even if the device is still missing.
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/devices")), 2);
    EXPECT_FALSE(list.errorText());
    EXPECT_TRUE(list.showsEmptyNotice());
}

TEST_F(DevicesTest, AFailedRegistrationShowsOnlyWhenThisDeviceIsMissing)
{
    service.enqueue("POST", QStringLiteral("/v1/devices/register"),
                    FakeResponse::json(500, R"({"error":{"code":"internal","message":"Сбой регистрации"}})"));
    // Another device is listed but not this one, so the failed registration matters and its error
    // is shown.
    service.enqueue("GET", QStringLiteral("/v1/devices"), listReply({{QStringLiteral("other"), QStringLiteral("ios")}}));
    runTask(list.load());
    ASSERT_TRUE(list.errorText());
    EXPECT_TRUE(list.errorText()->startsWith(QStringLiteral("Это устройство не подключилось: "))) << list.errorText()->toStdString();
    // After a failed registration there is nothing to wait for, and the list is not fetched again.
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/devices")), 1);
}

TEST_F(DevicesTest, AFailedListKeepsTheRowsShown)
{
    registrationSucceeds();
    service.enqueue("GET", QStringLiteral("/v1/devices"), listReply({{mine(), QStringLiteral("macos")}}));
    // Queued answers are used in order: the first load gets the list, the second this failure.
    service.enqueue("GET", QStringLiteral("/v1/devices"), FakeResponse::json(503, R"({"error":{"code":"unavailable","message":"x"}})"));
    runTask(list.load());
    ASSERT_FALSE(list.errorText());
    runTask(list.load());
    // The row of the first load stays, next to the error of the second.
    EXPECT_EQ(list.devices().size(), 1u);
    ASSERT_TRUE(list.errorText());
    EXPECT_TRUE(list.errorText()->startsWith(QStringLiteral("Список устройств не загрузился: "))) << list.errorText()->toStdString();
    EXPECT_FALSE(list.busy());
}

TEST_F(DevicesTest, FailureTexts)
{
    // An error text of blanks would leave nothing after the colon, so the sentence ends and names
    // the button to press.
    EXPECT_EQ(DeviceList::failureText(std::make_exception_ptr(std::runtime_error(" \n")), QStringLiteral("Список устройств не загрузился")),
              QStringLiteral("Список устройств не загрузился. Нажми «Обновить список»."));
    // A request's own error is trimmed and put after the colon.
    EXPECT_EQ(DeviceList::failureText(std::make_exception_ptr(VeskoAPIError::network(QStringLiteral(" нет связи "))), QStringLiteral("Устройство не удалилось")),
              QStringLiteral("Устройство не удалилось: нет связи"));
    // An error no request words is not shown: the list's own sentence is.
    EXPECT_EQ(DeviceList::failureText(std::make_exception_ptr(std::runtime_error("tls: bad record mac")), QStringLiteral("Устройство не удалилось")),
              QStringLiteral("Устройство не удалилось. Нажми «Обновить список»."));
}

TEST_F(DevicesTest, RemovalSendsTheIdAsOneSegmentAndReloads)
{
    service.enqueue("GET", QStringLiteral("/v1/devices"), listReply({{mine(), QStringLiteral("macos")}}));
    // Answers what the queue does not: the list above comes from the queue, the removal succeeds,
    // and other requests get 404.
    service.setHandler([](const RecordedRequest &r) {
        return r.method == "DELETE" ? FakeResponse::json(204, "") : FakeResponse::json(404, "{}");
    });
    // An id with a slash, a space and a percent sign, each of which would change the path if it
    // were sent as it is.
    list.setPendingRemoval(QStringLiteral("../a b/%2F"));
    list.confirmRemoval();
    EXPECT_TRUE(list.pendingRemovalOrEmpty().isEmpty()) << "the confirmation closes first";
    EXPECT_TRUE(list.busy());
    // Both conditions are needed: the service counts the request before the list has taken in the
    // answer.
    ASSERT_TRUE(spinUntil([&] { return service.count("GET", QStringLiteral("/v1/devices")) == 1 && !list.busy(); }));
    const auto all = service.requests();
    std::vector<RecordedRequest> deletes;
    for (const auto &r : all)
        if (r.method == "DELETE")
            deletes.push_back(r);
    ASSERT_EQ(deletes.size(), 1u);
    // The slash becomes %2F, the space %20 and the percent sign %25, so the "%2F" already in the
    // id turns into "%252F" and decodes to the same id. Dots stay, but with no bare slash after
    // them they form no path step.
    EXPECT_EQ(deletes[0].rawTarget, QByteArray("/v1/devices/..%2Fa%20b%2F%252F"));
    EXPECT_FALSE(list.errorText());
}

TEST_F(DevicesTest, AFailedRemovalKeepsTheList)
{
    service.enqueue("GET", QStringLiteral("/v1/devices"), listReply({{mine(), QStringLiteral("macos")}, {QStringLiteral("p"), QStringLiteral("ios")}}));
    runTask(list.load());
    // Set after the load, so that the removal is what fails.
    service.setHandler([](const RecordedRequest &) { return FakeResponse::json(500, R"({"error":{"code":"internal","message":"x"}})"); });
    runTask(list.remove(QStringLiteral("p")));
    EXPECT_EQ(list.devices().size(), 2u);
    ASSERT_TRUE(list.errorText());
    EXPECT_TRUE(list.errorText()->startsWith(QStringLiteral("Устройство не удалилось: ")));
    // Still the one request of the first load: a failed removal does not reload the list.
    EXPECT_EQ(service.count("GET", QStringLiteral("/v1/devices")), 1);
}

// --- the account page -------------------------------------------------------------------------

class AccountPageTest : public AuthRig {
public:
    bool signedIn = false;
    QStringList calls;
    // The hooks are matched by position, so their order here has to follow the struct. They write
    // to the two members above, which are therefore declared first.
    AccountSettings page{auth, AccountSettingsHooks{[this] { return signedIn; },
                                                    [this](const QString &s) { calls << QStringLiteral("section:") + s; },
                                                    [this] { calls << QStringLiteral("stopRealtimeSync"); },
                                                    [this] {
                                                        calls << QStringLiteral("finishSignOut");
                                                        // Ends the sign-in as the real finish would, so that
                                                        // the face can be checked after signing out.
                                                        signedIn = false;
                                                    },
                                                    [this] { calls << QStringLiteral("showLogin"); },
                                                    {}}};
};

TEST_F(AccountPageTest, Faces)
{
    EXPECT_EQ(page.face(), QStringLiteral("resolving"));
    signedIn = true;
    EXPECT_EQ(page.face(), QStringLiteral("resolving")) << "signed in without a user record yet";
    auth.setResolvingInitialSession(false);
    // The hook alone is not enough: with no user record the page falls back to its signed-out
    // face.
    EXPECT_EQ(page.face(), QStringLiteral("signedOut"));
    auth.setCurrentUser(SessionUser{kAnna, QStringLiteral("anna@example.com"), {}, {}});
    EXPECT_EQ(page.face(), QStringLiteral("signedIn"));
    // The user record is still there, so the hook decides as well; the signed-in face needs both.
    signedIn = false;
    EXPECT_EQ(page.face(), QStringLiteral("signedOut"));
}

TEST_F(AccountPageTest, Actions)
{
    page.openExport();
    page.signIn();
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("section:Экспорт и данные"), QStringLiteral("showLogin")}));
    page.contactUs();
    EXPECT_TRUE(page.isReportProblemPresented());
    // Closing the report and asking again has to open it a second time.
    page.setReportProblemPresented(false);
    page.contactUs();
    EXPECT_TRUE(page.isReportProblemPresented());
}

TEST_F(AccountPageTest, SignOutStopsSyncThenSignsOutThenFinishes)
{
    // A real sign-in at the fake backend gives the client a stored session, so the sign-out has
    // something to remove.
    runTask(client.signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("secret-1")));
    auth.storeSession(client.storedSession()->accessToken, kAnna);
    auth.setCurrentUser(SessionUser{kAnna, {}, {}, {}});
    auth.setResolvingInitialSession(false);
    signedIn = true;
    // Cleared, and the account callback set, after the setup, so that the list holds the steps of
    // the sign-out alone.
    calls.clear();
    auth.onAccountChanged = [this](std::optional<QString>) { calls << QStringLiteral("accountChanged"); };
    runTask(page.performSignOut());
    // Sync stops while the session still exists, the account changes next, and the finish comes
    // last, when there is no account left to act for.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("stopRealtimeSync"), QStringLiteral("accountChanged"), QStringLiteral("finishSignOut")}));
    EXPECT_EQ(page.face(), QStringLiteral("signedOut"));
    EXPECT_FALSE(client.storedSession());
}

} // namespace
