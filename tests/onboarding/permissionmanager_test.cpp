// The settings' permission states: a refresh reads all three, publishes every answer, and a
// late answer after the settings closed is dropped.
#include "onboardingfakes.h"

#include <onboarding/permissionmanager.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesko::onboarding {
namespace {

using test::FakePermissionProbe;
using test::FakeProbeState;

TEST(PermissionManager, StartsFalseAndRefreshReadsEveryState)
{
    auto state = std::make_shared<FakeProbeState>();
    PermissionManager manager(std::make_unique<FakePermissionProbe>(state));
    EXPECT_FALSE(manager.hasMicrophonePermission());
    EXPECT_FALSE(manager.hasAccessibilityPermission());
    EXPECT_FALSE(manager.hasNotificationPermission());

    QSignalSpy changes(&manager, &PermissionManager::changed);
    manager.refresh();
    EXPECT_TRUE(manager.hasMicrophonePermission());
    EXPECT_FALSE(manager.hasAccessibilityPermission());
    EXPECT_TRUE(manager.hasNotificationPermission());
    // Unchanged values are published too.
    const int first = changes.count();
    manager.refresh();
    EXPECT_EQ(changes.count(), 2 * first);

    // "Открыть настройки" turns accessibility on and reads again.
    manager.openAccessibilitySettings();
    EXPECT_EQ(state->enables, 1);
    EXPECT_TRUE(manager.hasAccessibilityPermission());

    state->microphone = PermissionProbe::MicrophoneStatus::NotDetermined;
    manager.refresh();
    EXPECT_FALSE(manager.hasMicrophonePermission());
}

TEST(PermissionManager, AnswersArriveLaterAndAreDroppedWhenTheManagerIsGone)
{
    auto state = std::make_shared<FakeProbeState>();
    state->holdReads = true;
    state->accessibility = true;
    auto manager = std::make_unique<PermissionManager>(std::make_unique<FakePermissionProbe>(state));
    manager->refresh();
    // Before the answers: still false, though both are allowed.
    EXPECT_FALSE(manager->hasAccessibilityPermission());
    EXPECT_FALSE(manager->hasNotificationPermission());
    state->gate.release();
    EXPECT_TRUE(manager->hasAccessibilityPermission());
    EXPECT_TRUE(manager->hasNotificationPermission());

    manager->refresh();
    manager.reset();
    state->gate.release(); // the probe is still held by the waiting reads
    SUCCEED();
}

} // namespace
} // namespace vesko::onboarding
