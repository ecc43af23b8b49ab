// Every endpoint's request (method, path, query order, headers, body) and reply reading, and
// the wire records' rules.

#include "servicetestsupport.h"

#include <coroutinetest.h>
#include <fakehttpserver.h>
#include <testenvironment.h>

#include <service/wirecoding.h>
#include <support/identifiers.h>
#include <support/typedsettings.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

const QString kSub = QStringLiteral("0b8c6c4e-8f43-4f7b-9a62-3f0c2a1d9e10");
// In upper case on purpose, so that a test can see whether a call sends the id as given or in
// lower case.
const QString kId = QStringLiteral("7E1D2C3B-4A59-4F68-8E7D-6C5B4A392817");

// A test queues a reply by method and path, makes the call through a client from the rig, then
// reads what the server recorded. The server is declared before replies, which is built on it. The
// base address and token go into each call, so the client does not have to be set up with them.
class EndpointsTest : public IsolatedTest {
protected:
    QString base() const { return server.baseUrl().toString(); }
    // Taken from the machine, so the tests hold in any time zone. Percent-encoding also covers the
    // slash: "Europe/Moscow" becomes "Europe%2FMoscow".
    QByteArray tz() const { return QUrl::toPercentEncoding(VeskoAPIClient::currentTimeZoneId()); }
    // Needs at least one recorded request, and one with a JSON body; an empty body fails to parse.
    nlohmann::json lastBody() const { return nlohmann::json::parse(server.requests().back().body.toStdString()); }
    RecordedRequest last() const { return server.requests().back(); }

    FakeHttpServer server;
    ReplyQueue replies{server};
    ClientRig rig;
    QString token = tokenFor(kSub, 4102444800);
};

// One row of the table. The call gets the client, the base address and the token, and may check
// the decoded reply itself; the loop checks the request. With authorized false the Authorization
// header must be absent, not merely different.
struct Expect {
    const char *name;
    std::function<void(VeskoAPIClient &, const QString &, const QString &)> call;
    QByteArray method;
    QByteArray target; // may contain "{tz}"
    QByteArray reply;
    bool authorized = true;
    const char *body = nullptr; // compact JSON expected, nullptr: no body
};

