// The application settings store: keys, typed defaults, validation and the setters that do
// more than store a value.
#include "apptestsupport.h"

#include "coroutinetest.h"
#include "testenvironment.h"
#include "typedsettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

class SettingsTest : public vesko::test::IsolatedTest {
protected:
    // googletest constructs a new fixture for each test, so each starts with its own rig and
    // store. What the launch work reads, such as baseURL or the configure hook, has to be set
    // before build().
    ModelRig rig;
};

TEST_F(SettingsTest, EmptyStoreGivesTheSchemaDefaults)
{
    auto &model = rig.build();
    EXPECT_EQ(model.hotkey(), (AppModel::Hotkey{54, 0x100000}));
    EXPECT_EQ(model.recordingMode(), hotkey::HotkeyService::RecordingMode::HoldToTalk);
    EXPECT_TRUE(model.pasteLastDictationShortcut());
    EXPECT_TRUE(model.autoLearnCorrections());
    EXPECT_FALSE(model.muteMusicWhileDictating());
    EXPECT_TRUE(model.soundEnabled());
    EXPECT_DOUBLE_EQ(model.soundVolume(), 0.8);
    EXPECT_FALSE(model.keepFinalDictationPeriod());
    EXPECT_TRUE(model.saveAudioLocally());
    EXPECT_EQ(model.audioRetentionDays(), RetentionDays::Seven);
    // Reading must not write: after the model was built and its getters ran, the device key is
    // still absent. A default that got stored would look like a choice of the user later on.
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("VeskoMac.inputDeviceUID")));
}

// One row holds the two stored values and the pair the model must report for them. The name goes
// into the failure text, as the loop has no trace of its own.
struct HotkeyCase {
    const char *name;
    QVariant keyCode;
    QVariant modifiers;
    AppModel::Hotkey expected;
};

// The two stored values are judged as a pair. Key codes such as 55 or 60 bring their own flag, so
// 55 stored with 0x20000 still reads as 0x100000. Other codes need integer flags that are not
// negative. One bad half drops both: 49 with flags stored as text gives 54 and 0x100000, not 49
// with the default flags.
TEST_F(SettingsTest, HotkeyRule)
{
    // An invalid QVariant is how a row says that this half is not stored.
    const QVariant absent;
    const std::vector<HotkeyCase> cases = {
        {"nothing stored", absent, absent, {54, 0x100000}},
        {"modifier-only key ignores stored flags", qint64(55), qint64(0x20000), {55, 0x100000}},
        {"right shift implies shift", qint64(60), absent, {60, 0x20000}},
        {"left option", qint64(58), absent, {58, 0x80000}},
        {"right control", qint64(62), absent, {62, 0x40000}},
        {"fn", qint64(63), absent, {63, 0x800000}},
        {"caps lock is not modifier-only and needs flags", qint64(57), absent, {54, 0x100000}},
        {"caps lock with flags", qint64(57), qint64(0x100000), {57, 0x100000}},
        {"key code 0 without flags falls back whole", qint64(0), absent, {54, 0x100000}},
        {"key code and flags", qint64(49), qint64(0x180000), {49, 0x180000}},
        {"key code stored as text", QStringLiteral("49"), qint64(0x100000), {54, 0x100000}},
        {"flags stored as text", qint64(49), QStringLiteral("1048576"), {54, 0x100000}},
        {"flags stored as a Boolean", qint64(49), true, {54, 0x100000}},
        {"negative flags", qint64(49), qint64(-1), {54, 0x100000}},
        {"key code out of range", qint64(70000), qint64(0x100000), {54, 0x100000}},
        {"flags above the signed range", qint64(49), quint64(0x8000000000000000ull), {49, 0x8000000000000000ull}},
    };
    // The model is built once and the store changes under it, so the getter has to read the store
    // on each call. Each row writes both keys, and nothing carries over from the row before.
    auto &model = rig.build();
    for (const auto &c : cases) {
        rig.settings.setValue(QStringLiteral("VeskoMac.hotkeyKeyCode"), c.keyCode);
        rig.settings.setValue(QStringLiteral("VeskoMac.hotkeyModifiers"), c.modifiers);
        EXPECT_EQ(model.hotkey(), c.expected) << c.name;
    }
}

// The match is exact, case included. Whatever else is stored, the lower-case spelling and the
// integer 1 among them, reads as HoldToTalk.
TEST_F(SettingsTest, RecordingModeNeedsTheExactToggleText)
{
    auto &model = rig.build();
    const std::vector<std::pair<QVariant, hotkey::HotkeyService::RecordingMode>> cases = {
        {QStringLiteral("Нажатие"), hotkey::HotkeyService::RecordingMode::Toggle},
        {QStringLiteral("Удержание"), hotkey::HotkeyService::RecordingMode::HoldToTalk},
        {QStringLiteral("toggle"), hotkey::HotkeyService::RecordingMode::HoldToTalk},
        {QStringLiteral("нажатие"), hotkey::HotkeyService::RecordingMode::HoldToTalk},
        {qint64(1), hotkey::HotkeyService::RecordingMode::HoldToTalk},
    };
    for (const auto &[stored, expected] : cases) {
        rig.settings.setValue(QStringLiteral("VeskoMac.recordingMode"), stored);
        EXPECT_EQ(model.recordingMode(), expected) << stored.toString().toStdString();
    }
}

