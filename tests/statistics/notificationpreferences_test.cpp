// The notification preferences editor over a scripted service whose replies can be held:
// what needs an account, what a load adopts and when it is dropped, which keys a save sends
// and which outcome counts.
#include "notificationpreferences.h"

#include <coroutinetest.h>

#include <support/async.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace vesko;
using namespace vesko::statistics;

namespace {

// The time zone and language are fixed to values a test can recognise: "en" shows up in the editor
// after a load, while "Asia/Tokyo" must not.
NotificationPreferences preferencesWith(qint64 hour, bool push)
{
    NotificationPreferences p;
    p.dailySummaryEnabled = true;
    p.dailySummaryHour = hour;
    p.pushEnabled = push;
    p.timezone = QStringLiteral("Asia/Tokyo");
    p.summaryLanguage = QStringLiteral("en");
    return p;
}

// Each call answers with the next scripted reply (a throw when it holds none); a held call
// waits until `release()`.
class ScriptedPreferencesService final : public NotificationPreferencesService {
public:
    // Holds copies of the arguments, so a test can inspect a request long after the call ended.
    // `body` stays empty for fetches.
    struct Call {
        QString baseURL;
        QString token;
        Json body;
    };
    // An entry of `std::nullopt` is handed back as an answer; an empty queue is what makes the
    // call throw.
    std::vector<std::optional<NotificationPreferences>> fetchReplies;
    std::vector<std::optional<NotificationPreferences>> updateReplies;
    std::vector<Call> fetches;
    std::vector<Call> updates;
    bool hold = false;
    // Counts the calls parked at the gate. Tests spin on it to be sure a request has reached the
    // service before they act on the editor.
    int waiting = 0;

    void release()
    {
        // Cleared first, so calls made from here on answer without waiting.
        hold = false;
        // Held answers go on from the event loop, not inside this call.
        const auto gate = std::exchange(m_release, std::make_shared<AsyncEvent>());
        // A fresh gate is already in place, so a call held later waits for its own release instead
        // of passing through an event that was set before.
        gate->set();
    }

    // A QCoro task starts running when called, so the request is recorded before any wait, and
    // held or failing calls are counted too.
    QCoro::Task<std::optional<NotificationPreferences>> fetchNotificationPreferences(QString baseURL, QString token) override
    {
        fetches.push_back({baseURL, token, {}});
        co_return co_await answer(fetchReplies);
    }
    QCoro::Task<std::optional<NotificationPreferences>> updateNotificationPreferences(QString baseURL, QString token,
                                                                                     Json changes) override
    {
        updates.push_back({baseURL, token, changes});
        co_return co_await answer(updateReplies);
    }

private:
    // The reply is taken from the queue after the wait, not when the call arrives. Held calls
    // therefore share out the replies in the order they resume, and a test may still change the
    // queue while they wait.
    QCoro::Task<std::optional<NotificationPreferences>> answer(std::vector<std::optional<NotificationPreferences>> &replies)
    {
        if (hold) {
            ++waiting;
            // The local copy keeps the event alive: `release()` replaces the member and drops its
            // own pointer on return, before the waiting calls have gone on.
            const auto gate = m_release;
            co_await gate->wait();
            --waiting;
        }
        if (replies.empty())
            throw std::runtime_error("no reply");
        auto reply = replies.front();
        replies.erase(replies.begin());
        co_return reply;
    }

    std::shared_ptr<AsyncEvent> m_release = std::make_shared<AsyncEvent>();
};

class NotificationPreferencesTest : public ::testing::Test {
protected:
    ScriptedPreferencesService service;
    std::optional<NotificationPreferencesEditor::Account> account =
        NotificationPreferencesEditor::Account{QStringLiteral("user-1"), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("token-1")};
    // Declared last because it uses the two members above, and so destroyed first. The account is
    // read through the lambda at the time of asking, so a test switches accounts by assigning
    // `account`, with no notice to the editor.
    NotificationPreferencesEditor editor{&service, [this] { return account; }};