// Some rows pin how arguments become a body. The referral code "  ab12cd\n" is trimmed and put in
// upper case. Deleting an account sends only the re-authentication token when a password is given
// too, and an empty password when neither is given. The directory payload stays a string, so its
// inner JSON travels escaped and is not turned into an object.
TEST_F(EndpointsTest, EveryEndpointSendsItsRequest)
{
    // Targets are compared as raw text, so the order of the query counts: transcript changes put
    // limit first, conversation changes put cursor first. A cursor is encoded, "h8:a+b" to
    // "h8%3Aa%2Bb", because a bare plus may be read as a space. Deleting a device keeps the id's
    // upper case, deleting a conversation lowers it. A first page has no cursor parameter at all.
    const std::vector<Expect> table = {
        {"current user", [](auto &c, auto b, auto t) { runTask(c.fetchCurrentUser(b, t)); }, "GET", "/v1/auth/me",
         R"({"user":{"id":"u","locale":"ru"}})"},
        {"devices", [](auto &c, auto b, auto t) { EXPECT_EQ(runTask(c.listDevices(b, t)).size(), 1u); }, "GET", "/v1/devices",
         R"({"devices":[{"id":"d","platform":"macos","device_name":"x"}]})"},
        {"delete device", [](auto &c, auto b, auto t) { runTask(c.deleteDevice(b, t, kId)); }, "DELETE",
         "/v1/devices/7E1D2C3B-4A59-4F68-8E7D-6C5B4A392817", "{}"},
        {"referral code", [](auto &c, auto b, auto) { runTask(c.validateReferralCode(b, QStringLiteral("  ab12cd\n"))); }, "POST",
         "/v1/referrals/validate", "{}", false, R"({"code":"AB12CD"})"},
        {"export archive", [](auto &c, auto b, auto t) { EXPECT_TRUE(runTask(c.requestExportArchive(b, t, true)).ok); }, "POST",
         "/v1/export/archive", R"({"ok":true,"message":"m"})", true, R"({"confirm_uncertain_retry":true})"},
        {"offline upload empty", [](auto &c, auto b, auto t) { runTask(c.uploadOfflineTranscripts(b, t, {})); }, "POST",
         "/v1/transcripts/offline/upload?timezone={tz}", R"({"acknowledgements":[]})", true, R"({"items":[]})"},
        {"snapshot first page", [](auto &c, auto b, auto t) { runTask(c.fetchTranscriptSnapshot(b, t, 50, std::nullopt)); }, "GET",
         "/v1/transcripts/sync/snapshot?limit=50", R"({"items":[]})"},
        {"snapshot next page", [](auto &c, auto b, auto t) { runTask(c.fetchTranscriptSnapshot(b, t, 20, QStringLiteral("h8:a+b"))); },
         "GET", "/v1/transcripts/sync/snapshot?limit=20&cursor=h8%3Aa%2Bb", R"({"items":[]})"},
        {"changes", [](auto &c, auto b, auto t) { runTask(c.fetchTranscriptChanges(b, t, 100, QStringLiteral("tok"))); }, "GET",
         "/v1/transcripts/sync/changes?limit=100&cursor=tok", R"({"items":[]})"},
        {"words", [](auto &c, auto b, auto t) { runTask(c.fetchWordAnalytics(b, t)); }, "GET", "/v1/analytics/words?timezone={tz}",
         R"({"today_words":1,"lifetime_words":2,"today_saved_seconds":3,"lifetime_saved_seconds":4})"},
        {"offline report", [](auto &c, auto b, auto t) {
             // The last member, the recording time zone, is absent, and the expected body has no
             // key for it, not a null.
             runTask(c.reportOfflineUsage(b, t, {ReportOfflineItem{QStringLiteral("c1"), 3, QStringLiteral("ru"), 1500, QStringLiteral("2026-01-01T00:00:00Z"), std::nullopt}}));
         },
         "POST", "/v1/transcripts/offline/report?timezone={tz}", R"({"acknowledgements":[]})", true,
         R"({"items":[{"client_id":"c1","word_count":3,"language":"ru","audio_duration_ms":1500,"created_at":"2026-01-01T00:00:00Z"}]})"},
        {"config", [](auto &c, auto b, auto) { EXPECT_EQ(runTask(c.fetchCommunityLink(b)), QStringLiteral("https://t.me/x")); }, "GET",
         "/v1/config", R"({"community":{"telegram_url":"https://t.me/x"}})", false},
        {"preferences", [](auto &c, auto b, auto t) { EXPECT_FALSE(runTask(c.fetchNotificationPreferences(b, t))); }, "GET",
         "/v1/notification-preferences", "{}"},
        {"daily summary", [](auto &c, auto b, auto t) { runTask(c.requestDailySummary(b, t, QStringLiteral("2026-03-01"), QStringLiteral("Europe/Moscow"))); },
         "POST", "/v1/summaries/daily", "{}", true, R"({"date":"2026-03-01","timezone":"Europe/Moscow"})"},
        {"summary", [](auto &c, auto b, auto t) { runTask(c.requestConversationSummary(b, t, QStringLiteral("текст"), QStringLiteral("ru"))); },
         "POST", "/v1/summaries/conversation", R"({"decisions":[],"tasks":[]})", true, R"({"transcript":"текст","language":"ru"})"},
        {"ask", [](auto &c, auto b, auto t) { runTask(c.askAboutConversation(b, t, QStringLiteral("t"), QStringLiteral("q"), QStringLiteral("ru"))); },
         "POST", "/v1/summaries/conversation/ask", R"({"found":"yes","answer":"a","turns":[1]})", true,
         R"({"transcript":"t","question":"q","language":"ru"})"},
        {"delete account with both", [](auto &c, auto b, auto t) { EXPECT_FALSE(runTask(c.deleteAccount(b, t, QStringLiteral("pw"), QStringLiteral("re")))); },
         "DELETE", "/v1/auth/me", "{}", true, R"({"reauth_token":"re"})"},
        {"delete account with neither", [](auto &c, auto b, auto t) { runTask(c.deleteAccount(b, t, std::nullopt, std::nullopt)); }, "DELETE",
         "/v1/auth/me", "{}", true, R"({"password":""})"},
        {"conversation snapshot", [](auto &c, auto b, auto t) { runTask(c.fetchConversationSnapshot(b, t, std::nullopt)); }, "GET",
         "/v1/conversations/sync/snapshot?limit=50", R"({"items":[],"sync_checkpoint":"c"})"},
        {"conversation snapshot page", [](auto &c, auto b, auto t) { runTask(c.fetchConversationSnapshot(b, t, QStringLiteral("n1"))); }, "GET",
         "/v1/conversations/sync/snapshot?limit=50&cursor=n1", R"({"items":[],"sync_checkpoint":"c"})"},
        {"conversation changes", [](auto &c, auto b, auto t) { runTask(c.fetchConversationChanges(b, t, QStringLiteral("s1"))); }, "GET",
         "/v1/conversations/sync/changes?cursor=s1&limit=100", R"({"items":[],"sync_token":"s2","has_more":false})"},
        {"delete conversation", [](auto &c, auto b, auto t) { runTask(c.deleteConversation(b, t, kId)); }, "DELETE",
         "/v1/conversations/7e1d2c3b-4a59-4f68-8e7d-6c5b4a392817", "{}"},
        {"save directory", [](auto &c, auto b, auto t) { runTask(c.saveConversationDirectory(b, t, QStringLiteral("u1"), QStringLiteral("{\"a\":1}"))); },
         "PUT", "/v1/conversations/directory", R"({"accepted":true,"updated_at":"u2"})", true, R"({"updated_at":"u1","payload":"{\"a\":1}"})"},
        {"dictionary changes", [](auto &c, auto b, auto t) {
             // The first operation has no value and its key is left out of the body; the second
             // has one. The key "a_b" is the user's own text and must keep its underscore.
             runTask(c.sendDictionaryChanges(b, t, {DictionaryOperation{QStringLiteral("o1"), QStringLiteral("add_word"), QStringLiteral("Веско"), std::nullopt},
                                                    DictionaryOperation{QStringLiteral("o2"), QStringLiteral("set_pair"), QStringLiteral("a_b"), QStringLiteral("c")}}));
         },
         "PATCH", "/v1/dictionary/changes", R"({"dictionary":{"correction_pairs":{},"custom_words":[]},"acknowledged_ids":[]})", true,
         R"({"operations":[{"id":"o1","kind":"add_word","key":"Веско"},{"id":"o2","kind":"set_pair","key":"a_b","value":"c"}]})"},
    };
    for (const auto &e : table) {
        SCOPED_TRACE(e.name);
        // The loop expects exactly one request per row, so those of the row before have to go.
        server.clearRequests();
        // The placeholder is filled in a copy, since the rows are const and the zone is known only
        // at run time.
        const QByteArray target = QByteArray(e.target).replace("{tz}", tz());
        // Replies are queued by path alone: "/v1/transcripts/sync/changes?limit=100&cursor=tok" is
        // cut at the question mark. The full target is checked afterwards.
        const QString path = QString::fromUtf8(QByteArray(target).split('?').front());
        replies.push(e.method, path, FakeResponse::json(200, e.reply));
        auto client = rig.client();
        e.call(client, base(), token);
        ASSERT_EQ(server.requests().size(), 1u);
        const auto r = last();
        EXPECT_EQ(r.method, e.method);
        // The target as it came over the wire, before decoding; a decoded one would hide a missing
        // escape.
        EXPECT_EQ(r.rawTarget, target);
        // A header that was not sent reads as empty, so the empty value stands for "no token" in
        // the public calls.
        EXPECT_EQ(r.header("Authorization"), e.authorized ? "Bearer " + token.toUtf8() : QByteArray());
        if (e.body) {
            EXPECT_EQ(r.header("Content-Type"), "application/json");
            // Compared as parsed JSON, so key order does not matter here. The test of exact bytes
            // below covers order for the calls it lists.
            EXPECT_EQ(nlohmann::json::parse(r.body.toStdString()), nlohmann::json::parse(e.body));
        } else {
            EXPECT_TRUE(r.body.isEmpty());
        }
    }
}

// The bytes on the wire of the calls that carry the device's time zone: key order, optional
// members and the query exactly as sent.
TEST_F(EndpointsTest, TimeZoneCallsSendExactBytes)
{
    // Filled by position: 2 is the word count and 900 the duration in milliseconds. Here the
    // optional recording time zone is set, and so it must show up in the body.
    const SyncLocalItem upload{QStringLiteral("c1"), QStringLiteral("текст"), QStringLiteral("ru"), 2, 900, QStringLiteral("d1"),
                               QStringLiteral("Europe/Moscow"), QStringLiteral("local"), QStringLiteral("macos_app")};
    const ReportOfflineItem usage{QStringLiteral("c2"), 3, QStringLiteral("en"), 1500, QStringLiteral("d2"), QStringLiteral("UTC")};
    struct Case {
        const char *name;
        std::function<void(VeskoAPIClient &)> call;
        QByteArray method;
        QByteArray path;
        QByteArray reply;
        QByteArray body;
    };
    // Keys are expected in the order written here. The upload passes the same item twice and both
    // copies must arrive: the client does not merge items with an equal client id. An empty list
    // still sends a body, "items" with nothing in it. The last two rows are reads, whose expected
    // body is empty.
    const std::vector<Case> table = {
        {"offline upload", [&](auto &c) { runTask(c.uploadOfflineTranscripts(base(), token, {upload, upload})); }, "POST",
         "/v1/transcripts/offline/upload", R"({"acknowledgements":[]})",
         R"({"items":[{"client_id":"c1","text":"текст","language":"ru","word_count":2,"audio_duration_ms":900,"created_at":"d1",)"
         R"("recording_timezone":"Europe/Moscow","provider":"local","source":"macos_app"},{"client_id":"c1","text":"текст",)"
         R"("language":"ru","word_count":2,"audio_duration_ms":900,"created_at":"d1","recording_timezone":"Europe/Moscow",)"
         R"("provider":"local","source":"macos_app"}]})"},
        {"offline report", [&](auto &c) { runTask(c.reportOfflineUsage(base(), token, {usage})); }, "POST", "/v1/transcripts/offline/report",
         R"({"acknowledgements":[]})",
         R"({"items":[{"client_id":"c2","word_count":3,"language":"en","audio_duration_ms":1500,"created_at":"d2","recording_timezone":"UTC"}]})"},
        {"offline report empty", [&](auto &c) { runTask(c.reportOfflineUsage(base(), token, {})); }, "POST", "/v1/transcripts/offline/report",
         R"({"acknowledgements":[]})", R"({"items":[]})"},
        {"words", [&](auto &c) { runTask(c.fetchWordAnalytics(base(), token)); }, "GET", "/v1/analytics/words",
         R"({"today_words":1,"lifetime_words":2,"today_saved_seconds":3,"lifetime_saved_seconds":4})", {}},
        {"stats", [&](auto &c) { EXPECT_EQ(runTask(c.fetchTranscriptStats(base(), token)).totalWords, 1); }, "GET", "/v1/transcripts/stats",
         R"({"total_words":1,"total_saved_seconds":2,"total_transcripts":3,"today_words":4,"today_saved_seconds":5,)"
         R"("today_transcripts":6,"today_date":"2026-01-01","week_words":7,"week_start":"2025-12-29"})", {}},
    };
    for (const auto &e : table) {
        SCOPED_TRACE(e.name);
        server.clearRequests();
        replies.push(e.method, QString::fromUtf8(e.path), FakeResponse::json(200, e.reply));
        auto client = rig.client();
        e.call(client);
        ASSERT_EQ(server.requests().size(), 1u);
        const auto r = last();
        EXPECT_EQ(r.method, e.method);
        // The time zone is the only query parameter of each call in this table, so it can be added
        // here and not in the rows.
        EXPECT_EQ(r.rawTarget, e.path + "?timezone=" + tz());
        EXPECT_EQ(r.header("Authorization"), "Bearer " + token.toUtf8());
        // Compared byte for byte, unlike in the test above: a changed key order fails here.
        EXPECT_EQ(r.body, e.body);
        // A call without a body must not announce a content type either.
        EXPECT_EQ(r.header("Content-Type"), e.body.isEmpty() ? QByteArray() : QByteArray("application/json"));
    }
}

TEST_F(EndpointsTest, PathIdentifiersMustBeUuids)
{
    auto client = rig.client();
    // The id becomes part of the path, so "../auth/me" could turn this into a DELETE of another
    // resource. The check comes before sending.
    EXPECT_THROW(runTask(client.deleteDevice(base(), token, QStringLiteral("../auth/me"))), InvalidIdentifierError);
    EXPECT_THROW(runTask(client.deleteConversation(base(), token, QStringLiteral("x/../../v1/auth/me"))), InvalidIdentifierError);
    EXPECT_THROW(runTask(client.setTranscriptArchived(base(), token, QStringLiteral("a?b"), true)), InvalidIdentifierError);
    // An empty id would leave the path ending at "/v1/transcripts/sync/", so it is refused like a
    // malformed one.
    EXPECT_THROW(runTask(client.deleteSyncedTranscript(base(), token, QStringLiteral(""))), InvalidIdentifierError);
    try {
        // This call reports a bad id in another way, as a VeskoAPIError of kind invalidResponse.
        // Code that handles both sorts of call has to expect both errors.
        runTask(client.fetchUploadStatus(base(), token, QStringLiteral("not-a-uuid")));
        FAIL();
    } catch (const VeskoAPIError &e) {
        EXPECT_EQ(e.kind(), VeskoAPIError::Kind::invalidResponse);
    }
    // None of the five calls got as far as the network.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(EndpointsTest, TrashAndDeleteNeedTheServersAcknowledgement)
{
    auto client = rig.client();
    const QString lower = kId.toLower();
    // Replies wait under the lower-case path only, so the calls below, given the upper-case id,
    // find them only if the client lowers it.
    const QString path = "/v1/transcripts/sync/" + lower + "/archive";
    // Runs a call that must fail although the server answers 200. A reply that does not confirm
    // the change is reported with kind network and a text that names the action; a call that
    // returns normally is a failure too.
    auto expectNetwork = [&](auto &&f, const char *text) {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const VeskoAPIError &e) {
            EXPECT_EQ(e.kind(), VeskoAPIError::Kind::network);
            EXPECT_EQ(e.description(), QString::fromUtf8(text));
        }
    };
    // The reply repeats the id in upper case while the path had it in lower case: the two are
    // compared without regard to case. The result is the server's archive time.
    replies.push("PUT", path, FakeResponse::json(200, R"({"id":")" + kId.toUtf8() + R"(","archived":true,"archived_at":"t"})"));
    EXPECT_EQ(runTask(client.setTranscriptArchived(base(), token, kId, true)), QStringLiteral("t"));
    EXPECT_EQ(lastBody(), nlohmann::json({{"archived", true}}));
    // The flag alone is not enough: moving to the trash also needs the time in "archived_at".
    replies.push("PUT", path, FakeResponse::json(200, R"({"id":")" + lower.toUtf8() + R"(","archived":true})"));
    expectNetwork([&] { runTask(client.setTranscriptArchived(base(), token, kId, true)); }, "Сервер не подтвердил корзину.");
    // The opposite case: a record taken out of the trash must not still carry an archive time. The
    // flag is right, but the reply contradicts itself and is refused.
    replies.push("PUT", path, FakeResponse::json(200, R"({"id":")" + lower.toUtf8() + R"(","archived":false,"archived_at":"t"})"));
    expectNetwork([&] { runTask(client.setTranscriptArchived(base(), token, kId, false)); }, "Сервер не подтвердил корзину.");

    const QString del = "/v1/transcripts/sync/" + lower;
    // The id matches, but "deleted" is false, so status 200 alone does not count as done.
    replies.push("DELETE", del, FakeResponse::json(200, R"({"id":")" + lower.toUtf8() + R"(","deleted":false})"));
    expectNetwork([&] { runTask(client.deleteSyncedTranscript(base(), token, kId)); }, "Сервер не подтвердил удаление записи.");
    replies.push("DELETE", del, FakeResponse::json(200, R"({"id":")" + kId.toUtf8() + R"(","deleted":true})"));
    EXPECT_NO_THROW(runTask(client.deleteSyncedTranscript(base(), token, kId)));
}

TEST_F(EndpointsTest, DirectoryAbsentIsNothingButServerErrorsThrow)
{
    auto client = rig.client();
    // Only the missing directory reads as "nothing saved yet". The 500 below has to throw, or a
    // caller could take a failing server for an empty directory and save over it.
    replies.push("GET", "/v1/conversations/directory", FakeResponse::json(404, R"({"error":{"code":"not_found","message":"m"}})"));
    EXPECT_FALSE(runTask(client.fetchConversationDirectory(base(), token)));
    replies.push("GET", "/v1/conversations/directory", FakeResponse::json(500, "{}"));
    try {
        runTask(client.fetchConversationDirectory(base(), token));
        FAIL();
    } catch (const VeskoAPIError &e) {
        EXPECT_EQ(e.statusCode(), 500);
    }
    replies.push("GET", "/v1/conversations/directory", FakeResponse::json(200, R"({"updated_at":"u","payload":"{}"})"));
    EXPECT_EQ(runTask(client.fetchConversationDirectory(base(), token))->updatedAt, QStringLiteral("u"));
    // Here the absence comes with status 200: a reply without a "dictionary" member gives nothing,
    // not an error.
    replies.push("GET", "/v1/dictionary", FakeResponse::json(200, "{}"));
    EXPECT_FALSE(runTask(client.fetchDictionary(base(), token)));
}

TEST_F(EndpointsTest, DeviceRegistrationConflictAndPushBinding)
{
    auto client = rig.client();
    rig.appGroup.setValue("Vesko.currentUserId", kSub);
    const QUuid installation = rig.identity.installationID();
    const QUuid scoped = rig.identity.accountScopedID(installation, kSub);

    // Three replies for one call. The installation id meets a conflict, so the client tries again
    // with the id scoped to the account. That reply reports push binding version 2, and only then
    // does a third request carry the push token.
    replies.push("POST", "/v1/devices/register", FakeResponse::json(409, R"({"error":{"code":"device_conflict","message":"m"}})"));
    replies.push("POST", "/v1/devices/register", FakeResponse::json(200, R"({"push_binding_version":2})"));
    replies.push("POST", "/v1/devices/register", FakeResponse::json(200, "{}"));
    runTask(client.registerDevice(base(), token, installation, QStringLiteral("pt")));
    const auto requests = server.requests("POST", "/v1/devices/register");
    ASSERT_EQ(requests.size(), 3u);
    const auto first = nlohmann::json::parse(requests[0].body.toStdString());
    EXPECT_EQ(first["device_id"], upperUuid(installation).toStdString());
    EXPECT_EQ(first["platform"], "macos");
    EXPECT_EQ(first["keyboard_enabled"], false);
    // Values that do not apply are left out rather than sent as null. The push token is held back
    // from this first request although the caller passed one.
    EXPECT_FALSE(first.contains("active_input_modes_count"));
    EXPECT_FALSE(first.contains("push_token"));
    EXPECT_FALSE(first.contains("push_token_type"));
    EXPECT_EQ(first["timezone"], VeskoAPIClient::currentTimeZoneId().toStdString());
    const auto third = nlohmann::json::parse(requests[2].body.toStdString());
    // After the conflict the scoped id stays in use for the request that binds the token.
    EXPECT_EQ(third["device_id"], upperUuid(scoped).toStdString());
    EXPECT_EQ(third["push_token"], "pt");
    EXPECT_EQ(third["push_token_type"], "apns");
    // The switch to the scoped id is remembered per account in the app group's settings.
    EXPECT_TRUE(rig.appGroup.boolValue("Vesko.scopedDeviceIdentity." + kSub));

    // Binding version 1, or no push token: one request.
    server.clearRequests();
    // The call starts with the scoped id, so there is no conflict to settle, and version 1 does
    // not lead to the extra request with the token.
    replies.push("POST", "/v1/devices/register", FakeResponse::json(200, R"({"push_binding_version":1})"));
    runTask(client.registerDevice(base(), token, scoped, QStringLiteral("pt")));
    EXPECT_EQ(server.requests().size(), 1u);

    // A conflict for an id that is not the installation id is thrown, with no retry.
    server.clearRequests();
    replies.push("POST", "/v1/devices/register", FakeResponse::json(409, R"({"error":{"code":"device_conflict","message":"m"}})"));
    EXPECT_THROW(runTask(client.registerDevice(base(), token, scoped)), VeskoAPIError);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(EndpointsTest, CrashReportPayloadAndStatus)
{
    auto client = rig.client();
    const QUuid id = QUuid::fromString(kId);
    // Valid JSON that is not an object is refused just like text that is not JSON. The client
    // makes the error itself, in the shape of a server's 400 with a backend code, so callers can
    // treat both alike; the check after the loop shows nothing was sent.
    for (const QByteArray &bad : {QByteArray("[1]"), QByteArray("not json")}) {
        try {
            runTask(client.uploadCrashReport(base(), token, id, QStringLiteral("crash"), bad));
            FAIL();
        } catch (const VeskoAPIError &e) {
            EXPECT_EQ(e.statusCode(), 400);
            EXPECT_EQ(e.backendCode(), QStringLiteral("invalid_crash_report"));
            EXPECT_EQ(e.description(), QStringLiteral("Некорректный отчёт о падении."));
        }
    }
    EXPECT_TRUE(server.requests().empty());
    replies.push("POST", "/v1/diagnostics/crash-reports", FakeResponse::json(200, R"({"status":"stored"})"));
    // Returns the status as a number. The payload goes in with its keys as z, a and, inside, y, b.
    EXPECT_EQ(runTask(client.uploadCrashReportStatus(base(), token, id, QStringLiteral("hang"), R"({"z":1,"a":{"y":2,"b":3}})")), 200);
    // Keys come out sorted at both levels, a before z and b before y, and the id in lower case.
    // The same report thus gives the same bytes, whatever order its keys had.
    EXPECT_EQ(last().body, R"({"kind":"hang","payload":{"a":{"b":3,"y":2},"z":1},"report_id":"7e1d2c3b-4a59-4f68-8e7d-6c5b4a392817"})");
    // A 429 comes back as a value and is not thrown, so the caller can decide on it; the crash
    // report pass stops at such a status.
    replies.push("POST", "/v1/diagnostics/crash-reports", FakeResponse::json(429, "{}"));
    EXPECT_EQ(runTask(client.uploadCrashReportStatus(base(), token, id, QStringLiteral("crash"), "{}")), 429);
}

TEST_F(EndpointsTest, StatusPollLowerCasesAndIsBounded)
{
    auto client = rig.client();
    const QString path = "/v1/transcriptions/requests/" + kId.toLower();
    replies.push("GET", path, FakeResponse::json(200, R"({"state":"complete"})"));
    const auto status = runTask(client.fetchUploadStatus(base(), token, kId));
    EXPECT_EQ(status.state, QStringLiteral("complete"));
    EXPECT_FALSE(status.transcript);

    // The request's own 10 s time-out comes first.
    replies.push("GET", path, FakeResponse::hanging());
    auto task = client.fetchUploadStatus(base(), token, kId);
    // The clock may move only once the request is on its way; a time-out that has not started
    // would not see the advance. The count is 2 because the answered request above is still
    // recorded.
    ASSERT_TRUE(spinUntil([&] { return server.count("GET", path) == 2; }));
    // 11 s is past the request's 10 s but short of the 15 s limit on the whole poll, so only the
    // first can have ended it. The error text tells the two apart.
    rig.clock.advance(std::chrono::seconds(11));
    try {
        runTask(std::move(task));
        FAIL();
    } catch (const VeskoAPIError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("Сервер долго отвечает. Попробуй ещё раз."));
    }

    // With a longer request time-out the 15 s limit decides.
    auto request = VeskoAPIClient::makeRequest(base(), path, "GET", token);
    // 60 s puts the request's own time-out well beyond the limit, so the 15 s advance below can
    // only trip the limit. Its text asks to repeat the check rather than saying that the server is
    // slow.
    request.timeout = 60;
    replies.push("GET", path, FakeResponse::hanging());
    auto bounded = client.fetchUploadStatusWithinLimit(request);
    ASSERT_TRUE(spinUntil([&] { return server.count("GET", path) == 3; }));
    rig.clock.advance(std::chrono::seconds(15));
    try {
        runTask(std::move(bounded));
        FAIL();
    } catch (const VeskoAPIError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("Не удалось проверить сохранение записи. Повтори попытку."));
    }
    // A reply with no state and an empty transcript is an error, not a status with blanks in it.
    EXPECT_THROW(wire::decode<CloudUploadStatus>(R"({"transcript":{}})"), json::DecodeError);
}