TEST_F(SettingsTest, TypedReadsFallBackOnAnotherKind)
{
    auto &model = rig.build();
    rig.settings.setValue(QStringLiteral("VeskoMac.soundEnabled"), QStringLiteral("false"));
    rig.settings.setValue(QStringLiteral("VeskoMac.soundVolume"), QStringLiteral("0.2"));
    rig.settings.setValue(QStringLiteral("VeskoMac.hapticsEnabled"), qint64(0));
    EXPECT_TRUE(model.soundEnabled());
    EXPECT_DOUBLE_EQ(model.soundVolume(), 0.8);
    EXPECT_TRUE(model.hapticsEnabled());

    // With the right kind the same sound keys are taken as stored, so the defaults above came from
    // the kind of the value and not from the key.
    rig.settings.setValue(QStringLiteral("VeskoMac.soundEnabled"), false);
    rig.settings.setValue(QStringLiteral("VeskoMac.soundVolume"), 1.5); // no clamping on reading
    rig.settings.setValue(QStringLiteral("VeskoMac.showInDock"), true);
    rig.settings.setValue(QStringLiteral("VeskoMac.muteMusicWhileDictating"), true);
    EXPECT_FALSE(model.soundEnabled());
    EXPECT_DOUBLE_EQ(model.soundVolume(), 1.5);
    EXPECT_TRUE(model.showInDock());
    EXPECT_TRUE(model.muteMusicWhileDictating());
}

// A count that is not a period is not rounded to a near one: 2 and 5 both read as Seven. The
// double 1e300 and NaN need a range check before the conversion, because converting them to an
// integer is undefined in C++.
TEST_F(SettingsTest, RetentionMapsOnlyTheFiveDayCounts)
{
    auto &model = rig.build();
    const std::vector<std::pair<QVariant, RetentionDays>> cases = {
        {QVariant(), RetentionDays::Seven},       {qint64(0), RetentionDays::Seven},
        {qint64(2), RetentionDays::Seven},        {qint64(5), RetentionDays::Seven},
        {qint64(-1), RetentionDays::Seven},       {qint64(1), RetentionDays::One},
        {qint64(3), RetentionDays::Three},        {qint64(14), RetentionDays::Fourteen},
        {qint64(30), RetentionDays::Thirty},      {QStringLiteral("30"), RetentionDays::Seven},
        // A number the file wrote as a double counts only when it is whole and in range.
        {30.0, RetentionDays::Thirty},            {14.5, RetentionDays::Seven},
        {1e300, RetentionDays::Seven},            {std::nan(""), RetentionDays::Seven},
        {std::numeric_limits<quint64>::max(), RetentionDays::Seven},
    };
    for (const auto &[stored, expected] : cases) {
        rig.settings.setValue(QStringLiteral("VeskoMac.audioRetentionDays"), stored);
        EXPECT_EQ(model.audioRetentionDays(), expected) << stored.toString().toStdString();
    }
}

TEST_F(SettingsTest, SettingRetentionStoresTheDaysAndPurgesWithThem)
{
    auto &model = rig.build();
    // Building the model starts a prune in the background. Waiting for it first fixes the order of
    // the purges, so that back() below is the setter's.
    model.waitForBackgroundWork();
    model.setAudioRetentionDays(RetentionDays::Fourteen);
    model.waitForBackgroundWork();
    EXPECT_EQ(rig.settings.value(QStringLiteral("VeskoMac.audioRetentionDays")), QVariant::fromValue<qint64>(14));
    const auto purges = rig.recordings->purges();
    ASSERT_EQ(purges.size(), 2u); // the launch prune, then the setter's
    EXPECT_EQ(purges.back(), RetentionDays::Fourteen);
}

// The key holds the owner: "signed-out" without an account, otherwise the account's id in lower
// case. Each owner therefore has a value of their own, and signing in switches to the default of
// an account that has stored nothing.
TEST_F(SettingsTest, KeepFinalPeriodFollowsTheSignedInOwnerInLowerCase)
{
    auto &model = rig.build();
    model.setKeepFinalDictationPeriod(true);
    EXPECT_TRUE(rig.settings.boolValue(QStringLiteral("VeskoMac.signed-out.keepFinalDictationPeriod")));

    rig.auth->signIn(ModelRig::user(), QStringLiteral("token"));
    EXPECT_FALSE(model.keepFinalDictationPeriod()); // the signed-out value is not read any more
    model.setKeepFinalDictationPeriod(true);
    EXPECT_TRUE(rig.settings.boolValue(
        QStringLiteral("VeskoMac.3f2504e0-4f89-41d3-9a0c-0305e82c3301.keepFinalDictationPeriod")));
    // An upper-case id in the key would make a second setting for the same account.
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("VeskoMac.3F2504E0-4F89-41D3-9A0C-0305E82C3301.keepFinalDictationPeriod")));
}

