// The platforms the account has used: following the account, the per-account cache, the 60 s
// freshness on the virtual clock, one load at a time, and late or failed answers.
#include <engagement/companiondevices.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/typedsettings.h>

#include "../service/servicetestsupport.h"
#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <deque>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::engagement;
using namespace std::chrono_literals;

namespace {

const QString kBase = QStringLiteral("https://api.example");

class CompanionDevicesTest : public ::testing::Test {
protected:
    struct Pending {
        std::shared_ptr<AsyncEvent> answered = std::make_shared<AsyncEvent>();
        std::shared_ptr<std::optional<QStringList>> answer = std::make_shared<std::optional<QStringList>>();
    };
    VirtualClock clock;
    TypedSettings defaults;
    std::deque<Pending> requests; ///< each load waits until the test answers it
    CompanionDevices devices{defaults,
                             [this](QString, QString) -> QCoro::Task<QStringList> {
                                 requests.emplace_back();
                                 const Pending pending = requests.back();
                                 co_await pending.answered->wait();
                                 if (!*pending.answer)
                                     throw std::runtime_error("offline");
                                 co_return **pending.answer;
                             },
                             clock};

    void answer(std::optional<QStringList> platforms)
    {
        ASSERT_FALSE(requests.empty());
        Pending pending = requests.front();
        requests.pop_front();
        *pending.answer = std::move(platforms);
        pending.answered->set();
        ASSERT_TRUE(test::spinUntil([&] { return !devices.isLoading() || !requests.empty(); }));
        QCoreApplication::processEvents();
    }
    void refresh(const char *owner, bool force = false, QString token = QStringLiteral("tok"))
    {
        devices.refresh(owner ? std::optional<QString>(QString::fromLatin1(owner)) : std::nullopt, kBase, token, force);
    }
};

TEST_F(CompanionDevicesTest, LoadsAreFreshForSixtySecondsAndNeverDoubled)
{
    refresh("ANNA");
    EXPECT_FALSE(devices.hasUsed(QStringLiteral("ios")));
    refresh("anna", true); // a load runs: not even a forced call doubles it
    ASSERT_EQ(requests.size(), 1u);
    answer(QStringList{QStringLiteral("iOS"), QStringLiteral("ios"), QStringLiteral("macos")});
    EXPECT_EQ(devices.hasUsed(QStringLiteral("ios")), std::optional<bool>(true));
    EXPECT_EQ(devices.hasUsed(QStringLiteral("iOS")), std::optional<bool>(false));
    EXPECT_EQ(defaults.jsonValue(CompanionDevices::storageKey(QStringLiteral("anna"))), nlohmann::json({"ios", "macos"}));

    clock.advance(59s);
    refresh("Anna");
    EXPECT_TRUE(requests.empty());
    clock.advance(1s);
    refresh("anna");
    ASSERT_EQ(requests.size(), 1u);
    answer(QStringList{}); // an empty list is a definite no
    EXPECT_EQ(devices.hasUsed(QStringLiteral("ios")), std::optional<bool>(false));
    EXPECT_EQ(defaults.jsonValue(CompanionDevices::storageKey(QStringLiteral("anna"))), nlohmann::json::array());
    refresh("anna", true);
    EXPECT_EQ(requests.size(), 1u);
    answer(QStringList{});
    clock.advance(60s);
    refresh("anna");
    EXPECT_EQ(requests.size(), 1u);
    answer(std::nullopt); // a failure changes nothing; the set stays stale, so the next call tries again
    EXPECT_EQ(devices.hasUsed(QStringLiteral("ios")), std::optional<bool>(false));
    refresh("anna");
    EXPECT_EQ(requests.size(), 1u);
    answer(QStringList{QStringLiteral("ios")});

    // No token or no base URL: no load.
    clock.advance(120s);
    refresh("anna", true, QString());
    devices.refresh(QStringLiteral("anna"), QString(), QStringLiteral("tok"), true);
    EXPECT_TRUE(requests.empty());
}

TEST_F(CompanionDevicesTest, AccountChangesShowTheCachedListAndDropLateAnswers)
{
    defaults.setJsonValue(CompanionDevices::storageKey(QStringLiteral("boris")), nlohmann::json({"ios"}));
    defaults.setJsonValue(CompanionDevices::storageKey(QStringLiteral("vera")), nlohmann::json({"ios", 3}));
    refresh("anna");
    ASSERT_EQ(requests.size(), 1u);
    // Switching while anna's load runs: boris's cache at once, anna's answer dropped.
    refresh("boris");
    EXPECT_EQ(devices.hasUsed(QStringLiteral("ios")), std::optional<bool>(true));
    ASSERT_EQ(requests.size(), 2u);
    answer(QStringList{QStringLiteral("macos")});
    EXPECT_EQ(devices.hasUsed(QStringLiteral("ios")), std::optional<bool>(true));
    EXPECT_FALSE(defaults.contains(CompanionDevices::storageKey(QStringLiteral("anna"))));
    answer(QStringList{QStringLiteral("android")});
    EXPECT_EQ(devices.hasUsed(QStringLiteral("ios")), std::optional<bool>(false));

    // Signing out: no answers, the list stays; back in: the list before the load ends.
    refresh(nullptr);
    EXPECT_FALSE(devices.hasUsed(QStringLiteral("android")));
    EXPECT_TRUE(requests.empty());
    refresh("boris");
    EXPECT_EQ(devices.hasUsed(QStringLiteral("android")), std::optional<bool>(true));
    EXPECT_EQ(requests.size(), 1u);
    answer(std::nullopt);
    EXPECT_EQ(devices.hasUsed(QStringLiteral("android")), std::optional<bool>(true));

    // A stored value that is no array of strings counts as no list.
    refresh("vera", false, QString());
    EXPECT_FALSE(devices.hasUsed(QStringLiteral("ios")));
}

} // namespace

namespace {

TEST(CompanionDevicesServiceTest, PlatformsComeFromTheAccountsDeviceList)
{
    test::ClientRig rig;
    test::FakeHttpServer server;
    server.enqueue("GET", QStringLiteral("/v1/devices"),
                   test::FakeResponse::json(200, R"({"devices":[{"id":"a","platform":"IOS","device_name":"Телефон"},)"
                                                 R"({"id":"b","platform":"macos","device_name":"x"}]})"));
    CompanionDevices devices(rig.defaults, CompanionDevices::overService([&] { return rig.client(); }), rig.clock);
    devices.refresh(QStringLiteral("anna"), server.baseUrl().toString(), QStringLiteral("tok-9"), false);
    ASSERT_TRUE(test::spinUntil([&] { return !devices.isLoading(); }));
    EXPECT_EQ(devices.platforms(), (std::optional<QSet<QString>>(QSet<QString>{QStringLiteral("ios"), QStringLiteral("macos")})));
    const auto sent = server.requests("GET", QStringLiteral("/v1/devices"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-9");
}

} // namespace
