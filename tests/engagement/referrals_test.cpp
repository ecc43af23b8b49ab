// The invitation programme: the snapshot's two JSON forms and validity rule, the share text,
// the store's cache, throttle, joined requests and scope guard on a virtual clock, and what the
// settings pane shows of it.
#include <service/veskoapierror.h>
#include <engagement/referralrecords.h>
#include <engagement/referralsstore.h>
#include <engagement/views/referralspanemodel.h>

#include "coroutinetest.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <support/cancellation.h>
#include <support/clock.h>
#include <support/jsoncoding.h>
#include <support/typedsettings.h>

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace vesko;
using namespace vesko::engagement;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// One friend as the service sends it, in snake_case. The moment and the 350 words are fixed, and
// the decoding test expects exactly these values.
Json wireFriend(const std::string &id, const std::string &name, const std::string &status = "active")
{
    return Json{{"id", id}, {"name", name}, {"accepted_at", "2026-03-01T09:05:00Z"}, {"words", 350}, {"status", status}};
}

// A body that both decodes and passes the validity rule: limit 10, threshold 1000, 2 used, one
// friend. It is built anew on every call, so a test may damage its copy without touching the next
// one.
Json wireSnapshot()
{
    return Json{{"enabled", true},         {"code", "ANNA-42"},     {"invite_limit", 10},
                {"used_invites", 2},       {"can_invite", true},    {"threshold_words", 1000},
                {"install_url", "https://apps.example/vesko"},      {"friends", Json::array({wireFriend("f1", "Оля")})}};
}

// Goes through the real decoder, so a break in decoding also shows in the store and pane tests.
// The code can be replaced, which lets a test tell by "CACHED", "JOINED" or "LATE" which answer
// ended up in the store.
ReferralSnapshot validSnapshot(QString code = QStringLiteral("ANNA-42"))
{
    ReferralSnapshot s = ReferralSnapshot::fromJson(wireSnapshot(), "$");
    s.code = std::move(code);
    return s;
}

// --- records -----------------------------------------------------------------------------------

TEST(ReferralRecords, WireFormDecodesAndTheCacheFormRoundTrips)
{
    const ReferralSnapshot s = ReferralSnapshot::fromJson(wireSnapshot(), "$");
    EXPECT_EQ(s.code, QStringLiteral("ANNA-42"));
    EXPECT_EQ(s.inviteLimit, 10);
    EXPECT_EQ(s.usedInvites, 2);
    EXPECT_EQ(s.installUrl, QStringLiteral("https://apps.example/vesko"));
    // Stops the test here on a wrong count, because the next lines index the first friend.
    ASSERT_EQ(s.friends.size(), 1u);
    EXPECT_EQ(s.friends[0].acceptedAt, QStringLiteral("2026-03-01T09:05:00Z"));
    EXPECT_EQ(s.friends[0].words, 350);

    // The round trip alone would still pass if writer and reader renamed their keys together, so
    // two of the camelCase names are pinned as well.
    const Json cache = s.toCacheJson();
    EXPECT_TRUE(cache.contains("inviteLimit"));
    EXPECT_TRUE(cache["friends"][0].contains("acceptedAt"));
    EXPECT_EQ(ReferralSnapshot::fromCacheJson(cache), s);
    // The cache form is read without conversion: the service's snake_case keys are not its keys.
    EXPECT_THROW(ReferralSnapshot::fromCacheJson(wireSnapshot()), json::DecodeError);
}