TEST_F(SettingsTest, SelectingADeviceClearsOnlyTheMicrophoneIssuesError)
{
    auto &model = rig.build();
    // The issue and the overlay text carry the same message, so the choice of a device has three
    // things to clear: the last error, the issue and the overlay's error.
    fakeFlow(model).presentMicrophoneIssue(flow::DictationStatus::MicrophoneIssue{1, QStringLiteral("Микрофон не даёт сигнала")});
    model.setErrorShownInOverlay(QStringLiteral("Микрофон не даёт сигнала"));
    model.selectInputDevice(QStringLiteral("alsa_input.usb-mic"));
    EXPECT_FALSE(model.lastError());
    EXPECT_FALSE(model.lastMicrophoneIssue());
    EXPECT_FALSE(model.errorShownInOverlay());
    EXPECT_EQ(rig.settings.stringValue(QStringLiteral("VeskoMac.inputDeviceUID")), QStringLiteral("alsa_input.usb-mic"));

    // This error does not come from a microphone issue, so the next choice of a device has to
    // leave it standing.
    model.setLastError(QStringLiteral("Сервис недоступен"));
    // No device means that the key is removed, and the capture is handed nullopt as well.
    model.selectInputDevice(std::nullopt);
    EXPECT_EQ(model.lastError(), QStringLiteral("Сервис недоступен"));
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("VeskoMac.inputDeviceUID")));

    ASSERT_EQ(rig.capture->preferredDevices.size(), 2u);
    EXPECT_EQ(rig.capture->preferredDevices[0], QStringLiteral("alsa_input.usb-mic"));
    EXPECT_EQ(rig.capture->preferredDevices[1], std::nullopt);
    // The dictation flow keeps its own copy of the issue: each choice clears that one too.
    EXPECT_EQ(rig.flow->deviceChoiceCount, 2);
}

TEST_F(SettingsTest, CommunityLinkIsFetchedOncePerProcessAndRetriedAfterAFailure)
{
    // The spaces and the line break around the address must not keep the launch refresh from
    // making its request.
    rig.baseURL = QStringLiteral("  http://127.0.0.1:1\n");
    auto &model = rig.build(); // the launch refresh fails: nothing scripted
    vesko::test::spinUntil([&] { return rig.api->fetchCount == 1; });
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("Vesko.community.telegramURL")));

    // A second answer is scripted so that a needless request would succeed and show up in the
    // count. The count stays at 2: the failed one at launch and the first success, which ends the
    // fetching.
    rig.api->answers = {QStringLiteral("https://t.me/vesko_chat"), QStringLiteral("https://t.me/other")};
    vesko::test::runTask(model.refreshCommunityLink());
    EXPECT_EQ(rig.settings.stringValue(QStringLiteral("Vesko.community.telegramURL")), QStringLiteral("https://t.me/vesko_chat"));
    vesko::test::runTask(model.refreshCommunityLink());
    EXPECT_EQ(rig.api->fetchCount, 2);
}

TEST_F(SettingsTest, CommunityLinkAbsentOrUnusableRemovesTheKey)
{
    rig.baseURL = QStringLiteral("http://127.0.0.1:1");
    rig.settings.setValue(QStringLiteral("Vesko.community.telegramURL"), QStringLiteral("https://t.me/old"));
    // The hook runs while the model is being built, so the answer is in place before the launch
    // refresh asks. An answer of nullopt says that there is no link, which differs from a request
    // that fails.
    rig.configure = [](AppModel::Services &s) {
        static_cast<FakeAPIClient *>(s.api.get())->answers = {std::nullopt};
    };
    rig.build();
    vesko::test::spinUntil([&] { return rig.api->fetchCount == 1; });
    // The request is counted before its answer has been applied, so the removal of the key needs a
    // wait of its own.
    vesko::test::spinUntil([&] { return !rig.settings.contains(QStringLiteral("Vesko.community.telegramURL")); });
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("Vesko.community.telegramURL")));
}

// The base URL is left unset. Even a direct call of the refresh has to finish without reaching the
// client.
TEST_F(SettingsTest, NoBaseURLMeansNoConfigurationRequest)
{
    auto &model = rig.build();
    vesko::test::runTask(model.refreshCommunityLink());
    EXPECT_EQ(rig.api->fetchCount, 0);
}

} // namespace
