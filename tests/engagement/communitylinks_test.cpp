// The community channel link: which override texts are accepted, what is stored, and the
// fall-back to the built-in link.
#include <engagement/communitylinks.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/typedsettings.h>

#include "coroutinetest.h"
#include "testenvironment.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace vesko;
using namespace vesko::engagement;

namespace {

TEST(CommunityLinksTest, OnlyHttpsChannelLinksOnTheMessengerHostAreAccepted)
{
    struct Case {
        const char *text;
        const char *accepted; // nullptr: refused
    };
    const Case cases[] = {
        {"https://t.me/vesko_beta", "https://t.me/vesko_beta"},
        {"  https://t.me/vesko_beta\n", "https://t.me/vesko_beta"},
        {"HTTPS://T.ME/Vesko_Beta?start=1", "https://t.me/Vesko_Beta?start=1"},
        {"https://t.me/+AbCdEf", "https://t.me/+AbCdEf"},
        {"http://t.me/vesko_beta", nullptr},
        {"https://evil.example/vesko_beta", nullptr},
        {"https://t.me.evil.example/vesko_beta", nullptr},
        {"https://user@t.me/vesko_beta", nullptr},
        {"https://user:pw@t.me/vesko_beta", nullptr},
        {"https://t.me:443/vesko_beta", nullptr},
        {"https://t.me:8443/vesko_beta", nullptr},
        {"https://t.me/", nullptr},
        {"https://t.me", nullptr},
        {"t.me/vesko_beta", nullptr},
        {"//t.me/vesko_beta", nullptr},
        {"tg://resolve?domain=vesko", nullptr},
        {"javascript:alert(1)", nullptr},
        {"https://t.me/ves ko", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QUrl> url = validCommunityChannelURL(QString::fromUtf8(c.text));
        if (!c.accepted) {
            // The streamed message is evaluated only when the expectation fails, that is, when url
            // holds a value, so the dereference is valid there.
            EXPECT_FALSE(url) << url->toString().toStdString();
            continue;
        }
        // Guards the dereference below. An unexpected refusal ends the whole test here, and the
        // remaining rows do not run.
        ASSERT_TRUE(url);
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(c.accepted));
    }
    // The built-in link has to pass the same check as an override.
    EXPECT_TRUE(validCommunityChannelURL(defaultCommunityChannelURL().toString()));
    EXPECT_EQ(iPhonePageURL().scheme(), QStringLiteral("https"));
    EXPECT_EQ(iPhonePageURL().path(), QStringLiteral("/iphone"));
}

TEST(CommunityLinksTest, TheOverrideIsStoredTrimmedAndAnInvalidOneRemovesIt)
{
    // The steps share this one store and build on each other: the first expectation needs it to
    // hold no override yet.
    TypedSettings defaults;
    const QString key = QLatin1String(communityChannelKey);
    EXPECT_EQ(communityChannelURL(defaults), defaultCommunityChannelURL());

    setCommunityChannelURL(QStringLiteral(" https://t.me/vesko_beta\n"), defaults);
    EXPECT_EQ(defaults.value(key).toString(), QStringLiteral("https://t.me/vesko_beta"));
    EXPECT_EQ(communityChannelURL(defaults), QUrl(QStringLiteral("https://t.me/vesko_beta")));

    // Three ways to have no usable link: text that fails the check, an optional holding a null
    // string, and an empty optional.
    for (const std::optional<QString> &refused : {std::optional<QString>(QStringLiteral("https://t.me:443/x")),
                                                  std::optional<QString>(QString()), std::optional<QString>()}) {
        // A valid override is stored again in each round so that there is something to remove.
        // Without it, the second and third rounds would find the key already gone and prove
        // nothing.
        setCommunityChannelURL(QStringLiteral("https://t.me/vesko_beta"), defaults);
        setCommunityChannelURL(refused, defaults);
        EXPECT_FALSE(defaults.contains(key));
        EXPECT_EQ(communityChannelURL(defaults), defaultCommunityChannelURL());
    }

    // A stored value that fails the check is ignored on reading, and stays.
    for (const QVariant &stored : {QVariant(QStringLiteral("http://t.me/vesko_beta")), QVariant(42)}) {
        // Written straight to the store, because setCommunityChannelURL would remove the key
        // instead of keeping a refused value. The 42 covers a stored value that is not text.
        defaults.setValue(key, stored);
        EXPECT_EQ(communityChannelURL(defaults), defaultCommunityChannelURL());
        EXPECT_TRUE(defaults.contains(key));
    }
}

} // namespace