TEST(ReferralRecords, InstallLinkIsOptionalAndEveryOtherFieldRequired)
{
    // One edit applied in place to a valid body, and whether the result must still decode. The
    // label is printed when a case fails.
    struct Case {
        const char *what;
        std::function<void(Json &)> change;
        bool decodes;
    };
    // A missing and a null link both count as no link, while a null code is refused. Unknown keys
    // are ignored at both levels, and values are not converted: the text "350" is not accepted as
    // the number 350.
    const std::vector<Case> cases{
        {"no install_url", [](Json &j) { j.erase("install_url"); }, true},
        {"null install_url", [](Json &j) { j["install_url"] = nullptr; }, true},
        {"unknown keys", [](Json &j) { j["extra"] = 1; j["friends"][0]["mood"] = "ok"; }, true},
        {"no friends", [](Json &j) { j.erase("friends"); }, false},
        {"can_invite as text", [](Json &j) { j["can_invite"] = "true"; }, false},
        {"null code", [](Json &j) { j["code"] = nullptr; }, false},
        {"friend without accepted_at", [](Json &j) { j["friends"][0].erase("accepted_at"); }, false},
        {"friend words as text", [](Json &j) { j["friends"][0]["words"] = "350"; }, false},
        {"friends not a list", [](Json &j) { j["friends"] = Json::object(); }, false},
    };
    for (const Case &c : cases) {
        // A fresh body for each case, so that edits do not pile up.
        Json body = wireSnapshot();
        c.change(body);
        if (c.decodes) {
            const ReferralSnapshot s = ReferralSnapshot::fromJson(body, "$");
            // The order of the two checks matters: on a mutable object, operator[] inserts a null
            // for a missing key, so contains() has to come first. The case with unknown keys still
            // has its link and skips this block.
            if (!body.contains("install_url") || body["install_url"].is_null()) {
                EXPECT_FALSE(s.installUrl) << c.what;
                // An absent link is left out of the cache form altogether, not written as null.
                EXPECT_FALSE(s.toCacheJson().contains("installUrl")) << c.what;
            }
        } else {
            EXPECT_THROW(ReferralSnapshot::fromJson(body, "$"), json::DecodeError) << c.what;
        }
    }
}

// Pins the edges of the rule: limits of 9 and 11 fail beside 10, a threshold of 999 fails beside
// 1000, used invitations pass at 0 and 10 but fail at -1 and 11, and 11 friends are too many where
// 10 are accepted.
TEST(ReferralRecords, ValidityRule)
{
    struct Case {
        qint64 limit, threshold, used;
        int friends;
        bool valid;
    };
    // Each failing row differs from the valid first row in one number only, so a failure points at
    // a single part of the rule.
    const std::vector<Case> cases{
        {10, 1000, 2, 1, true},   {10, 1000, 10, 10, true}, {10, 1000, 0, 0, true},  {9, 1000, 2, 1, false},
        {11, 1000, 2, 1, false},  {10, 999, 2, 1, false},   {10, 1000, -1, 1, false}, {10, 1000, 11, 1, false},
        {10, 1000, 2, 11, false},
    };
    for (const Case &c : cases) {
        ReferralSnapshot s = validSnapshot();
        s.inviteLimit = c.limit;
        s.thresholdWords = c.threshold;
        s.usedInvites = c.used;
        s.friends.assign(std::size_t(c.friends), s.friends.front());
        EXPECT_EQ(s.isValid(), c.valid) << c.limit << " " << c.threshold << " " << c.used << " " << c.friends;
    }
}