TEST_F(EndpointsTest, HealthWarmUpCarriesNoToken)
{
    auto client = rig.client();
    replies.push("HEAD", "/v1/health", FakeResponse::json(200, ""));
    // The call gives nothing to wait for, so the test watches the server for the request instead.
    client.checkHealth(base());
    ASSERT_TRUE(spinUntil([&] { return server.count("HEAD", "/v1/health") == 1; }));
    EXPECT_EQ(last().header("Authorization"), "");
    EXPECT_EQ(last().header("X-Vesko-Platform"), "macos");
    // A space in front makes the address unusable. The call must pass over it quietly: no
    // exception, no request.
    client.checkHealth(" " + base());
    // Gives a request sent by mistake the chance to arrive before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.count("HEAD", "/v1/health"), 1);
}

TEST_F(EndpointsTest, SnapshotPageNormalisesIdsAndDefaultsAuthoritative)
{
    auto client = rig.client();
    // The first item uses snake_case names and a UUID in upper case, the second camelCase names
    // and an id that is no UUID. Both spellings are read; only the UUID is lowered, and "legacy-1"
    // passes unchanged.
    replies.push("GET", "/v1/transcripts/sync/snapshot",
                   FakeResponse::json(200, R"({"items":[
        {"id":")" + kId.toUtf8() + R"(","status":"s","language":"ru","mode":"m","raw_text":"r","clean_text":"c","created_at":"t"},
        {"id":"legacy-1","status":"s","language":"ru","mode":"m","rawText":"r","cleanText":"c","createdAt":"t"}],"next_cursor":"n"})"));
    const auto page = runTask(client.fetchTranscriptSnapshot(base(), token, 2, std::nullopt));
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].id, kId.toLower());
    EXPECT_EQ(page.items[1].id, QStringLiteral("legacy-1"));
    // The reply says nothing of it, and a page must not count as authoritative unless the server
    // says so.
    EXPECT_FALSE(page.authoritative);
    EXPECT_EQ(page.nextCursor, QStringLiteral("n"));
}

