// The desktop's permission reading on the test desktop: the AT-SPI bus switched by dbus-send
// turns the onboarding's accessibility row done (and back) within about a second, and the
// onboarding's button switches the bus on itself.
#include "onboardingfakes.h"

#include <onboarding/onboardingmodel.h>
#include <onboarding/permissionmanager.h>

#include <coroutinetest.h>

#include <QProcess>

#include <gtest/gtest.h>

namespace vesko::onboarding {
namespace {

using test::FakeOnboardingHost;

QCoro::Task<bool> soundServerWithASource() { co_return true; }

bool setAtspiEnabled(bool enabled)
{
    QProcess send;
    send.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                enabled ? QStringLiteral("variant:boolean:true") : QStringLiteral("variant:boolean:false")});
    return send.waitForFinished(5000) && send.exitCode() == 0;
}

TEST(DesktopPermissionProbe, TogglingTheAccessibilityBusTurnsTheRowDoneWithinASecond)
{
    ASSERT_TRUE(setAtspiEnabled(false));
    FakeOnboardingHost host;
    host.microphone = true;
    OnboardingModel model(host, PermissionProbe::desktop(soundServerWithASource), systemClock());
    model.startPolling();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return host.accessibilityWrites > 0; }, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(host.accessibility);
    EXPECT_EQ(model.setupButtonTitle(), QStringLiteral("Включить специальные возможности"));

    // Within about a second: the pass that was reading when the bus switched may still see it
    // off, the next one (a second later) sees it on. How long that takes is the benchmark's.
    const int writesBefore = host.accessibilityWrites;
    ASSERT_TRUE(setAtspiEnabled(true));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return host.accessibility; }, std::chrono::milliseconds(5000)));
    EXPECT_LE(host.accessibilityWrites - writesBefore, 2) << "the switch was missed by a pass after it";
    EXPECT_EQ(model.accessibilitySubtitle(), QStringLiteral("Готово"));

    ASSERT_TRUE(setAtspiEnabled(false));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !host.accessibility; }, std::chrono::milliseconds(3000)));

    // The button is the consent: it switches the bus on, and the poll shows it.
    model.advanceSetup();
    EXPECT_TRUE(model.openedAccessibility());
    ASSERT_TRUE(vesko::test::spinUntil([&] { return host.accessibility; }, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(model.showsToggleHint());
    model.stopPolling();
}

TEST(DesktopPermissionProbe, TheSettingsReadTheSameBusAndTheNotificationServer)
{
    ASSERT_TRUE(setAtspiEnabled(true));
    PermissionManager manager(PermissionProbe::desktop(soundServerWithASource, []() -> QCoro::Task<bool> { co_return true; }));
    manager.refresh();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return manager.hasAccessibilityPermission() && manager.hasNotificationPermission(); },
                                       std::chrono::milliseconds(3000)));
    EXPECT_TRUE(manager.hasMicrophonePermission());
    ASSERT_TRUE(setAtspiEnabled(false));
    manager.refresh();
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !manager.hasAccessibilityPermission(); }, std::chrono::milliseconds(3000)));
    setAtspiEnabled(true);
}

TEST(DesktopPermissionProbe, TheMicrophoneIsReadyOnlyWhileTheSoundServerHasASource)
{
    using Status = PermissionProbe::MicrophoneStatus;
    struct Case {
        const char *what;
        std::function<QCoro::Task<bool>()> reader;
        Status status;
    };
    const Case cases[] = {
        {"a source", soundServerWithASource, Status::Authorized},
        {"no server or no source", []() -> QCoro::Task<bool> { co_return false; }, Status::NotDetermined},
        {"no reader", {}, Status::NotDetermined},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto probe = PermissionProbe::desktop(c.reader);
        EXPECT_EQ(probe->microphoneStatus(), Status::NotDetermined) << "ready before anything was read";
        EXPECT_EQ(vesko::test::runTask(probe->readMicrophone()), c.status);
        EXPECT_EQ(probe->microphoneStatus(), c.status);
        EXPECT_EQ(vesko::test::runTask(probe->requestMicrophone()), c.status == Status::Authorized);

        // The onboarding's row and the settings' state follow the same reading.
        FakeOnboardingHost host;
        OnboardingModel model(host, PermissionProbe::desktop(c.reader), systemClock());
        model.startPolling();
        ASSERT_TRUE(vesko::test::spinUntil([&] { return host.accessibilityWrites > 0; }, std::chrono::milliseconds(5000)));
        EXPECT_EQ(host.microphone, c.status == Status::Authorized);
        EXPECT_EQ(model.microphoneSubtitle() == QStringLiteral("Готово"), c.status == Status::Authorized) << model.microphoneSubtitle().toStdString();
        model.stopPolling();
        PermissionManager manager(PermissionProbe::desktop(c.reader));
        bool published = false;
        QObject::connect(&manager, &PermissionManager::changed, [&] { published = true; });
        manager.refresh();
        ASSERT_TRUE(vesko::test::spinUntil([&] { return published; }, std::chrono::milliseconds(5000)));
        EXPECT_EQ(manager.hasMicrophonePermission(), c.status == Status::Authorized);
    }
}

TEST(DesktopPermissionProbe, TheHotkeyManagersNoticeIsShownWhateverDisplayIsSet)
{
    // A Wayland session has DISPLAY (XWayland) and may still have no hotkey at all.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    const QString notice = QStringLiteral("Сочетание клавиш для диктовки недоступно");
    EXPECT_EQ(PermissionProbe::desktop(soundServerWithASource, {}, notice)->accessibilityUnavailableNotice(), notice);
    EXPECT_TRUE(PermissionProbe::desktop(soundServerWithASource)->accessibilityUnavailableNotice().isEmpty());
}

} // namespace
} // namespace vesko::onboarding
