// A finished summary's notice and system notification: only for the signed-in account's loaded
// conversations, each notice removed by its own 8 s timer, the permission asked once, the
// texts (private mode hides the title), and opening the conversation from the notice.
#include <conversations/engine/summarynotices.h>

#include "fakeusernotifications.h"

#include "virtualclock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vesko;
using namespace vesko::conversations;
using namespace std::chrono_literals;
using Authorization = shell::UserNotifications::Authorization;

namespace {

using FakeCenter = shell::FakeUserNotifications;

// The sources given to SummaryNotices are lambdas that read the members below at the moment of the
// call, so a test signs out, switches the loaded owner or turns on private mode by plain
// assignment between two calls. No new notices object is needed for that.
class SummaryNoticesTest : public ::testing::Test {
protected:
    // Members, not file constants: in a unity batch those would hide other files' names.
    static inline const QString kUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    static inline const QString kOther = QStringLiteral("9b2f4c1e-0d3a-4f5b-8c6d-7e8f9a0b1c2d");
    static inline const QString kConversation = QStringLiteral("8a7f3c1e-1111-4222-8333-444455556666");

    SummaryNoticesTest()
    {
        SummaryNotices::Sources sources;
        sources.signedInUser = [this] { return user; };
        sources.ownerID = [this] { return owner; };
        sources.hasRecord = [this](const QString &id) { return records.contains(id); };
        sources.isPrivateMode = [this] { return privateMode; };
        sources.isApplicationActive = [this] { return active; };
        sources.open = [this](const QString &id) { opened.append(id); };
        notices = std::make_unique<SummaryNotices>(clock, std::move(sources), center);
    }

    // Each call draws a new id, so two completions for the same conversation remain different
    // values and a test can tell which of them is the current notice.
    SummaryCompletion completion(bool updated = false, const QString &ownerID = kUser) const
    {
        return {QUuid::createUuid(), ownerID, kConversation, QStringLiteral("Планёрка"), updated};
    }
    void advance(Duration by)
    {
        // Moving the clock ends the timers that are due; the round of events then runs what they
        // queued, so the caller sees the state after the timers and not before it.
        clock.advance(by);
        QCoreApplication::processEvents();
    }

