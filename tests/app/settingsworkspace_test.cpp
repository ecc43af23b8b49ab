// The settings page without a window: the sections, the aliases and the page's work when shown,
// the lock while a dictation is busy, and the dictation section's rules (translation and style
// excluding each other, the device-only switch, the recording mode, sounds, learning mode).
#include "apptestsupport.h"
#include "launchatlogin.h"
#include "neighbours/permissionmanager.h"
#include "settings/settingsworkspacemodel.h"

#include "fakesoundeffectplayer.h"
#include "testenvironment.h"

#include <dictionary/dictionarymanager.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

class SettingsWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.configure = [this](MacAppModel::Services &s) {
            rig.holdHostedSession(s);
            s.sounds = sounds;
        };
        rig.buildSignedIn();
        permissions = std::make_unique<PermissionManager>(std::make_unique<FakePermissionProbe>(rig.permissions));
        launch = std::make_unique<LaunchAtLogin>(QStringLiteral("/usr/bin/vesko"));
        page = std::make_unique<SettingsWorkspaceModel>(*rig.model, *permissions, *launch);
    }

    MacFeatureState &features() { return rig.model->features(); }
    DictationSettingsModel &section() { return *page->dictation(); }

    vesko::test::TestEnvironment env;
    std::shared_ptr<vesko::test::FakeSoundEffectPlayer> sounds = std::make_shared<vesko::test::FakeSoundEffectPlayer>();
    ModelRig rig;
    std::unique_ptr<PermissionManager> permissions;
    std::unique_ptr<LaunchAtLogin> launch;
    std::unique_ptr<SettingsWorkspaceModel> page;
};

TEST_F(SettingsWorkspaceTest, TenEntriesInThreeGroupsAndTheSelectedOne)
{
    SettingsSectionsModel &sections = *page->sections();
    ASSERT_EQ(sections.rowCount(), 10);
    const auto row = [&](int i, int role) { return sections.data(sections.index(i), role); };
    EXPECT_EQ(row(0, SettingsSectionsModel::TitleRole).toString(), QStringLiteral("Диктовка"));
    EXPECT_EQ(row(5, SettingsSectionsModel::TitleRole).toString(), QStringLiteral("Обновления"));
    EXPECT_EQ(row(6, SettingsSectionsModel::GroupRole).toString(), QStringLiteral("Аккаунт"));
    EXPECT_EQ(row(9, SettingsSectionsModel::IdentifierRole).toString(), QStringLiteral("mac-setting-Справка"));
    EXPECT_EQ(page->selectedSection(), QStringLiteral("Диктовка"));
    EXPECT_TRUE(row(0, SettingsSectionsModel::SelectedRole).toBool());

    page->select(QStringLiteral("Обновления"));
    EXPECT_EQ(features().settingsSection(), QStringLiteral("Обновления"));
    EXPECT_EQ(page->content(), QStringLiteral("updates"));
    int selected = 0;
    for (int i = 0; i < sections.rowCount(); ++i)
        selected += row(i, SettingsSectionsModel::SelectedRole).toBool();
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(row(5, SettingsSectionsModel::SelectedRole).toBool());
}