TEST_F(EndpointsTest, ChangePageCarriesSharedItemsAndTheServersFlags)
{
    auto client = rig.client();
    // A deleted record arrives as an ordinary item whose status says "deleted", with its texts and
    // archive time still filled in. The reader has to look at the status before treating an item
    // as live.
    replies.push("GET", "/v1/transcripts/sync/changes",
                 FakeResponse::json(200, R"({"authoritative":true,"protocol_version":2,"items":[
        {"id":")" + kId.toUtf8() + R"(","status":"deleted","language":"ru","mode":"m","raw_text":"r","clean_text":"c","created_at":"t",
         "updated_at":"u","archived_at":"a"}],"sync_token":"s8:7","has_more":true,"next_cursor":"n"})"));
    const auto page = runTask(client.fetchTranscriptChanges(base(), token, 10, QStringLiteral("s8:6")));
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0].id, kId.toLower());
    EXPECT_EQ(page.items[0].status, QStringLiteral("deleted"));
    EXPECT_EQ(page.items[0].updatedAt, QStringLiteral("u"));
    EXPECT_EQ(page.items[0].archivedAt, QStringLiteral("a"));
    EXPECT_EQ(page.authoritative, true);
    EXPECT_EQ(page.protocolVersion, 2);
    EXPECT_EQ(page.syncToken, QStringLiteral("s8:7"));
    EXPECT_EQ(page.hasMore, true);
    EXPECT_EQ(page.nextCursor, QStringLiteral("n"));

    // Flags the service leaves out stay absent: the engine decides what absence means.
    replies.push("GET", "/v1/transcripts/sync/changes", FakeResponse::json(200, R"({"items":[]})"));
    const auto bare = runTask(client.fetchTranscriptChanges(base(), token, 10, QStringLiteral("s8:6")));
    EXPECT_FALSE(bare.authoritative || bare.protocolVersion || bare.syncToken || bare.hasMore || bare.nextCursor);
}