    VirtualClock clock;
    std::shared_ptr<FakeCenter> center = std::make_shared<FakeCenter>();
    // An empty user means signed out, and an empty owner means that no conversations are loaded.
    std::optional<QString> user = kUser;
    std::optional<QString> owner = kUser;
    QStringList records{kConversation};
    bool privateMode = false;
    // The application counts as being in the background unless a test says otherwise, so
    // finished() also tries to post a notification. Tests that look only at the notice set this to
    // true.
    bool active = false;
    QStringList opened;
    // Declared last and so destroyed first, while the clock, the center and the members read by
    // its sources still exist.
    std::unique_ptr<SummaryNotices> notices;
};

TEST_F(SummaryNoticesTest, OnlyTheSignedInAccountsLoadedConversationsCount)
{
    // The signed-in user, the loaded owner and the summary's owner must all agree, letter case
    // aside. The first four cases each break one of these; the capitals case differs from the last
    // one in case only.
    const struct {
        const char *name;
        std::optional<QString> user;
        std::optional<QString> owner;
        QString completionOwner;
        bool counts;
    } cases[] = {
        {"another account's summary", kUser, kUser, kOther, false},
        {"another account's conversations loaded", kUser, kOther, kUser, false},
        {"no conversations loaded", kUser, std::nullopt, kUser, false},
        {"signed out", std::nullopt, kUser, kUser, false},
        {"the user's id in capitals", kUser.toUpper(), kUser, kUser, true},
        {"the account's own", kUser, kUser, kUser, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        user = c.user;
        owner = c.owner;
        // The cases share one object, so the notice and the posted requests of the case before
        // must go, or they would be taken for the result of this one.
        notices->setNotice(std::nullopt);
        center->added.clear();
        // The counter runs on through the cases, so it is compared with its value just before the
        // call. A summary that does not count must be turned away before the permission is even
        // read.
        const int reads = center->settingsReads;
        const auto finished = completion(false, c.completionOwner);
        notices->finished(finished);
        EXPECT_EQ(notices->notice().has_value(), c.counts);
        EXPECT_EQ(center->added.size(), c.counts ? 1u : 0u);
        if (!c.counts) {
            EXPECT_EQ(center->settingsReads, reads);
        }
    }
}

TEST_F(SummaryNoticesTest, TheBackgroundAlsoGetsTheNotificationWithItsTexts)
{
    // With the application in front the notice is enough: nothing is posted and the notification
    // settings are not read.
    active = true;
    const auto first = completion(false);
    notices->finished(first);
    EXPECT_EQ(notices->notice(), first);
    EXPECT_TRUE(center->added.empty());
    EXPECT_EQ(center->settingsReads, 0);

    active = false;
    const auto second = completion(true);
    notices->finished(second);
    EXPECT_EQ(notices->notice(), second);
    ASSERT_EQ(center->added.size(), 1u);
    const auto &request = center->added[0];
    // The identifier comes from the summary's own id in capitals without braces, so two summaries
    // of one conversation get separate notifications.
    EXPECT_EQ(request.identifier, QStringLiteral("conversation-summary-") + second.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(request.title, QStringLiteral("Итоги разговора обновлены"));
    EXPECT_EQ(request.body, QStringLiteral("Планёрка"));
    EXPECT_TRUE(request.defaultSound);
    // The notification names the owner as well as the conversation, so the account it belongs to
    // can be told from the notification alone.
    EXPECT_EQ(request.userInfo, (QVariantMap{{"type", "conversation_summary"}, {"owner", kUser}, {"conversation", kConversation}}));

    // Private mode hides the title; the new/refreshed title stays.
    privateMode = true;
    notices->finished(completion(false));
    ASSERT_EQ(center->added.size(), 2u);
    EXPECT_EQ(center->added[1].title, QStringLiteral("Итоги разговора готовы"));
    EXPECT_EQ(center->added[1].body, QStringLiteral("Открой Vesko, чтобы прочитать итоги."));

    // A conversation that is gone gets the notice but no notification.
    records.clear();
    notices->finished(completion(false));
    EXPECT_TRUE(notices->notice());
    EXPECT_EQ(center->added.size(), 2u);
}

TEST_F(SummaryNoticesTest, PermissionIsAskedOnceAndOnlyAGrantPosts)
{
    // The first completion takes two reads of the settings and one request. The second finds the
    // refusal with a single read, which makes three in total, and does not ask again.
    center->status = Authorization::NotDetermined;
    center->answer = Authorization::Denied;
    notices->finished(completion());
    EXPECT_EQ(center->authorizationRequests, 1);
    EXPECT_EQ(center->settingsReads, 2);
    notices->finished(completion());
    EXPECT_EQ(center->authorizationRequests, 1);
    EXPECT_EQ(center->settingsReads, 3);
    EXPECT_TRUE(center->added.empty());

    // Here the status is set directly. Provisional permission is enough to post, while an
    // ephemeral one is handled like a refusal.
    const struct {
        Authorization status;
        bool posts;
    } cases[] = {{Authorization::Denied, false},
                 {Authorization::Ephemeral, false},
                 {Authorization::Provisional, true},
                 {Authorization::Authorized, true}};
    for (const auto &c : cases) {
        center->status = c.status;
        center->added.clear();
        notices->finished(completion());
        EXPECT_EQ(center->added.size(), c.posts ? 1u : 0u) << int(c.status);
    }
    // A refused request is dropped quietly.
    center->refuse = true;
    center->added.clear();
    // The center turning the request down must neither throw out of finished() nor cost the user
    // the notice inside the application.
    EXPECT_NO_THROW(notices->finished(completion()));
    EXPECT_TRUE(center->added.empty());
    EXPECT_TRUE(notices->notice());
}

// The first notice starts at 0 s and the second at 5 s. At 8 s the first timer finds a notice that
// is not its own and leaves it; the second is still there at 12.9 s and goes at 13 s.
TEST_F(SummaryNoticesTest, EachNoticeIsRemovedOnlyByItsOwnTimer)
{
    active = true;
    notices->finished(completion());
    advance(5s);
    const auto second = completion();
    notices->finished(second);
    advance(3s); // the first timer ends and finds the second notice
    EXPECT_EQ(notices->notice(), second);
    advance(4900ms);
    EXPECT_EQ(notices->notice(), second);
    advance(100ms);
    EXPECT_FALSE(notices->notice());
}

TEST_F(SummaryNoticesTest, TheTimerEndsWithTheNotices)
{
    active = true;
    const std::size_t before = clock.pendingTimers();
    notices->finished(completion());
    ASSERT_EQ(clock.pendingTimers(), before + 1);
    notices.reset();
    // The events run before the count so that a wait which ends through the event loop is gone
    // from the clock as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.pendingTimers(), before);
}

TEST_F(SummaryNoticesTest, OpeningTheNotice)
{
    active = true;
    const auto notice = completion();
    notices->finished(notice);

    // Deleted meanwhile: nothing happens and the notice stays.
    records.clear();
    notices->open(notice);
    EXPECT_EQ(notices->notice(), notice);
    EXPECT_TRUE(opened.isEmpty());

    records = {kConversation};
    // The conversation is loaded again, but this completion belongs to another account, so it must
    // not open anything. Only the next call meets both conditions, and it also takes the notice
    // away.
    notices->open(completion(false, kOther));
    EXPECT_TRUE(opened.isEmpty());
    notices->open(notice);
    EXPECT_FALSE(notices->notice());
    EXPECT_EQ(opened, QStringList{kConversation});
}

} // namespace