    // The assertion here ends only this helper, not the calling test, which goes on even if the
    // load failed.
    void loadHour(qint64 hour, bool push = true)
    {
        service.fetchReplies.push_back(preferencesWith(hour, push));
        vesko::test::runTask(editor.load());
        ASSERT_TRUE(editor.isLoaded());
    }
    // Spins the event loop until the save ends, whether it was confirmed or failed; the caller
    // checks the outcome.
    void waitForSave()
    {
        ASSERT_TRUE(vesko::test::spinUntil([&] { return !editor.isSaving(); }));
    }
};

TEST_F(NotificationPreferencesTest, WithoutACompleteAccountNothingIsAskedAndEditsAreRefused)
{
    using Account = NotificationPreferencesEditor::Account;
    const struct {
        const char *name;
        std::optional<Account> account;
    } cases[] = {
        {"signed out", std::nullopt},
        {"no token", Account{QStringLiteral("user-1"), QStringLiteral("http://127.0.0.1:9"), QString()}},
        {"no service address", Account{QStringLiteral("user-1"), QString(), QStringLiteral("token-1")}},
    };
    for (const auto &c : cases) {
        account = c.account;
        // Scripted so that a load which did go out would succeed and be noticed. Assigning instead
        // of appending keeps one reply per case, since none is consumed.
        service.fetchReplies = {preferencesWith(9, false)};
        vesko::test::runTask(editor.load());
        EXPECT_FALSE(editor.isLoaded()) << c.name;
        EXPECT_TRUE(service.fetches.empty()) << c.name;
        editor.save(QStringLiteral("push_enabled"));
        EXPECT_EQ(editor.saveError(), QStringLiteral("Сначала загрузи настройки уведомлений.")) << c.name;
        EXPECT_TRUE(service.updates.empty()) << c.name;
    }
}

TEST_F(NotificationPreferencesTest, ALoadAdoptsTheValuesButNotTheTimeZoneAndAFailureSaysSo)
{
    // Before a load the defaults are hour 22 and push on. The reply below differs in both, so
    // neither check can pass by chance.
    EXPECT_EQ(editor.values().dailySummaryHour, 22);
    EXPECT_TRUE(editor.values().pushEnabled);
    loadHour(9, false);
    ASSERT_EQ(service.fetches.size(), 1u);
    EXPECT_EQ(service.fetches[0].baseURL, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(service.fetches[0].token, QStringLiteral("token-1"));
    EXPECT_EQ(editor.values().dailySummaryHour, 9);
    EXPECT_FALSE(editor.values().pushEnabled);
    EXPECT_EQ(editor.values().summaryLanguage, QStringLiteral("en"));
    // The reply carried "Asia/Tokyo", yet the editor's own field stays empty.
    EXPECT_TRUE(editor.values().timezone.isEmpty());
    EXPECT_FALSE(editor.isLoading());

    vesko::test::runTask(editor.load()); // no reply scripted: the request fails
    EXPECT_EQ(editor.loadError(), QStringLiteral("Не удалось загрузить настройки уведомлений. Повтори попытку."));
    // A failed reload leaves the values of the last good one in place.
    EXPECT_EQ(editor.values().dailySummaryHour, 9);
    EXPECT_FALSE(editor.isLoading());
}

TEST_F(NotificationPreferencesTest, AHeldLoadIsDroppedAfterAnEditOrAnAccountChange)
{
    for (const bool switchAccount : {false, true}) {
        account->userID = QStringLiteral("user-1");
        editor.reset();
        loadHour(9);
        // The hours tell the sources apart: 9 was loaded, 6 is the edit and its confirmation, and
        // 15 can come only from the held load.
        service.updateReplies = {preferencesWith(6, true)};
        service.fetchReplies = {preferencesWith(15, true)};
        service.hold = true;
        bool done = false;
        std::exception_ptr error;
        // Started without blocking, so the test can act while the request is parked; `done` turns
        // true once the load has finished.
        auto loading = vesko::test::detail::captureVoid(editor.load(), error, done);
        ASSERT_TRUE(vesko::test::spinUntil([&] { return service.waiting == 1; })) << switchAccount;
        if (switchAccount) {
            account->userID = QStringLiteral("user-2");
        } else {
            editor.setDailySummaryHour(6);
            // The hold is still on here, and the single release below lets both the load and this
            // save go on.
            editor.save(QStringLiteral("daily_summary_hour"));
        }
        service.release();
        ASSERT_TRUE(vesko::test::spinUntil([&] { return done && service.waiting == 0; })) << switchAccount;
        if (!switchAccount)
            waitForSave();
        // The round with the edit ends at 6 and the other one keeps no promise about the hour, so
        // the shared check only rules out 15.
        EXPECT_NE(editor.values().dailySummaryHour, 15) << switchAccount;
        EXPECT_FALSE(editor.loadError()) << switchAccount;
    }
    // The next load belongs to the new account and starts from the defaults.
    service.hold = false;
    // With no reply this load fails and can adopt nothing, so the 22 below has to be the default
    // and not the 9 loaded for the first user.
    service.fetchReplies = {};
    vesko::test::runTask(editor.load());
    EXPECT_FALSE(editor.isLoaded());
    EXPECT_EQ(editor.values().dailySummaryHour, 22);
}

TEST_F(NotificationPreferencesTest, ASaveSendsTheEditedKeysWithTheTimeZoneAndRetriesThemAfterAFailure)
{
    loadHour(20);
    editor.setDailySummaryHour(8);
    editor.save(QStringLiteral("daily_summary_hour"));
    EXPECT_TRUE(editor.isSaving());
    waitForSave(); // no reply scripted: the save fails
    EXPECT_EQ(editor.saveError(), QStringLiteral("Не удалось подтвердить сохранение настроек. Повтори сохранение."));
    EXPECT_EQ(editor.values().dailySummaryHour, 8);
    ASSERT_EQ(service.updates.size(), 1u);
    const Json body = service.updates[0].body;
    // Just the edited hour and the time zone; the untouched push setting and language are left
    // out.
    EXPECT_EQ(body.size(), 2u);
    EXPECT_EQ(body.at("daily_summary_hour").get<int>(), 8);
    EXPECT_TRUE(body.contains("timezone"));

    // A load waits while the unsaved edit is shown.
    vesko::test::runTask(editor.load());
    // Still the one fetch made by `loadHour`, so the unsaved 8 could not be overwritten by a
    // server value.
    EXPECT_EQ(service.fetches.size(), 1u);

    service.updateReplies = {preferencesWith(8, true)};
    // "retry" adds no key of its own: the body must equal the failed one exactly.
    editor.save(QStringLiteral("retry"));
    waitForSave();
    ASSERT_EQ(service.updates.size(), 2u);
    EXPECT_EQ(service.updates[1].body, body);
    EXPECT_FALSE(editor.saveError());

    // Nothing left to confirm: a retry sends nothing.
    editor.save(QStringLiteral("retry"));
    EXPECT_FALSE(editor.isSaving());
    EXPECT_EQ(service.updates.size(), 2u);
}

TEST_F(NotificationPreferencesTest, OnlyTheNewestOfOverlappingSavesCountsAndResetDropsARunningOne)
{
    loadHour(20);
    // The first save is answered with 5 and the second with 7, and neither matches the edited 6,
    // so the final hour shows whose answer was adopted.
    service.updateReplies = {preferencesWith(5, true), preferencesWith(7, false)};
    service.hold = true;
    std::vector<qint64> hours;
    // Records the hour at every change signal, which catches a 5 that appears briefly and is then
    // replaced by 7.
    QObject::connect(&editor, &NotificationPreferencesEditor::changed, &editor,
                     [&] { hours.push_back(editor.values().dailySummaryHour); });
    editor.setDailySummaryHour(6);
    editor.save(QStringLiteral("daily_summary_hour"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return service.waiting == 1; }));
    editor.setPushEnabled(false);
    editor.save(QStringLiteral("push_enabled"));
    service.release();
    waitForSave();
    ASSERT_EQ(service.updates.size(), 2u);
    // Hour, push and time zone: the first save is not confirmed yet, so its key travels again with
    // the second.
    EXPECT_EQ(service.updates[1].body.size(), 3u);
    EXPECT_EQ(service.updates[1].body.at("daily_summary_hour").get<int>(), 6);
    EXPECT_EQ(editor.values().dailySummaryHour, 7);
    EXPECT_EQ(std::count(hours.begin(), hours.end(), 5), 0);

    service.updateReplies = {preferencesWith(3, true)};
    service.hold = true;
    editor.setDailySummaryHour(3);
    editor.save(QStringLiteral("daily_summary_hour"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return service.waiting == 1; }));
    // The answer with hour 3 arrives after this reset and must not bring back the loaded state;
    // the hour stays at the default 22.
    editor.reset();
    service.release();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return service.waiting == 0; }));
    EXPECT_FALSE(editor.isLoaded());
    EXPECT_FALSE(editor.isSaving());
    EXPECT_EQ(editor.values().dailySummaryHour, 22);
}

} // namespace