TEST_F(EndpointsTest, WireRecordRules)
{
    using wire::decode;
    // Both spellings of a name are read alike. "NextCursor" below is neither of them, so it is
    // ignored as unknown and the cursor stays absent.
    const auto a = decode<ConversationSnapshotPage>(R"({"items":[],"next_cursor":"x","sync_checkpoint":"c"})");
    const auto b = decode<ConversationSnapshotPage>(R"({"items":[],"nextCursor":"x","syncCheckpoint":"c"})");
    EXPECT_EQ(a.nextCursor, b.nextCursor);
    EXPECT_FALSE(decode<ConversationSnapshotPage>(R"({"items":[],"NextCursor":"x","sync_checkpoint":"c"})").nextCursor);
    // The cursor may be missing, since the last page has none, but the checkpoint may not: without
    // it later changes could not be asked for.
    EXPECT_THROW(decode<ConversationSnapshotPage>(R"({"items":[]})"), json::DecodeError);
    // All members but "deleted" are here and it still fails, while "deleted" alone is enough
    // below. An item that does not say whether it was deleted cannot be applied.
    EXPECT_THROW(decode<ConversationSyncItem>(R"({"kind":"k","id":"i","created_at":"c","updated_at":"u","payload":"p"})"), json::DecodeError);
    const auto only = decode<ConversationSyncItem>(R"({"deleted":true})");
    EXPECT_TRUE(only.deleted);
    EXPECT_FALSE(only.kind);
    // Both lists are required even when empty; only the title may be missing.
    EXPECT_THROW(decode<ConversationSummaryResponse>(R"({"tasks":[]})"), json::DecodeError);
    EXPECT_THROW(decode<ConversationSummaryResponse>(R"({"decisions":[]})"), json::DecodeError);
    EXPECT_FALSE(decode<ConversationSummaryResponse>(R"({"decisions":[],"tasks":[]})").title);
    // The keys of this map are the user's words, not member names. Turning snake_case into
    // camelCase here would change "wrong_form" to "wrongForm" and the correction would no longer
    // match.
    const auto dict = decode<UserDictionaryResponse>(R"({"dictionary":{"correction_pairs":{"wrong_form":"right"},"custom_words":[]}})");
    EXPECT_EQ(dict.dictionary->correctionPairs.at(QStringLiteral("wrong_form")), QStringLiteral("right"));
    // A null dictionary is fine when reading it, but not in the reply to changes below, which has
    // to carry the resulting dictionary.
    EXPECT_FALSE(decode<UserDictionaryResponse>(R"({"dictionary":null})").dictionary);
    EXPECT_THROW(decode<DictionaryOperationsResponse>(R"({"dictionary":null,"acknowledged_ids":[]})"), json::DecodeError);
    // Null means there is no summary. One that is present but cannot be decoded throws instead of
    // passing as none.
    EXPECT_FALSE(decode<DailySummaryResponse>(R"({"summary":null})").summary);
    EXPECT_THROW(decode<DailySummaryResponse>(R"({"summary":{"id":"i","date":"d","text":"t","transcript_count":1,"created_at":"c"}})"),
                 json::DecodeError);
    // Only the third member is set, and the other two are left out. Sent as null they might be
    // taken as a wish to clear them.
    EXPECT_EQ(json::writeJson(ProfileUpdatePayload{std::nullopt, std::nullopt, QStringLiteral("u")}.toJson()), R"({"avatar_url":"u"})");
    SupportTicketPayload ticket;
    ticket.category = QStringLiteral("bug");
    ticket.message = QStringLiteral("m");
    ticket.screenshotUrls = std::vector<QString>{QStringLiteral("s")};
    // The source was not set by this test: "macos_app" is the ticket's default. The optional
    // members that were left alone do not appear.
    EXPECT_EQ(json::writeJson(ticket.toJson()), R"({"category":"bug","message":"m","source":"macos_app","screenshot_urls":["s"]})");
    const SyncLocalItem item{QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("ru"), 2, 900, QStringLiteral("d"), std::nullopt,
                             QStringLiteral("cloud"), QStringLiteral("app")};
    // With no recording time zone its key is left out, and the members around it keep their order.
    EXPECT_EQ(json::writeJson(item.toJson()),
              R"({"client_id":"c","text":"t","language":"ru","word_count":2,"audio_duration_ms":900,"created_at":"d","provider":"cloud","source":"app"})");

    NotificationPreferences prefs{true, 9, false, QStringLiteral("Europe/Moscow"), QStringLiteral("ru")};
    // Out of the five values only the named one is sent, here the hour 9, together with the time
    // zone, which gives that hour its meaning.
    EXPECT_EQ(prefs.changes({QStringLiteral("daily_summary_hour")}), nlohmann::json({{"daily_summary_hour", 9}, {"timezone", "Europe/Moscow"}}));
}

