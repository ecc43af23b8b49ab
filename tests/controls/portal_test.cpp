// The desktop's colour scheme as the settings portal client reads it on the test desktop,
// from the desktop's own fake portal: light, dark, no preference, and no portal at all (the
// machine's own portals, installed or not, never start there).
#include <controls/desktopsettingsportal.h>

#include "coroutinetest.h"
#include "fakedesktopportal.h"

#include <QCoreApplication>
#include <QDBusPendingCallWatcher>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::controls;
using vesko::test::FakeDesktopPortal;

namespace {

using PortalScheme = DesktopSettingsPortal::ColorScheme;

struct PortalAnswer {
    const char *name;
    std::optional<FakeDesktopPortal::ColorScheme> portal; // none: no portal on the bus
    std::vector<PortalScheme> reported;
};

// Every read has had its answer (or its error) once the client holds no pending call.
bool portalReadsDone(const DesktopSettingsPortal &portal)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return portal.findChildren<QDBusPendingCallWatcher *>().isEmpty();
}

class PortalAnswerTest : public ::testing::TestWithParam<PortalAnswer> {};

TEST_P(PortalAnswerTest, TheClientReportsWhatTheDesktopsPortalSays)
{
    const PortalAnswer &row = GetParam();
    std::optional<FakeDesktopPortal> fake;
    if (row.portal) {
        fake.emplace(*row.portal);
        ASSERT_EQ(fake->error(), QString());
    }
    EXPECT_EQ(FakeDesktopPortal::activatable(), row.portal.has_value());

    DesktopSettingsPortal portal;
    std::vector<PortalScheme> reported;
    std::vector<bool> animations;
    QObject::connect(&portal, &DesktopSettingsPortal::colorSchemeChanged, [&](PortalScheme s) { reported.push_back(s); });
    QObject::connect(&portal, &DesktopSettingsPortal::animationsEnabledChanged, [&](bool on) { animations.push_back(on); });
    portal.start();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return portalReadsDone(portal); }, std::chrono::seconds(20)))
        << "the portal's reads never ended";
    EXPECT_EQ(reported, row.reported);
    // The fake knows no animation setting: not found is no answer.
    EXPECT_TRUE(animations.empty());
    EXPECT_EQ(FakeDesktopPortal::running(), row.portal.has_value());
}

INSTANTIATE_TEST_SUITE_P(Answers, PortalAnswerTest,
                         ::testing::Values(PortalAnswer{"light", FakeDesktopPortal::ColorScheme::light, {PortalScheme::preferLight}},
                                           PortalAnswer{"dark", FakeDesktopPortal::ColorScheme::dark, {PortalScheme::preferDark}},
                                           PortalAnswer{"noPreference", FakeDesktopPortal::ColorScheme::noPreference,
                                                        {PortalScheme::noPreference}},
                                           PortalAnswer{"noPortal", std::nullopt, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DesktopPortalListing, ItsEndTakesThePortalAway)
{
    {
        FakeDesktopPortal fake(FakeDesktopPortal::ColorScheme::dark);
        ASSERT_EQ(fake.error(), QString());
        DesktopSettingsPortal portal;
        std::vector<PortalScheme> reported;
        QObject::connect(&portal, &DesktopSettingsPortal::colorSchemeChanged, [&](PortalScheme s) { reported.push_back(s); });
        portal.start();
        ASSERT_TRUE(vesko::test::spinUntil([&] { return portalReadsDone(portal); }, std::chrono::seconds(20)));
        ASSERT_EQ(reported, std::vector<PortalScheme>{PortalScheme::preferDark});
        ASSERT_TRUE(FakeDesktopPortal::running());
    }
    EXPECT_FALSE(FakeDesktopPortal::running());
    EXPECT_FALSE(FakeDesktopPortal::activatable());
}

} // namespace