TEST_F(SettingsWorkspaceTest, AliasesShowTheDictationSectionAndBecomeItWhenShown)
{
    struct Case {
        const char *stored;
        const char *shown;   // title and highlighted entry before the page is shown
        const char *content;
        const char *afterShown;
        bool opensAdvanced;
    };
    const Case cases[] = {
        {"Стиль и шаблоны", "Диктовка", "dictation", "Диктовка", false},
        {"Vesko на iPhone", "Диктовка", "dictation", "Диктовка", false},
        {"Распознавание", "Распознавание", "dictation", "Диктовка", true},
        {"Диктовка только на устройстве", "Диктовка только на устройстве", "dictation", "Диктовка", true},
        {"Что-то другое", "Что-то другое", "account", "Что-то другое", false},
        {"Справка", "Справка", "help", "Справка", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        rig.settings.remove(DictationSettingsModel::kAdvancedExpandedKey);
        features().setSettingsSection(QString::fromUtf8(c.stored));
        EXPECT_EQ(page->selectedSection(), QString::fromUtf8(c.shown));
        EXPECT_EQ(page->content(), QLatin1String(c.content));
        page->pageShown();
        EXPECT_EQ(features().settingsSection(), QString::fromUtf8(c.afterShown));
        EXPECT_EQ(section().advancedExpanded(), c.opensAdvanced);
        page->pageHidden();
    }
    // An alias keeps the block as it was.
    section().toggleAdvanced();
    features().setSettingsSection(QStringLiteral("Стиль и шаблоны"));
    page->pageShown();
    EXPECT_TRUE(section().advancedExpanded());
    EXPECT_TRUE(rig.settings.value(DictationSettingsModel::kAdvancedExpandedKey).toBool());
}

TEST_F(SettingsWorkspaceTest, LockedWhileRecordingOrProcessingOutsideTheAutomaticRetry)
{
    EXPECT_FALSE(page->locked());
    EXPECT_TRUE(page->busyText().isEmpty());
    rig.model->setRecording(true);
    EXPECT_TRUE(page->locked());
    EXPECT_TRUE(page->busyRecording());
    EXPECT_EQ(page->busyText(), QStringLiteral("Идёт запись — настройки станут доступны после неё"));
    rig.model->setTranscribing(true);
    rig.model->setRecording(false);
    EXPECT_TRUE(page->locked());
    EXPECT_EQ(page->busyText(), QStringLiteral("Обрабатываем запись — настройки станут доступны через пару секунд"));
    rig.model->setAutomaticRetryRunning(true);
    EXPECT_FALSE(page->locked()) << "a processing automatic retry leaves the page usable";
    rig.model->setRecording(true);
    EXPECT_TRUE(page->locked()) << "a recording always locks";
}

TEST_F(SettingsWorkspaceTest, PermissionsAreReadWhenShownAndAccessibilityCanBeTurnedOn)
{
    rig.permissions->accessibility = false;
    page->pageShown();
    EXPECT_FALSE(section().hasAccessibilityPermission());
    section().openAccessibilitySettings();
    EXPECT_EQ(rig.permissions->accessibilityRequests, 1);
    EXPECT_TRUE(section().hasAccessibilityPermission());
    const int reads = rig.permissions->reads;
    page->applicationActivated();
    EXPECT_EQ(rig.permissions->reads, reads + 1);
}

TEST_F(SettingsWorkspaceTest, TranslationAndStyleExcludeEachOther)
{
    DictationSettingsModel &s = section();
    // A style, then a translation: the style goes and the notice says which.
    s.selectStyle(QStringLiteral("brief"));
    EXPECT_TRUE(s.outputConflict().isEmpty());
    EXPECT_EQ(s.translationNote(), QStringLiteral("Перевод и стиль не работают вместе: выбор перевода выключит стиль «Коротко»."));
    s.selectTranslation(QStringLiteral("en"));
    EXPECT_EQ(features().outputLanguage(), QStringLiteral("en"));
    EXPECT_EQ(features().outputStyle(), QStringLiteral("none"));
    EXPECT_EQ(s.outputConflict(), QStringLiteral("Стиль «Коротко» выключен: перевод и стиль не работают вместе."));

    // A translation, then a style: the translation goes.
    s.selectTranslation(QStringLiteral("de"));
    EXPECT_TRUE(s.outputConflict().isEmpty()) << "a translation over no style hides the old notice";
    EXPECT_EQ(s.styleNote(), QStringLiteral("Перевод и стиль не работают вместе: выбор стиля выключит перевод «Deutsch»."));
    s.selectStyle(QStringLiteral("formal"));
    EXPECT_EQ(features().outputStyle(), QStringLiteral("formal"));
    EXPECT_TRUE(features().outputLanguage().isEmpty());
    EXPECT_EQ(s.outputConflict(), QStringLiteral("Перевод «Deutsch» выключен: перевод и стиль не работают вместе."));

    // "Без перевода" and "Без стилизации" switch nothing else off.
    s.selectTranslation(QString());
    EXPECT_EQ(features().outputStyle(), QStringLiteral("formal"));
    EXPECT_TRUE(s.outputConflict().isEmpty());
    s.selectTranslation(QStringLiteral("fr"));
    s.selectStyle(QStringLiteral("none"));
    EXPECT_EQ(features().outputLanguage(), QStringLiteral("fr"));
    EXPECT_TRUE(s.outputConflict().isEmpty());

    // A style the picker does not offer is named "стиль".
    features().setOutputLanguage(QString());
    features().setOutputStyle(QStringLiteral("warcraft"));
    EXPECT_EQ(s.translationNote(), QStringLiteral("Перевод и стиль не работают вместе: выбор перевода выключит стиль «стиль»."));

    // A change of section clears the notice.
    s.selectTranslation(QStringLiteral("en"));
    EXPECT_FALSE(s.outputConflict().isEmpty());
    page->select(QStringLiteral("Оформление"));
    EXPECT_TRUE(s.outputConflict().isEmpty());
}

TEST_F(SettingsWorkspaceTest, DeviceOnlySwitchStoresTwoValuesAndReportsEveryChoice)
{
    DictationSettingsModel &s = section();
    rig.model->features().setRecognition(AppRecognitionEngine::Parakeet);
    EXPECT_TRUE(s.deviceOnly());
    EXPECT_EQ(s.styleNote(), QStringLiteral("Недоступно в режиме «Только на этом компьютере»: стилям нужен интернет."));
    features().setOutputStyle(QStringLiteral("brief"));
    EXPECT_TRUE(s.translationNote().isEmpty());

    s.setDeviceOnly(false);
    EXPECT_EQ(features().recognition(), AppRecognitionEngine::Automatic);
    s.setDeviceOnly(true);
    EXPECT_EQ(features().recognition(), AppRecognitionEngine::OnDevice);
    s.setDeviceOnly(true);
    const QStringList &events = rig.analytics->events;
    ASSERT_EQ(events.count(QStringLiteral("recognition_mode_selected")), 3);
    EXPECT_EQ(rig.analytics->eventProperties.back().value(QStringLiteral("mode")).toString(), QStringLiteral("onDevice"));

    // Only the languages with an engine here run on the device.
    for (const auto &[language, unavailable] : std::vector<std::pair<QString, bool>>{
             {QStringLiteral("ja"), true}, {QStringLiteral("ru"), false}, {QStringLiteral("auto"), false}}) {
        rig.model->setDictationLanguage(language);
        EXPECT_EQ(s.languageUnavailableOnDevice(), unavailable) << language.toStdString();
    }
    s.setDeviceOnly(false);
    rig.model->setDictationLanguage(QStringLiteral("ja"));
    EXPECT_FALSE(s.languageUnavailableOnDevice()) << "no note with the mode off";
}

TEST_F(SettingsWorkspaceTest, RecordingModeIsStoredInRussianBeforeTheHotkeyTakesIt)
{
    DictationSettingsModel &s = section();
    EXPECT_EQ(s.recordingMode(), QStringLiteral("Удержание"));
    s.setRecordingMode(QStringLiteral("Нажатие"));
    EXPECT_EQ(rig.settings.value(QStringLiteral("VeskoMac.recordingMode")).toString(), QStringLiteral("Нажатие"));
    EXPECT_EQ(s.recordingMode(), QStringLiteral("Нажатие"));
    ASSERT_EQ(rig.hotkeys->modeChanges.size(), 1u);
    EXPECT_EQ(rig.hotkeys->modeChanges[0], AppHotkeys::RecordingMode::Toggle);
    ASSERT_TRUE(s.recorder());
    EXPECT_FALSE(s.recorder()->displayText().isEmpty());
}

TEST_F(SettingsWorkspaceTest, SwitchesWriteTheirKeysAndTheVolumePreviewPlaysOnRelease)
{
    DictationSettingsModel &s = section();
    EXPECT_TRUE(s.pasteLastDictationShortcut());
    s.setPasteLastDictationShortcut(false);
    EXPECT_EQ(rig.settings.value(QStringLiteral("VeskoMac.pasteLastDictationShortcut")), QVariant(false));
    s.setMuteMusicWhileDictating(true);
    EXPECT_TRUE(rig.model->muteMusicWhileDictating());
    s.setKeepFinalDictationPeriod(true);
    EXPECT_TRUE(rig.model->keepFinalDictationPeriod());

    s.setSoundVolume(0.5);
    EXPECT_DOUBLE_EQ(rig.model->soundVolume(), 0.5);
    s.volumeReleased();
    ASSERT_EQ(sounds->played.size(), 1u);
    EXPECT_EQ(sounds->played[0].first, controls::MacSoundEffect::transcriptInsert);
    EXPECT_FLOAT_EQ(sounds->played[0].second, 0.5f);
    s.setSoundEnabled(false);
    s.volumeReleased();
    EXPECT_EQ(sounds->played.size(), 1u) << "no preview with the sounds off";
}

TEST_F(SettingsWorkspaceTest, LearningModeIsStoredOnlyForTheDictionarysAccount)
{
    DictationSettingsModel &s = section();
    DictionaryManager &dictionary = rig.model->dictionary();
    ASSERT_TRUE(dictionary.activeAccountID());
    EXPECT_EQ(s.learningMode(), QStringLiteral("suggest"));
    s.setLearningMode(QStringLiteral("automatic"));
    EXPECT_EQ(s.learningMode(), QStringLiteral("automatic"));
    EXPECT_EQ(rig.settings.value(DictionaryManager::learningModeKey(*dictionary.activeAccountID())).toString(),
              QStringLiteral("automatic"));
}

TEST_F(SettingsWorkspaceTest, ThemeAndTaskbarEntry)
{
    EXPECT_EQ(page->appearance(), QStringLiteral("system"));
    page->setAppearance(QStringLiteral("dark"));
    EXPECT_EQ(rig.settings.value(QStringLiteral("VeskoMac.appearance")).toString(), QStringLiteral("dark"));
    EXPECT_FALSE(page->showInTaskbar());
    page->setShowInTaskbar(true);
    EXPECT_TRUE(rig.model->showInDock());
    EXPECT_FALSE(page->launchAtLogin());
    page->setLaunchAtLogin(true);
    EXPECT_TRUE(page->launchAtLogin());
    EXPECT_TRUE(QFile::exists(LaunchAtLogin::entryPath()));
    EXPECT_TRUE(LaunchAtLogin::entryPath().startsWith(env.root())) << "never the person's own autostart folder";
}

} // namespace

namespace {

TEST_F(SettingsWorkspaceTest, AccountSectionShowsTheUserAndHandsItsActionsOver)
{
    rig.auth->setCurrentUser(SessionUser{QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"), QStringLiteral("anna@example.com"), {}, {}});
    EXPECT_EQ(page->accountEmail(), QStringLiteral("anna@example.com"));
    rig.auth->setCurrentUser(SessionUser{QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"), QString(), {}, {}});
    EXPECT_EQ(page->accountEmail(), QStringLiteral("—"));
    rig.auth->setCurrentUser(std::nullopt);
    rig.auth->setResolvingInitialSession(false);
    EXPECT_EQ(page->account()->face(), QStringLiteral("signedOut"));

    int logins = 0;
    page->showLoginWindow = [&] { ++logins; };
    page->account()->signIn();
    EXPECT_EQ(logins, 1);
    page->account()->openExport();
    EXPECT_EQ(page->selectedSection(), QStringLiteral("Экспорт и данные"));
    EXPECT_EQ(page->content(), QStringLiteral("archive"));
}

} // namespace