TEST_F(EndpointsTest, HistoryCursor)
{
    SharedTranscriptSnapshot s;
    s.createdAt = QStringLiteral("2026-03-01T08:00:00.000Z");
    s.id = QStringLiteral("not-a-uuid");
    // No cursor can be made from an id that is not a UUID, even with a valid creation time.
    EXPECT_FALSE(TranscriptSearchPage::makeCursor(s));
    s.id = kId;
    const auto upper = TranscriptSearchPage::makeCursor(s);
    s.id = kId.toLower();
    // The id is lowered before encoding, so one record gives one cursor whichever case its id came
    // in.
    EXPECT_EQ(TranscriptSearchPage::makeCursor(s), upper);
    ASSERT_TRUE(upper->startsWith(QStringLiteral("h8:")));
    // The URL-safe alphabet without padding: plus, slash and equals signs would need escaping in a
    // query.
    EXPECT_FALSE(upper->contains(u'+') || upper->contains(u'/') || upper->contains(u'='));
    // The prefix "h8:" is 3 characters long; the encoded JSON starts after it.
    const auto decoded = QByteArray::fromBase64(upper->mid(3).toLatin1(), QByteArray::Base64UrlEncoding);
    EXPECT_EQ(nlohmann::json::parse(decoded.toStdString()),
              nlohmann::json({{"created", "2026-03-01T08:00:00.000Z"}, {"id", kId.toLower().toStdString()}}));
}

} // namespace