// The code holds a space and a line break and the link holds a space. Trimming, joining lines or
// percent-encoding would alter them and break the expected ending.
TEST(ReferralRecords, ShareTextInsertsCodeAndLinkUnchanged)
{
    const QString text = referralShareText(QStringLiteral("A B\nC"), QStringLiteral("https://x/y z"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Пользуюсь Vesko: говорю — и сразу готов текст")));
    // Compares the whole tail at once, so the order of code, phone link and desktop link and the
    // blank lines between them are fixed too.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nМой код: A B\nC\n\niPhone: https://x/y z\nКомпьютер: ") + referralDesktopPageURL()));
    EXPECT_TRUE(referralDesktopPageURL().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(referralDesktopPageURL().endsWith(QStringLiteral("/mac")));
    EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
}

// --- store -------------------------------------------------------------------------------------

/// A request the test answers when it likes.
class PendingRequest : public QObject {
    Q_OBJECT
public:
    // Counts fetches that really started, which is how the tests tell a joined call from a second
    // request.
    int asked = 0;
    // Read only after the release, and only when no failure is set, so it must be filled before
    // the signal goes out.
    std::optional<ReferralSnapshot> answer;
    // Wins over the answer when set. One object can therefore fail first and succeed later, as the
    // account change test does.
    std::exception_ptr failure;
    // The returned function keeps a pointer to this object, so the object has to outlive every
    // request started through it.
    ReferralsStore::Fetch fetch()
    {
        return [this]() -> QCoro::Task<ReferralSnapshot> {
            ++asked;
            // The signal is not remembered: a release emitted before this wait begins is lost.
            // QCoro tasks run at once up to their first suspension, so a test can call refresh()
            // and then release the request directly.
            co_await qCoro(this, &PendingRequest::released);
            if (failure)
                std::rethrow_exception(failure);
            co_return *answer;
        };
    }
    void succeed(ReferralSnapshot snapshot)
    {
        // The answer is stored and an old failure cleared before the signal, since the waiting
        // fetch reads both once it resumes.
        answer = std::move(snapshot);
        failure = nullptr;
        Q_EMIT released();
    }
    void fail(QString message)
    {
        // A failure of the service's request, in its words.
        failure = std::make_exception_ptr(VeskoAPIError::network(message));
        Q_EMIT released();
    }
Q_SIGNALS:
    void released();
};

/// Answers at once.
ReferralsStore::Fetch answering(int &asked, ReferralSnapshot snapshot)
{
    // The counter is held by reference and must outlive the request. The snapshot is copied into
    // the function, so the caller's own may go away.
    return [&asked, snapshot]() -> QCoro::Task<ReferralSnapshot> {
        ++asked;
        co_return snapshot;
    };
}

// The store is built from the settings and the clock, so both are declared before it: members are
// constructed in order of declaration and destroyed in reverse.
class ReferralsStoreTest : public ::testing::Test {
protected:
    TypedSettings defaults;
    VirtualClock clock;
    ReferralsStore store{&defaults, clock};
    // Written in capitals on purpose, so that the tests notice if the store stops lowering the
    // case.
    const QString owner = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    const QString base = QStringLiteral("https://api.example");

    QString scope() const { return base + QLatin1Char('|') + owner.toLower(); }
    // Puts an entry straight into the settings, past the store, so a test can choose its age and
    // content. The store looks at it when it takes up the scope, so call this before setOwner() or
    // refresh().
    void writeCache(const QDateTime &savedAt, const ReferralSnapshot &snapshot)
    {
        defaults.setJsonValue(ReferralsStore::cacheKey(scope()),
                              Json{{"savedAt", json::toReferenceSeconds(savedAt)}, {"snapshot", snapshot.toCacheJson()}});
    }
};

TEST_F(ReferralsStoreTest, ScopeFollowsOwnerAndContext)
{
    store.setOwner(owner, base);
    EXPECT_EQ(store.scope(), scope());
    EXPECT_EQ(store.ownerID(), owner.toLower());
    // The key does not carry the scope as it stands: this scope has 56 characters (19 + 1 + 36),
    // yet 64 follow the prefix.
    EXPECT_EQ(ReferralsStore::cacheKey(scope()).size(), QStringLiteral("Vesko.referrals.v1.").size() + 64);

    int asked = 0;
    // Besides filling the store, this success writes the cache entry that the return to this scope
    // relies on further down.
    vesko::test::runTask(store.refresh(owner, base, true, answering(asked, validSnapshot())));
    ASSERT_TRUE(store.snapshot());
    store.setOwner(owner.toLower(), base); // the same owner in other letters: nothing changes
    EXPECT_TRUE(store.snapshot());
    store.setOwner(owner, QStringLiteral("https://other.example")); // another address: another scope, no cache there
    EXPECT_FALSE(store.snapshot());
    store.setOwner(owner, base); // back: the cached snapshot shows at once
    EXPECT_TRUE(store.snapshot());
    store.setOwner(std::nullopt, QString());
    EXPECT_FALSE(store.snapshot());
    EXPECT_FALSE(store.ownerID());
    EXPECT_TRUE(store.scope().isEmpty());
}

// The day is inclusive: an age of 86,400 seconds is still shown and 86,401 is not. An age of -1
// means an entry saved one second ahead of the clock, which is refused.
TEST_F(ReferralsStoreTest, CacheIsShownForADayAndNeverFromTheFuture)
{
    struct Case {
        qint64 ageSeconds;
        bool shown;
    };
    for (const Case c : {Case{0, true}, Case{86'400, true}, Case{86'401, false}, Case{-1, false}}) {
        writeCache(clock.wallNow().addSecs(-c.ageSeconds), validSnapshot());
        // Dropping the owner first makes the next call a real change of scope. Setting the same
        // owner again would change nothing, and the entry just written would not be looked at.
        store.setOwner(std::nullopt, QString());
        store.setOwner(owner, base);
        EXPECT_EQ(store.snapshot().has_value(), c.shown) << c.ageSeconds;
    }
    // Wrong in two ways, a text where seconds belong and no snapshot at all. Reading it must end
    // in no snapshot and not in an exception.
    defaults.setJsonValue(ReferralsStore::cacheKey(scope()), Json{{"savedAt", "yesterday"}});
    store.setOwner(std::nullopt, QString());
    store.setOwner(owner, base);
    EXPECT_FALSE(store.snapshot()) << "an unreadable entry is ignored";
}

// Counts requests along the virtual clock: asked at 0 s, held back at 59 s, asked again at 60 s. A
// forced call right after that success goes through without waiting.
TEST_F(ReferralsStoreTest, UnforcedRefreshWaitsAMinuteAfterASuccess)
{
    int asked = 0;
    vesko::test::runTask(store.refresh(owner, base, false, answering(asked, validSnapshot())));
    EXPECT_EQ(asked, 1);
    clock.advance(59s);
    vesko::test::runTask(store.refresh(owner, base, false, answering(asked, validSnapshot())));
    EXPECT_EQ(asked, 1);
    // 59 + 1 = 60 seconds since the success: the full minute is already enough.
    clock.advance(1s);
    vesko::test::runTask(store.refresh(owner, base, false, answering(asked, validSnapshot())));
    EXPECT_EQ(asked, 2);
    vesko::test::runTask(store.refresh(owner, base, true, answering(asked, validSnapshot())));
    EXPECT_EQ(asked, 3);
    // No owner: nothing to ask.
    vesko::test::runTask(store.refresh(std::nullopt, base, true, answering(asked, validSnapshot())));
    EXPECT_EQ(asked, 3);
}

// Both calls are made before the request is released. Each passes a fetch with the same counter,
// so a second request would raise it to 2.
TEST_F(ReferralsStoreTest, ConcurrentCallsShareOneRequest)
{
    PendingRequest request;
    auto first = store.refresh(owner, base, false, request.fetch());
    auto second = store.refresh(owner, base, true, request.fetch()); // forced, still joins
    EXPECT_TRUE(store.isRefreshing());
    // One release finishes both tasks; they are then run to their end before the store is
    // examined.
    request.succeed(validSnapshot(QStringLiteral("JOINED")));
    vesko::test::runTask(std::move(first));
    vesko::test::runTask(std::move(second));
    EXPECT_EQ(request.asked, 1);
    EXPECT_FALSE(store.isRefreshing());
    EXPECT_EQ(store.snapshot()->code, QStringLiteral("JOINED"));
    // The success was cached for this scope.
    const auto cached = defaults.jsonValue(ReferralsStore::cacheKey(scope()));
    ASSERT_TRUE(cached);
    EXPECT_EQ(ReferralSnapshot::fromCacheJson((*cached)["snapshot"]).code, QStringLiteral("JOINED"));
}

TEST_F(ReferralsStoreTest, FailureKeepsTheSnapshotAndAnAccountChangeDropsTheAnswer)
{
    // Written before the refresh, because refresh() itself takes up the scope and shows what is
    // cached there, even while the request is still open.
    writeCache(clock.wallNow(), validSnapshot(QStringLiteral("CACHED")));
    PendingRequest request;
    auto failing = store.refresh(owner, base, false, request.fetch());
    EXPECT_EQ(store.snapshot()->code, QStringLiteral("CACHED"));
    request.fail(QStringLiteral("Нет связи"));
    vesko::test::runTask(std::move(failing));
    // The error is the message of the failed request as it stands; the pane adds its own words
    // around it.
    EXPECT_EQ(store.error(), QStringLiteral("Нет связи"));
    EXPECT_EQ(store.snapshot()->code, QStringLiteral("CACHED"));

    // A failure with a cached snapshot leaves no success behind: the next unforced call asks.
    auto late = store.refresh(owner, base, false, request.fetch());
    EXPECT_EQ(request.asked, 2);
    // The request is still waiting at this point. The change of account has to detach it from the
    // store, not merely hide its result.
    store.setOwner(QStringLiteral("another"), base);
    EXPECT_FALSE(store.isRefreshing()) << "the scope change drops the running request at once";
    // The old fetch still resumes and delivers an answer, which must reach neither the snapshot
    // nor the error of the new account.
    request.succeed(validSnapshot(QStringLiteral("LATE")));
    vesko::test::runTask(std::move(late));
    EXPECT_FALSE(store.snapshot()) << "the previous account's answer is never shown";
    EXPECT_FALSE(store.error());

    // A cancelled request (the account changed under the fetch) says nothing.
    auto cancelled = store.refresh(QStringLiteral("another"), base, true, []() -> QCoro::Task<ReferralSnapshot> {
        throw CancelledError();
        // Not reached, but needed: co_return is what makes the lambda a coroutine. The exception
        // then travels inside the task instead of leaving the call that creates it.
        co_return ReferralSnapshot{};
    });
    vesko::test::runTask(std::move(cancelled));
    EXPECT_FALSE(store.error());
}

// A store without settings must work from memory alone. The entry written here would be shown if
// it reached the settings by another way.
TEST_F(ReferralsStoreTest, WithoutDefaultsNothingIsReadOrWritten)
{
    ReferralsStore bare(nullptr, clock);
    writeCache(clock.wallNow(), validSnapshot());
    bare.setOwner(owner, base);
    EXPECT_FALSE(bare.snapshot());
    int asked = 0;
    // Taken after the test's own entry is written. The refresh below uses another address, so a
    // stray write would appear as a new key and could not hide behind the existing one.
    const auto keys = defaults.keys();
    vesko::test::runTask(bare.refresh(owner, QStringLiteral("https://elsewhere"), true, answering(asked, validSnapshot())));
    EXPECT_TRUE(bare.snapshot());
    EXPECT_EQ(defaults.keys(), keys);
}

// --- pane --------------------------------------------------------------------------------------

class ReferralsPaneTest : public ::testing::Test {
protected:
    TypedSettings defaults;
    VirtualClock clock;
    ReferralsStore store{&defaults, clock};
    // The force flag of each refresh the pane asked for, in order.
    QList<bool> refreshes;
    QStringList clipboard;
    // This callback only notes the request and leaves the store alone; the tests fill the store
    // through show(). The pane refers to the store and is therefore declared after it.
    ReferralsPaneModel pane{store, [this](bool force) -> QCoro::Task<> {
                                refreshes.append(force);
                                co_return;
                            }};

    void SetUp() override
    {
        // Copied texts are collected in a list, so a test can check what was copied and how often.
        pane.setClipboardText = [this](const QString &text) { clipboard.append(text); };
    }
    // Brings a snapshot in by the store's normal route. It is forced because the clock stands
    // still in these tests: a second unforced call would fall within the minute after the first
    // success and be skipped.
    void show(ReferralSnapshot snapshot)
    {
        int asked = 0;
        vesko::test::runTask(store.refresh(QStringLiteral("owner"), QStringLiteral("base"), true, answering(asked, std::move(snapshot))));
    }
};

TEST_F(ReferralsPaneTest, InvitationsNounFollowsTheRussianRule)
{
    struct Case {
        qint64 n;
        const char *noun;
    };
    // The last digit decides, except from 11 to 14. So 21 and 101 take the form of 1, and 22 and
    // 104 the form of 2 to 4, but 111 and 114 end like 5 because their last two digits are 11 and
    // 14.
    for (const Case c : {Case{1, "приглашение"}, Case{21, "приглашение"}, Case{101, "приглашение"}, Case{2, "приглашения"},
                         Case{3, "приглашения"}, Case{4, "приглашения"}, Case{22, "приглашения"}, Case{104, "приглашения"},
                         Case{0, "приглашений"}, Case{5, "приглашений"}, Case{11, "приглашений"}, Case{12, "приглашений"},
                         Case{14, "приглашений"}, Case{20, "приглашений"}, Case{111, "приглашений"}, Case{114, "приглашений"}}) {
        EXPECT_EQ(ReferralsPaneModel::invitationsNoun(c.n), QString::fromUtf8(c.noun)) << c.n;
    }
    show(validSnapshot());
    EXPECT_EQ(pane.totalRuleTitle(), QStringLiteral("Всего 10 приглашений"));
}

TEST_F(ReferralsPaneTest, LoadingAndErrorLines)
{
    EXPECT_FALSE(pane.hasSnapshot());
    EXPECT_EQ(pane.loadingText(), QStringLiteral("Загружаем приглашения…"));
    EXPECT_TRUE(pane.errorText().isEmpty());

    // Forced for the same reason as show(): the failure after a success would otherwise not be
    // asked for at all.
    const auto failWith = [this](const QString &message) {
        vesko::test::runTask(store.refresh(QStringLiteral("owner"), QStringLiteral("base"), true,
                                           [message]() -> QCoro::Task<ReferralSnapshot> {
                                               throw VeskoAPIError::network(message);
                                               co_return ReferralSnapshot{};
                                           }));
    };
    // With nothing to show, the headline reports the failure and the error line holds only the
    // request's message.
    failWith(QStringLiteral("Нет связи."));
    EXPECT_EQ(pane.loadingText(), QStringLiteral("Не удалось загрузить программу приглашений."));
    EXPECT_EQ(pane.errorText(), QStringLiteral("Нет связи."));

    show(validSnapshot());
    // With a snapshot present, the same message is preceded by the note that saved data is being
    // shown.
    failWith(QStringLiteral("Нет связи."));
    EXPECT_EQ(pane.errorText(), QStringLiteral("Не удалось обновить. Показаны сохранённые данные. Нет связи."));
}

TEST_F(ReferralsPaneTest, CodeRowNotesAndShareFollowTheSnapshot)
{
    // The first four fields go into the snapshot, the last four are what the pane must make of it.
    struct Case {
        qint64 used;
        bool enabled, canInvite, hasLink;
        bool paused, allUsed, showsCode, canShare;
    };
    // The conditions act separately. Using all 10 hides the code but leaves sharing on; a paused
    // programme keeps both; a refusal to invite or a missing link turns off sharing while the code
    // stays.
    const std::vector<Case> cases{
        {2, true, true, true, false, false, true, true},   {9, true, true, true, false, false, true, true},
        {10, true, true, true, false, true, false, true},  {2, false, true, true, true, false, true, true},
        {2, true, false, true, false, false, true, false}, {2, true, true, false, false, false, true, false},
    };
    for (const Case &c : cases) {
        ReferralSnapshot s = validSnapshot();
        s.usedInvites = c.used;
        s.enabled = c.enabled;
        s.canInvite = c.canInvite;
        if (!c.hasLink)
            s.installUrl.reset();
        show(s);
        EXPECT_EQ(pane.paused(), c.paused) << c.used << c.enabled;
        EXPECT_EQ(pane.allUsed(), c.allUsed) << c.used;
        EXPECT_EQ(pane.showsCode(), c.showsCode) << c.used;
        EXPECT_EQ(pane.canShare(), c.canShare) << c.canInvite << c.hasLink;
        EXPECT_EQ(pane.usedText(), QString::number(c.used) + QStringLiteral(" из 10"));
        // The text is empty exactly in the cases where sharing is off, so no half-filled
        // invitation can be copied.
        EXPECT_EQ(pane.shareText().isEmpty(), !c.canShare);
    }
}

TEST_F(ReferralsPaneTest, FriendRowsTellNamesakesApartAndExplainRejections)
{
    ReferralSnapshot s = validSnapshot();
    s.friends.clear();
    // All friends get the same moment, here with fractions of a second, unlike the wire sample.
    // The two namesakes must therefore end up with equal details.
    const auto add = [&s](QString id, QString name, QString status) {
        s.friends.push_back({id, name, QStringLiteral("2026-03-01T09:05:00.250Z"), 350, status});
    };
    add(QStringLiteral("a"), QStringLiteral("Оля"), QStringLiteral("active"));
    add(QStringLiteral("b"), QStringLiteral("Оля"), QStringLiteral("confirmation"));
    add(QStringLiteral("c"), QStringLiteral("Пётр"), QStringLiteral("rejected"));
    add(QStringLiteral("d"), QString(), QStringLiteral("unavailable"));
    add(QStringLiteral("e"), QStringLiteral("Ира"), QString());
    // Even a moment that cannot be read must leave the row usable; the name is unique, so no
    // detail is expected there.
    s.friends.back().acceptedAt = QStringLiteral("not a date");
    show(s);

    auto *friends = pane.friends();
    ASSERT_EQ(friends->rowCount(), 5);
    const auto at = [friends](int row, int role) { return friends->data(friends->index(row), role); };
    using R = ReferralFriendsModel;
    // The threshold is grouped with a no-break space, so an ordinary space in the expected text
    // would fail.
    EXPECT_EQ(at(0, R::StatusRole).toString(), QStringLiteral("350 из 1\u00a0000 слов"));
    EXPECT_EQ(at(1, R::StatusRole).toString(), QStringLiteral("Ждём подтверждения"));
    EXPECT_EQ(at(3, R::StatusRole).toString(), QStringLiteral("Недоступно"));
    EXPECT_EQ(at(4, R::StatusRole).toString(), QStringLiteral("350 из 1\u00a0000 слов")) << "an empty status is in progress";
    EXPECT_FALSE(at(0, R::DetailRole).toString().isEmpty()) << "namesakes carry their moment";
    EXPECT_EQ(at(0, R::DetailRole), at(1, R::DetailRole));
    // For a rejected friend the detail line carries the reason, although the name is not shared
    // with anyone.
    EXPECT_EQ(at(2, R::DetailRole).toString(), QStringLiteral("Уже был аккаунт с этой почтой или на этом устройстве"));
    // An empty name is replaced by a general word, so the row still has a title.
    EXPECT_EQ(at(3, R::TitleRole).toString(), QStringLiteral("Друг"));
    EXPECT_TRUE(at(4, R::DetailRole).toString().isEmpty());
    EXPECT_FALSE(at(3, R::LastRole).toBool());
    EXPECT_TRUE(at(4, R::LastRole).toBool());
}

TEST_F(ReferralsPaneTest, ViewStateStartsOverForANewSession)
{
    show(validSnapshot());
    pane.setIdentity(QStringLiteral("owner:g1"));
    pane.copyCode();
    pane.copyCode();
    EXPECT_EQ(clipboard, QStringList(2, QStringLiteral("ANNA-42")));
    EXPECT_EQ(pane.copyText(), QStringLiteral("Скопировано"));
    EXPECT_EQ(pane.copyTooltip(), QStringLiteral("Код скопирован"));
    pane.toggleRules();
    EXPECT_EQ(pane.rulesButtonText(), QStringLiteral("Скрыть правила"));
    // A finished card is matched by its code against the snapshot on show, since rendering may end
    // after the code has changed.
    pane.inviteCardRendered(QStringLiteral("OLD-CODE"), true);
    EXPECT_FALSE(pane.inviteCard().isValid()) << "a card of another code is dropped";
    pane.inviteCardRendered(QStringLiteral("ANNA-42"), true);
    EXPECT_TRUE(pane.inviteCard().isValid());
    pane.copyShareText();
    EXPECT_EQ(clipboard.last(), pane.shareText());

    pane.setIdentity(QStringLiteral("owner:g1")); // the same session: kept
    EXPECT_TRUE(pane.copiedCode());
    // Only the part after the colon differs, and that is enough to clear the copied mark, the open
    // rules and the card.
    pane.setIdentity(QStringLiteral("owner:g2"));
    EXPECT_FALSE(pane.copiedCode());
    EXPECT_FALSE(pane.showRules());
    EXPECT_FALSE(pane.inviteCard().isValid());
    EXPECT_EQ(pane.copyText(), QStringLiteral("Скопировать код"));

    pane.shown();
    pane.refresh();
    // Showing the pane asks without force, so the store's minute applies; the explicit refresh
    // asks with force.
    EXPECT_EQ(refreshes, (QList<bool>{false, true}));
}

TEST_F(ReferralsPaneTest, TheCardIsProposedInPicturesAndAFailedSaveSaysSo)
{
    vesko::test::TestEnvironment env;
    // Qt on Linux takes the user's folders from this file, so it has to be in place before the
    // locations are queried.
    vesko::test::TestEnvironment::writeFile(env.configHome() + QStringLiteral("/user-dirs.dirs"),
                                            "XDG_PICTURES_DIR=\"" + env.root().toUtf8() + "/Изображения\"\n"
                                            "XDG_DOCUMENTS_DIR=\"" + env.root().toUtf8() + "/Документы\"\n");
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Must stay an assertion that stops the test: the loop below deletes both folders with their
    // contents, and outside the test root they would be the real ones of whoever runs it.
    ASSERT_TRUE(pictures.startsWith(env.root()) && documents.startsWith(env.root())) << "the test's own home";
    // The order of choice: pictures if that folder exists, else documents, else the home folder.
    const struct {
        bool pictures, documents;
        QString folder;
    } cases[] = {{true, true, pictures}, {false, true, documents}, {false, false, QDir::homePath()}};
    for (const auto &c : cases) {
        // Both folders go first in every round, otherwise one made for an earlier row would decide
        // the next.
        QDir(pictures).removeRecursively();
        QDir(documents).removeRecursively();
        if (c.pictures)
            QDir().mkpath(pictures);
        if (c.documents)
            QDir().mkpath(documents);
        EXPECT_EQ(pane.inviteCardSaveFolder(), QUrl::fromLocalFile(c.folder)) << c.folder.toStdString();
        EXPECT_EQ(pane.inviteCardSaveURL(), QUrl::fromLocalFile(c.folder + QStringLiteral("/Vesko — приглашение.png")));
        EXPECT_NE(pane.inviteCardSaveFolder().toLocalFile(), QStringLiteral("/"));
    }

    // The card is accepted only for the code on show, so a snapshot has to be there first.
    show(validSnapshot());
    QDir().mkpath(QFileInfo(pane.inviteCardPath()).path());
    // Nothing is drawn in this test: the file is put where the pane expects the card, and the call
    // below only reports it as ready.
    vesko::test::TestEnvironment::writeFile(pane.inviteCardPath(), "png");
    pane.inviteCardRendered(QStringLiteral("ANNA-42"), true);
    ASSERT_TRUE(pane.inviteCard().isValid());
    // Three kinds of refusal: a folder that does not exist, an address that is not a local file,
    // and an empty one. Each must return false and leave the same message.
    const QUrl refused[] = {QUrl::fromLocalFile(env.root() + QStringLiteral("/missing/folder/card.png")),
                            QUrl(QStringLiteral("https://example.com/card.png")), QUrl()};
    for (const QUrl &target : refused) {
        EXPECT_FALSE(pane.saveInviteCard(target)) << target.toString().toStdString();
        EXPECT_EQ(pane.inviteCardSaveError(), QStringLiteral("Не удалось сохранить открытку. Выбери другую папку."));
    }
    const QString target = env.root() + QStringLiteral("/card.png");
    EXPECT_TRUE(pane.saveInviteCard(QUrl::fromLocalFile(target)));
    // The message left by the last refusal is cleared by the successful save.
    EXPECT_EQ(pane.inviteCardSaveError(), QString());
    EXPECT_EQ(vesko::test::TestEnvironment::readFile(target), QByteArray("png"));
}

} // namespace

#include "referrals_test.moc"