namespace {

/// A configuration answer that comes once the event loop runs: nothing scripted throws.
struct ScriptedConfiguration {
    // Used from the front, one per request. An element holding nullopt is a successful answer that
    // carries no link, which differs from an empty queue, where the request fails.
    std::deque<std::optional<QString>> answers;
    int requests = 0;
    QString lastBaseURL;
    // The closure is the refresh's and may go first: the answer runs on this object.
    CommunityLinkRefresh::Fetch fetch()
    {
        // This lambda is no coroutine itself. It only starts answer(), whose frame keeps its own
        // object pointer and its own baseURL, so nothing there refers back to the closure. The
        // ScriptedConfiguration must outlive a pending answer.
        return [this](QString baseURL) { return answer(std::move(baseURL)); };
    }
    QCoro::Task<std::optional<QString>> answer(QString baseURL)
    {
        // Counted before the first suspension, so a test can see a request that is still waiting
        // for its answer.
        ++requests;
        lastBaseURL = baseURL;
        co_await sleepFor(Clock::system(), std::chrono::milliseconds(0));
        if (answers.empty())
            throw std::runtime_error("no answer");
        // Copied out first, since pop_front() destroys the element that front() refers to.
        auto next = answers.front();
        answers.pop_front();
        co_return next;
    }
};

const QString kOverrideKey = QString::fromLatin1(communityChannelKey);

} // namespace

TEST(CommunityLinkRefreshTest, OneAnsweredLoadPerLifeAndAnotherTryAfterAFailure)
{
    TypedSettings defaults;
    ScriptedConfiguration service;
    CommunityLinkRefresh refresh(defaults, service.fetch());

    vesko::test::runTask(refresh.refresh(QString()));
    EXPECT_EQ(service.requests, 0); // no service configured

    // No answer is scripted yet, so the request is counted and then throws. The refresh stores
    // nothing and remains able to load again.
    vesko::test::runTask(refresh.refresh(QStringLiteral("http://127.0.0.1:1")));
    EXPECT_EQ(service.requests, 1);
    EXPECT_EQ(service.lastBaseURL, QStringLiteral("http://127.0.0.1:1"));
    EXPECT_FALSE(defaults.contains(kOverrideKey));

    // The second answer is bait: if the third refresh with a URL loaded again, the count would
    // reach 3 and "other" would replace "vesko_chat".
    service.answers = {QStringLiteral("https://t.me/vesko_chat"), QStringLiteral("https://t.me/other")};
    vesko::test::runTask(refresh.refresh(QStringLiteral("http://127.0.0.1:1")));
    EXPECT_EQ(defaults.stringValue(kOverrideKey), QStringLiteral("https://t.me/vesko_chat"));
    vesko::test::runTask(refresh.refresh(QStringLiteral("http://127.0.0.1:1")));
    EXPECT_EQ(service.requests, 2);
    EXPECT_EQ(defaults.stringValue(kOverrideKey), QStringLiteral("https://t.me/vesko_chat"));
}

TEST(CommunityLinkRefreshTest, ARefreshWhileOneRunsAsksNothingAndALateAnswerIsDropped)
{
    struct Case {
        const char *name;
        std::optional<QString> answer;
        bool destroyFirst;
        // What the store holds at the end; nullopt means the key is absent.
        std::optional<QString> stored;
    };
    const std::vector<Case> cases = {
        {"answered", QStringLiteral("https://t.me/vesko_chat"), false, QStringLiteral("https://t.me/vesko_chat")},
        {"no link: the old override goes", std::nullopt, false, std::nullopt},
        {"unusable link: the old override goes", QStringLiteral("https://evil.example/x"), false, std::nullopt},
        {"gone before the answer", QStringLiteral("https://t.me/vesko_chat"), true, QStringLiteral("https://t.me/old")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TypedSettings defaults;
        // An older override lets the outcomes be told apart: replaced, removed or left as it was.
        defaults.setValue(kOverrideKey, QStringLiteral("https://t.me/old"));
        ScriptedConfiguration service;
        service.answers = {c.answer};
        auto refresh = std::make_unique<CommunityLinkRefresh>(defaults, service.fetch());
        // Held unfinished on purpose, so the next call meets a load in progress and has to end
        // without a second request.
        auto first = refresh->refresh(QStringLiteral("http://127.0.0.1:1"));
        vesko::test::runTask(refresh->refresh(QStringLiteral("http://127.0.0.1:1")));
        EXPECT_EQ(service.requests, 1);
        if (c.destroyFirst)
            refresh.reset();
        // The task outlives the refresh object in the last case and must still run to its end. The
        // store and the service are declared earlier, so they are still there when it resumes.
        // That row's answer is a usable link, so only the object's absence keeps the old one
        // stored.
        vesko::test::runTask(std::move(first));
        EXPECT_EQ(defaults.optionalString(kOverrideKey), c.stored);
    }
}
