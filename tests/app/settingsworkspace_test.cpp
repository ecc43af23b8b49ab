// The settings page without a window: the sections, the aliases and the page's work when shown,
// the lock while a dictation is busy, and the dictation section's rules (translation and style
// excluding each other, the device-only switch, the recording mode, sounds, learning mode).
#include "apptestsupport.h"
#include "launchatlogin.h"
#include "neighbours/permissions.h"
#include "settings/settingsworkspacemodel.h"
#include <diagnostics/linuxupdater.h>
#include "neighbours/usernoticefakes.h"

#include "fakesoundeffectplayer.h"
#include "coroutinetest.h"
#include "testenvironment.h"

#include <dictation/hotkey/hotkeydisplay.h>
#include <dictionary/dictionarymanager.h>
#include <settings/settingskit.h>
#include <support/typedsettings.h>

#include <QCoreApplication>

#include <memory>
#include <mutex>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::shell;
using namespace vesko::app::test;

namespace {

// Builds a signed-in model and the settings page over it, without a window. Tests change the fakes
// or the store and then ask the page or one of its section models what it shows.
class SettingsWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // buildSignedIn() uses this hook, so it has to be set first. The session is held by the
        // rig, and the sound player and the input list are replaced by objects the tests can
        // inspect.
        rig.configure = [this](AppModel::Services &s) {
            rig.holdHostedSession(s);
            s.sounds = sounds;
            // A read still running on the pool when the test ends keeps what it reads.
            s.inputDevices = [sound = soundServer] {
                // The lock covers the count and the copy of the list together, so a test that
                // changes the list never meets a half-read one.
                std::lock_guard lock(sound->mutex);
                ++sound->reads;
                return sound->inputs;
            };
        };
        rig.buildSignedIn();
        permissions = std::make_unique<PermissionManager>(std::make_unique<FakePermissionProbe>(rig.permissions));
        launch = std::make_unique<LaunchAtLogin>(QStringLiteral("/usr/bin/vesko"));
        // The page works on the model, the permissions and the login entry made above, so it is
        // built last.
        page = std::make_unique<SettingsWorkspaceModel>(*rig.model, *permissions, *launch);
    }

    FeatureState &features() { return rig.model->features(); }
    // The section belongs to the page, so the reference holds as long as the page does.
    DictationSettingsModel &section() { return *page->dictation(); }

    // Declared before the rig so that the test environment exists when the rig is constructed.
    // Members are destroyed in reverse order, so it also goes after the rig and the page.
    vesko::test::TestEnvironment env;
    std::shared_ptr<vesko::test::FakeSoundEffectPlayer> sounds = std::make_shared<vesko::test::FakeSoundEffectPlayer>();
    ModelRig rig;
    std::unique_ptr<PermissionManager> permissions;
    std::unique_ptr<LaunchAtLogin> launch;
    // Declared after what it works on and therefore destroyed before the login entry, the
    // permissions and the rig.
    std::unique_ptr<SettingsWorkspaceModel> page;
    // The sound server's inputs, read on a pool thread.
    struct SoundServer {
        // Guards inputs and reads, which the page's reading uses on a pool thread while the test
        // changes and checks them on its own.
        std::mutex mutex;
        AudioInputInventory inputs;
        // Counts the readings, which lets a test tell a page that has stopped watching from a list
        // that did not change.
        int reads = 0;
    };
    std::shared_ptr<SoundServer> soundServer = std::make_shared<SoundServer>();
};

TEST_F(SettingsWorkspaceTest, TenEntriesInThreeGroupsAndTheSelectedOne)
{
    SettingsSectionsModel &sections = *page->sections();
    // The rows below are addressed by fixed numbers, so a wrong count ends the test here.
    ASSERT_EQ(sections.rowCount(), 10);
    // Fetches one role of one row, the way a view would.
    const auto row = [&](int i, int role) { return sections.data(sections.index(i), role); };
    EXPECT_EQ(row(0, SettingsSectionsModel::TitleRole).toString(), QStringLiteral("Диктовка"));
    EXPECT_EQ(row(5, SettingsSectionsModel::TitleRole).toString(), QStringLiteral("Обновления"));
    EXPECT_EQ(row(6, SettingsSectionsModel::GroupRole).toString(), QStringLiteral("Аккаунт"));
    // The identifier is a fixed prefix followed by the section's title, so a renamed section
    // changes its identifier too.
    EXPECT_EQ(row(9, SettingsSectionsModel::IdentifierRole).toString(), QStringLiteral("mac-setting-Справка"));
    EXPECT_EQ(page->selectedSection(), QStringLiteral("Диктовка"));
    EXPECT_TRUE(row(0, SettingsSectionsModel::SelectedRole).toBool());

    page->select(QStringLiteral("Обновления"));
    EXPECT_EQ(features().settingsSection(), QStringLiteral("Обновления"));
    EXPECT_EQ(page->content(), QStringLiteral("updates"));
    // Counting the marked rows shows that the old entry lost its mark, not just that the new one
    // gained it. The sum adds 1 for each row whose role is true.
    int selected = 0;
    for (int i = 0; i < sections.rowCount(); ++i)
        selected += row(i, SettingsSectionsModel::SelectedRole).toBool();
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(row(5, SettingsSectionsModel::SelectedRole).toBool());
}

TEST_F(SettingsWorkspaceTest, AliasesShowTheDictationSectionAndBecomeItWhenShown)
{
    struct Case {
        // The section name as it lies in the feature state before the page is shown.
        const char *stored;
        const char *shown;   // title and highlighted entry before the page is shown
        const char *content;
        // The name in the feature state once pageShown() has replaced an alias.
        const char *afterShown;
        // Whether being shown with this name opens the advanced block.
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
    // The first two names already display as the dictation section. The next two keep their own
    // title until pageShown() rewrites them, and they open the advanced block as well. A name
    // outside the table is left alone and gets the account content.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // The open state is stored, so without the removal a row that opened the block would pass
        // it on to the next one.
        rig.settings.remove(DictationSettingsModel::kAdvancedExpandedKey);
        features().setSettingsSection(QString::fromUtf8(c.stored));
        EXPECT_EQ(page->selectedSection(), QString::fromUtf8(c.shown));
        EXPECT_EQ(page->content(), QLatin1String(c.content));
        page->pageShown();
        EXPECT_EQ(features().settingsSection(), QString::fromUtf8(c.afterShown));
        EXPECT_EQ(section().advancedExpanded(), c.opensAdvanced);
        // Hiding the page makes the next row's pageShown() a new showing.
        page->pageHidden();
    }
    // An alias keeps the block as it was.
    section().toggleAdvanced();
    // The last row left the block closed, so the toggle above opened it. Showing this alias must
    // neither close it nor drop the stored value.
    features().setSettingsSection(QStringLiteral("Стиль и шаблоны"));
    page->pageShown();
    EXPECT_TRUE(section().advancedExpanded());
    EXPECT_TRUE(rig.settings.value(DictationSettingsModel::kAdvancedExpandedKey).toBool());
}

// "Стиль и шаблоны" is the dictation section scrolled to its writing block, which edits the
// signed-in account's writing preferences of the feature state.
TEST_F(SettingsWorkspaceTest, StyleAndTemplatesRevealsTheWritingBlockOfTheDictationSection)
{
    EXPECT_FALSE(page->revealsWriting());
    features().setSettingsSection(QStringLiteral("Стиль и шаблоны"));
    EXPECT_TRUE(page->revealsWriting());
    EXPECT_EQ(page->content(), QStringLiteral("dictation"));
    // Being shown replaces the alias by the plain section name. The wish to scroll is therefore
    // kept apart from the name, or it would be lost at this point.
    page->pageShown();
    EXPECT_EQ(features().settingsSection(), QStringLiteral("Диктовка"));
    EXPECT_TRUE(page->revealsWriting()) << "until the section has scrolled to it";
    page->writingRevealed();
    EXPECT_FALSE(page->revealsWriting());
    page->pageHidden();

    // Asked for, then another section chosen before the block came into view.
    features().setSettingsSection(QStringLiteral("Стиль и шаблоны"));
    // Choosing another section drops the pending wish. Otherwise coming back to the dictation
    // section later would scroll it unasked.
    page->select(QStringLiteral("Обновления"));
    EXPECT_FALSE(page->revealsWriting());
    page->select(QStringLiteral("Диктовка"));
    EXPECT_FALSE(page->revealsWriting()) << "the plain section opens at the top";

    // The preferences belong to an account, so the edit below needs an owner to be set first.
    ASSERT_TRUE(features().writing.owner());
    page->writing()->setCategoryStyle(int(WritingCategory::email), int(WritingStyle::formal));
    // The edit is read back twice, from the feature state and from the list the page shows, so the
    // two cannot drift apart unnoticed.
    EXPECT_EQ(features().writing.configuration().categoryStyles.at(QStringLiteral("email")), WritingStyle::formal);
    EXPECT_EQ(page->writing()->categories().front().toMap().value(QStringLiteral("style")).toInt(), int(WritingStyle::formal));
}

// A recording locks the page, and so does processing unless it belongs to the automatic retry. The
// hotkey row follows a rule of its own: its tooltip stays through a processing retry, although the
// page is unlocked.
TEST_F(SettingsWorkspaceTest, LockedWhileRecordingOrProcessingOutsideTheAutomaticRetry)
{
    EXPECT_FALSE(page->locked());
    EXPECT_TRUE(page->busyText().isEmpty());
    EXPECT_TRUE(section().hotkeyTooltip().isEmpty());
    fakeFlow(*rig.model).setRecording(true);
    EXPECT_TRUE(page->locked());
    EXPECT_TRUE(page->busyRecording());
    EXPECT_EQ(page->busyText(), QStringLiteral("Идёт запись — настройки станут доступны после неё"));
    // Processing is switched on before recording goes off, so the flow is busy throughout the
    // change.
    fakeFlow(*rig.model).setTranscribing(true);
    fakeFlow(*rig.model).setRecording(false);
    EXPECT_TRUE(page->locked());
    EXPECT_EQ(page->busyText(), QStringLiteral("Обрабатываем запись — настройки станут доступны через пару секунд"));
    EXPECT_EQ(section().hotkeyTooltip(), QStringLiteral("Сочетание можно изменить после завершения записи"));
    fakeFlow(*rig.model).setAutomaticRetryRunning(true);
    EXPECT_FALSE(page->locked()) << "a processing automatic retry leaves the page usable";
    EXPECT_EQ(section().hotkeyTooltip(), QStringLiteral("Сочетание можно изменить после завершения записи"))
        << "the hotkey row still says why a change waits";
    // The retry flag is still on, so the tooltip went away because the processing ended.
    fakeFlow(*rig.model).setTranscribing(false);
    EXPECT_TRUE(section().hotkeyTooltip().isEmpty());
    // With the retry flag still set, this shows that the exception covers processing and not a
    // recording.
    fakeFlow(*rig.model).setRecording(true);
    EXPECT_TRUE(page->locked()) << "a recording always locks";
}

TEST_F(SettingsWorkspaceTest, PermissionsAreReadWhenShownAndAccessibilityCanBeTurnedOn)
{
    // Set before the page is shown, because being shown is what makes it read the permissions.
    rig.permissions->accessibility = false;
    page->pageShown();
    EXPECT_FALSE(section().hasAccessibilityPermission());
    // The section must make one request and then report the new state without the page being shown
    // again.
    section().openAccessibilitySettings();
    EXPECT_EQ(rig.permissions->accessibilityRequests, 1);
    EXPECT_TRUE(section().hasAccessibilityPermission());
    // Earlier steps have read the permissions too, so the next check compares with the count at
    // this point. Coming back to the application has to cost exactly one reading.
    const int reads = rig.permissions->reads;
    page->applicationActivated();
    EXPECT_EQ(rig.permissions->reads, reads + 1);
}

// The microphone row names the stored input from the devices the page watches while it is shown.
TEST_F(SettingsWorkspaceTest, MicrophoneTitleFollowsTheInputDevicesWhileThePageIsShown)
{
    // Replaces the list under the lock, since a reading may be running on the pool at that moment.
    const auto setInputs = [&](std::vector<AudioInputDevice> devices) {
        std::lock_guard lock(soundServer->mutex);
        soundServer->inputs.devices = std::move(devices);
    };
    const auto reads = [&] {
        std::lock_guard lock(soundServer->mutex);
        return soundServer->reads;
    };
    // Only the id is stored. The name has to come from the device list, so an id that is not in
    // the list reads as an unavailable microphone.
    rig.settings.setValue(QString::fromLatin1(kInputDeviceUIDKey), QStringLiteral("usb-2"));
    EXPECT_EQ(section().microphoneTitle(), QStringLiteral("Микрофон недоступен")) << "no list before the page is shown";
    setInputs({AudioInputDevice::make(2, QStringLiteral("usb-2"), QStringLiteral("USB-микрофон"), 0)});
    page->pageShown();
    EXPECT_TRUE(vesko::test::spinUntil([&] { return section().microphoneTitle() == QStringLiteral("USB-микрофон"); }));

    // Unplugged: the next reading says so.
    setInputs({});
    // The page is not shown again here, so the change can arrive only through its repeated
    // reading.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return section().microphoneTitle() == QStringLiteral("Микрофон недоступен"); }));

    // Hidden, the page reads nothing more and a device plugged in meanwhile is not listed.
    page->pageHidden();
    // Lets what is already queued be handled before the count is taken.
    QCoreApplication::processEvents();
    const int before = reads();
    setInputs({AudioInputDevice::make(2, QStringLiteral("usb-2"), QStringLiteral("USB-микрофон"), 0)});
    // The predicate is never true, so this runs for the whole 1.5 seconds while events are
    // handled. A page still watching would read in that time.
    vesko::test::spinUntil([] { return false; }, std::chrono::milliseconds(1500)); // no new reading in 1.5 s
    // A reading that had begun on the pool cannot be called back, so one more is allowed. Two or
    // more would mean that the watching goes on.
    EXPECT_LE(reads(), before + 1) << "at most the reading under way when the page left";
    EXPECT_EQ(section().microphoneTitle(), QStringLiteral("Микрофон недоступен"));

    // Shown again, it reads at once.
    page->pageShown();
    EXPECT_TRUE(vesko::test::spinUntil([&] { return section().microphoneTitle() == QStringLiteral("USB-микрофон"); }));
}

// The text depends on the session the process runs in. One section object serves both rows, so the
// detail has to be worked out when asked for and not when the section was built.
TEST_F(SettingsWorkspaceTest, ThePasteAgainRowSaysWhereTheChordReaches)
{
    // The chord is an X one: in a Wayland session it reaches XWayland windows only.
    struct Row {
        const char *session;
        const char *waylandDisplay;
        const char *detail;
    };
    const Row rows[] = {
        {"x11", "", "Выключи, если в приложениях нужна «Вставить без форматирования»"},
        {"wayland", "wayland-0",
         "В этом сеансе Wayland — только в окнах приложений X11. Выключи, если в приложениях нужна «Вставить без форматирования»"},
    };
    // Environment variables belong to the whole process. They are kept here and put back at the
    // end, or the tests that follow would run in the last row's session.
    const QByteArray sessionBefore = qgetenv("XDG_SESSION_TYPE");
    const QByteArray displayBefore = qgetenv("WAYLAND_DISPLAY");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.session);
        // Both variables are set for each row, so the session type and the display describe the
        // same kind of session.
        qputenv("XDG_SESSION_TYPE", row.session);
        qputenv("WAYLAND_DISPLAY", row.waylandDisplay);
        EXPECT_EQ(section().pasteLastDictationDetail(), QString::fromUtf8(row.detail));
    }
    qputenv("XDG_SESSION_TYPE", sessionBefore);
    qputenv("WAYLAND_DISPLAY", displayBefore);
}

// The two notes speak before a choice and say what it would switch off. The conflict text speaks
// after it and says what was switched off. It goes away with the next choice that switches nothing
// off, or with a change of section.
TEST_F(SettingsWorkspaceTest, TranslationAndStyleExcludeEachOther)
{
    DictationSettingsModel &s = section();
    // A style, then a translation: the style goes and the notice says which.
    s.selectStyle(QStringLiteral("brief"));
    // No translation was chosen before the style, so there is nothing to report yet.
    EXPECT_TRUE(s.outputConflict().isEmpty());
    EXPECT_EQ(s.translationNote(), QStringLiteral("Перевод и стиль не работают вместе: выбор перевода выключит стиль «Коротко»."));
    s.selectTranslation(QStringLiteral("en"));
    EXPECT_EQ(features().outputLanguage(), QStringLiteral("en"));
    // The two settings spell "off" differently: a style is the word "none", a translation is an
    // empty text.
    EXPECT_EQ(features().outputStyle(), QStringLiteral("none"));
    // Nothing prepares a language pair here: no "checking" state is left behind.
    EXPECT_EQ(features().translationPreparation.phase(), TranslationPreparationState::Phase::idle);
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
    // Turning the translation off is no choice of a translation, so the style survives it.
    EXPECT_EQ(features().outputStyle(), QStringLiteral("formal"));
    EXPECT_TRUE(s.outputConflict().isEmpty());
    s.selectTranslation(QStringLiteral("fr"));
    // The same holds the other way round: the style "none" leaves "fr" in place.
    s.selectStyle(QStringLiteral("none"));
    EXPECT_EQ(features().outputLanguage(), QStringLiteral("fr"));
    EXPECT_TRUE(s.outputConflict().isEmpty());

    // A style the picker does not offer is named "стиль".
    features().setOutputLanguage(QString());
    // Written straight to the feature state, past the section's own rules, because the picker has
    // no such entry to choose.
    features().setOutputStyle(QStringLiteral("warcraft"));
    EXPECT_EQ(s.translationNote(), QStringLiteral("Перевод и стиль не работают вместе: выбор перевода выключит стиль «стиль»."));

    // A change of section clears the notice.
    s.selectTranslation(QStringLiteral("en"));
    EXPECT_FALSE(s.outputConflict().isEmpty());
    page->select(QStringLiteral("Оформление"));
    EXPECT_TRUE(s.outputConflict().isEmpty());
}

// The switch reads as on for more than one engine choice, yet it writes just two values: OnDevice
// when turned on and Automatic when turned off.
TEST_F(SettingsWorkspaceTest, DeviceOnlySwitchStoresTwoValuesAndReportsEveryChoice)
{
    DictationSettingsModel &s = section();
    rig.model->features().setRecognition(RecognitionEngineChoice::Parakeet);
    EXPECT_TRUE(s.deviceOnly());
    // A style needs the network, so the note gives the mode as the reason, not the conflict with a
    // translation.
    EXPECT_EQ(s.styleNote(), QStringLiteral("Недоступно в режиме «Только на этом компьютере»: стилям нужен интернет."));
    features().setOutputStyle(QStringLiteral("brief"));
    // Translation is the service's too: not offered on this computer alone.
    EXPECT_EQ(s.translationNote(), QStringLiteral("Недоступно в режиме «Только на этом компьютере»: переводу нужен интернет."));

    s.setDeviceOnly(false);
    EXPECT_EQ(features().recognition(), RecognitionEngineChoice::Automatic);
    s.setDeviceOnly(true);
    EXPECT_EQ(features().recognition(), RecognitionEngineChoice::OnDevice);
    // Turning on what is already on changes no value, but it is a choice and is reported. That
    // makes three events from three calls: off, on, on.
    s.setDeviceOnly(true);
    const QStringList &events = rig.analytics->events;
    ASSERT_EQ(events.count(QStringLiteral("recognition_mode_selected")), 3);
    EXPECT_EQ(rig.analytics->eventProperties.back().value(QStringLiteral("mode")).toString(), QStringLiteral("onDevice"));

    // Only the languages with an engine here run on the device.
    for (const auto &[language, unavailable] : std::vector<std::pair<QString, bool>>{
             {QStringLiteral("ja"), true}, {QStringLiteral("ru"), false}, {QStringLiteral("auto"), false}}) {
        // "ja" has no engine in this mode and gets the note. "auto" names no language and is not
        // treated as unavailable.
        rig.model->setDictationLanguage(language);
        EXPECT_EQ(s.languageUnavailableOnDevice(), unavailable) << language.toStdString();
    }
    s.setDeviceOnly(false);
    // The language that got the note above is set again, so its absence now is due to the mode
    // being off.
    rig.model->setDictationLanguage(QStringLiteral("ja"));
    EXPECT_FALSE(s.languageUnavailableOnDevice()) << "no note with the mode off";
}

// Follows one preparation from the first look through a download, a conversion and a failure to a
// change of engine. The rows are read after each step, because they are what the page shows of the
// preparation.
TEST_F(SettingsWorkspaceTest, TheModelListShowsEachModelsStateAndWhisperIsPreparedOnceChosen)
{
    using namespace Qt::StringLiterals;
    DictationSettingsModel &s = section();
    EXPECT_FALSE(s.modelPreparationShown()) << "nothing to say before the preparation looked";
    using Row = RecognitionModelsModel::Row;
    // Finds a row by its engine and returns a copy, so each call sees the list as it stands. A
    // missing row fails the test but returns an empty row, which lets the lambda be used inside a
    // wait.
    auto row = [&](const QString &engine) {
        for (const Row &r : s.recognitionModels()->rows())
            if (r.engine == engine)
                return r;
        ADD_FAILURE() << "no row " << engine.toStdString();
        return Row();
    };
    // What the hub serves and the tables verify: Parakeet and Whisper, with their sizes.
    ASSERT_EQ(s.recognitionModels()->count(), 2);
    EXPECT_EQ(row(u"parakeet"_s).detail, u"Русский, английский и ещё 23 европейских языка · 2,5 ГБ"_s);
    EXPECT_EQ(row(u"whisperKit"_s).detail, u"Все языки · 1,6 ГБ"_s);
    int changes = 0;
    // Connected before the preparation starts, so that its first change is counted too.
    QObject::connect(&s, &DictationSettingsModel::modelPreparationChanged, [&] { ++changes; });
    // The monitoring below would have nothing to start if the assets could not be prepared.
    ASSERT_TRUE(rig.model->canPrepareRecognitionAssets());
    // Plays the part of the view that keeps the preparation running. Cancelling it at the end of
    // the test stops the monitoring.
    CancellationSource view;
    // The monitoring runs on until its token is cancelled, so it is spawned and not awaited. The
    // model and the token are captured as values, not as references to this test's locals.
    spawnDetached([model = rig.model.get(), token = view.token()]() { return model->monitorRecognitionAssets(token); });
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.recognition->installs.size() == 1; }));
    // Nothing was chosen yet, and this engine is the one the preparation fetches. The other waits
    // to be chosen, as its status below says.
    EXPECT_EQ(rig.recognition->installs.back()->engine, RecognitionEngineChoice::Parakeet);
    EXPECT_TRUE(s.modelPreparationShown());
    EXPECT_TRUE(row(u"parakeet"_s).downloading);
    EXPECT_EQ(row(u"parakeet"_s).status, DictationSettingsModel::kModelDownloadingText);
    // A negative progress means that the fraction is unknown, which differs from 0 for a download
    // that has begun without a byte done.
    EXPECT_LT(row(u"parakeet"_s).progress, 0) << "no fraction yet: the bar runs without one";
    EXPECT_EQ(row(u"whisperKit"_s).status, u"Загрузим, если выбрать его для диктовки на компьютере"_s);
    // At least one and not exactly one, because the preparation may pass through several states on
    // its way.
    EXPECT_GE(changes, 1);

    rig.recognition->installs.back()->progress(0.42, u"Загружаем Parakeet…"_s);
    // The report reaches the row by way of the event loop, hence the wait. It ends once the
    // progress is no longer negative.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return row(u"parakeet"_s).progress > 0; }));
    EXPECT_DOUBLE_EQ(row(u"parakeet"_s).progress, 0.42);
    EXPECT_EQ(row(u"parakeet"_s).status, u"Загружаем Parakeet…"_s);
    // A screen reader hears the row's detail, its state and the share done.
    EXPECT_EQ(RecognitionModelsModel::spoken(row(u"parakeet"_s)),
              u"Русский, английский и ещё 23 европейских языка · 2,5 ГБ. Загружаем Parakeet…, 42 %"_s);
    EXPECT_EQ(RecognitionModelsModel::spoken(row(u"whisperKit"_s)),
              u"Все языки · 1,6 ГБ. Загрузим, если выбрать его для диктовки на компьютере"_s);
    // The fraction falls from 0.42 to 0.1 because a new step begins. The row has to take the lower
    // number and must not hold on to the highest one seen.
    rig.recognition->installs.back()->progress(0.1, u"Подготавливаем модель для компьютера…"_s);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return row(u"parakeet"_s).status == u"Подготавливаем модель для компьютера…"_s; }));
    EXPECT_DOUBLE_EQ(row(u"parakeet"_s).progress, 0.1) << "the conversion shows its own fraction";

    // Ends the transfer with an exception, as a refused download would. The row must show the
    // general failure message and not the text of the exception.
    rig.recognition->finishInstall(std::make_exception_ptr(std::runtime_error("refused")));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !row(u"parakeet"_s).downloading; }));
    EXPECT_EQ(row(u"parakeet"_s).status, LocalRecognitionAssets::kFailureMessage);
    // Shown as the preparation stands once the failed transfer is let go, too.
    QCoreApplication::processEvents();
    // modelRows() is asked as well as the list model, after the events that follow the failure
    // have been handled, since these could still change the row.
    EXPECT_EQ(s.modelRows().front().status, LocalRecognitionAssets::kFailureMessage);

    // Whisper chosen for device-only dictation: it comes first in the preparation.
    s.setDeviceOnly(true);
    EXPECT_EQ(s.onDeviceEngine(), u"onDevice"_s);
    ASSERT_EQ(s.onDeviceEngineOptions().size(), 2);
    // Picking an engine writes it to the same recognition setting as the switch, so the mode stays
    // device-only.
    s.chooseOnDeviceEngine(u"whisperKit"_s);
    EXPECT_EQ(features().recognition(), RecognitionEngineChoice::WhisperKit);
    EXPECT_EQ(s.onDeviceEngine(), u"whisperKit"_s);
    EXPECT_FALSE(s.languageUnavailableOnDevice());
    // This language has no engine under the default device choice, so the missing note shows that
    // the chosen engine is what counts.
    rig.model->setDictationLanguage(u"ja"_s);
    EXPECT_FALSE(s.languageUnavailableOnDevice()) << "Whisper takes every language";
    EXPECT_EQ(features().assets.currentEngines().front(), RecognitionEngineChoice::WhisperKit);
    // Once chosen, the engine is no longer described as one that would be loaded if chosen.
    EXPECT_NE(row(u"whisperKit"_s).status, u"Загрузим, если выбрать его для диктовки на компьютере"_s);
    s.chooseOnDeviceEngine(u"onDevice"_s);
    EXPECT_EQ(features().recognition(), RecognitionEngineChoice::OnDevice);
    // The language is still "ja", so going back to the default device engine brings the note back.
    EXPECT_TRUE(s.languageUnavailableOnDevice());
    view.cancel();
    // Cancelling does not end the transfer at once. The wait lets it finish before the fixture
    // takes the model and the fakes apart.
    vesko::test::spinUntil([&] { return !features().assets.hasTransfer(); });
}

// Deleting a model for a new download is offered when the engine is one the preparation would
// fetch again. The steps go through ready, in use, downloading, damaged, and installed but not
// chosen.
TEST_F(SettingsWorkspaceTest, AModelRowOffersDownloadAgainWhenReadyDamagedOrFailed)
{
    using namespace Qt::StringLiterals;
    DictationSettingsModel &s = section();
    using Row = RecognitionModelsModel::Row;
    // Asks for the rows anew on each call, so the changes made to the fake below show without a
    // signal.
    auto parakeet = [&] {
        for (const Row &r : s.modelRows())
            if (r.engine == u"parakeet"_s)
                return r;
        ADD_FAILURE() << "no Parakeet row";
        return Row();
    };
    // The model is put in place directly, without a download, so the row starts out as ready.
    rig.recognition->installed.append(int(RecognitionEngineChoice::Parakeet));
    EXPECT_EQ(parakeet().status, DictationSettingsModel::kModelReadyText);
    EXPECT_TRUE(parakeet().downloadAgain);

    // In use now: the model stays, and the row says why.
    rig.recognition->busy = true;
    // While the engine is in use the request has to end before anything is deleted. The model is
    // still installed afterwards and no download has begun.
    s.downloadAgain(u"parakeet"_s);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return parakeet().status == DictationSettingsModel::kModelBusyText; }));
    EXPECT_TRUE(rig.recognition->isInstalled(RecognitionEngineChoice::Parakeet));
    EXPECT_TRUE(rig.recognition->installs.empty());
    rig.recognition->busy = false;

    // Free: deleted, and downloaded at once.
    s.downloadAgain(u"parakeet"_s);
    // The removal comes before the download, so once the download is seen the removal can be
    // checked without another wait.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.recognition->installs.size() == 1; }));
    ASSERT_EQ(rig.recognition->removals.size(), 1u);
    EXPECT_EQ(rig.recognition->removals.front(), RecognitionEngineChoice::Parakeet);
    EXPECT_EQ(rig.recognition->installs.back()->engine, RecognitionEngineChoice::Parakeet);
    // The fake records the install before the row necessarily shows it, so the row is waited for
    // separately.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return parakeet().downloading; }));
    EXPECT_FALSE(parakeet().downloadAgain) << "nothing to offer while it comes";

    // A check found it damaged: the row says so while it comes again, and no more once it is back.
    features().assets.noteDamaged(RecognitionEngineChoice::Parakeet);
    // Just the beginning is compared, as the row may add more about the running download after it.
    EXPECT_TRUE(parakeet().status.startsWith(DictationSettingsModel::kModelRepairingText)) << parakeet().status.toStdString();
    // Ends the transfer without an error, so the model counts as installed again.
    rig.recognition->finishInstall();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return parakeet().status == DictationSettingsModel::kModelReadyText; }));
    // The installed model shows at once; the preparation's run takes the mark off when it
    // resumes after the transfer, which a loaded machine may leave for a while.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !features().assets.isRepairing(RecognitionEngineChoice::Parakeet); }));

    // Damaged and not yet coming (the preparation waits): said, and offered.
    rig.recognition->installed.clear();
    features().assets.noteDamaged(RecognitionEngineChoice::Parakeet);
    EXPECT_EQ(parakeet().status, DictationSettingsModel::kModelDamagedText);
    EXPECT_TRUE(parakeet().downloadAgain);

    // Whisper there but not chosen: the preparation would not bring it back, so it stays.
    rig.recognition->installed.append(int(RecognitionEngineChoice::WhisperKit));
    // Being ready is not enough for the offer. This row shows the same status as the first engine
    // did, but without the button.
    for (const Row &r : s.modelRows())
        if (r.engine == u"whisperKit"_s) {
            EXPECT_EQ(r.status, DictationSettingsModel::kModelReadyText);
            EXPECT_FALSE(r.downloadAgain);
        }
    // The first engine's removal is already in the list, so the check compares sizes and does not
    // expect an empty list.
    const auto removed = rig.recognition->removals.size();
    s.downloadAgain(u"whisperKit"_s);
    // Gives a removal that was merely queued the chance to run before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.recognition->removals.size(), removed);
    EXPECT_TRUE(rig.recognition->isInstalled(RecognitionEngineChoice::WhisperKit));
}

// The section uses the stored Russian words as its own values, while the hotkey service takes the
// enum. One choice has to reach both.
TEST_F(SettingsWorkspaceTest, RecordingModeIsStoredInRussianBeforeTheHotkeyTakesIt)
{
    DictationSettingsModel &s = section();
    EXPECT_EQ(s.recordingMode(), QStringLiteral("Удержание"));
    s.setRecordingMode(QStringLiteral("Нажатие"));
    EXPECT_EQ(rig.settings.value(QStringLiteral("VeskoMac.recordingMode")).toString(), QStringLiteral("Нажатие"));
    EXPECT_EQ(s.recordingMode(), QStringLiteral("Нажатие"));
    // One choice means one change for the service. A second entry would mean that it was told
    // twice.
    ASSERT_EQ(rig.hotkeys->modeChanges.size(), 1u);
    EXPECT_EQ(rig.hotkeys->modeChanges[0], hotkey::HotkeyService::RecordingMode::Toggle);
    ASSERT_TRUE(s.recorder());
    EXPECT_FALSE(s.recorder()->displayText().isEmpty());
}

TEST_F(SettingsWorkspaceTest, SwitchesWriteTheirKeysAndTheVolumePreviewPlaysOnRelease)
{
    DictationSettingsModel &s = section();
    EXPECT_TRUE(s.pasteLastDictationShortcut());
    s.setPasteLastDictationShortcut(false);
    // Compared with a real Boolean, since the typed getters ignore a value of another kind.
    EXPECT_EQ(rig.settings.value(QStringLiteral("VeskoMac.pasteLastDictationShortcut")), QVariant(false));
    s.setMuteMusicWhileDictating(true);
    EXPECT_TRUE(rig.model->muteMusicWhileDictating());
    s.setKeepFinalDictationPeriod(true);
    EXPECT_TRUE(rig.model->keepFinalDictationPeriod());

    // Moving the volume stores it but plays nothing: the count of one below is the sound of the
    // release.
    s.setSoundVolume(0.5);
    EXPECT_DOUBLE_EQ(rig.model->soundVolume(), 0.5);
    s.volumeReleased();
    ASSERT_EQ(sounds->played.size(), 1u);
    // The preview is the sound that marks an inserted text, played at the volume just stored.
    EXPECT_EQ(sounds->played[0].first, controls::InterfaceSound::transcriptInsert);
    EXPECT_FLOAT_EQ(sounds->played[0].second, 0.5f);
    s.setSoundEnabled(false);
    // The player's list still holds the earlier sound, so an unchanged size of one proves that
    // nothing was played.
    s.volumeReleased();
    EXPECT_EQ(sounds->played.size(), 1u) << "no preview with the sounds off";
}

// The mode is stored under a key made from the account's id, so two accounts on one computer can
// differ.
TEST_F(SettingsWorkspaceTest, LearningModeIsStoredOnlyForTheDictionarysAccount)
{
    DictationSettingsModel &s = section();
    DictionaryManager &dictionary = rig.model->dictionary();
    // Checked with ASSERT because the id is dereferenced below, which is undefined for an empty
    // optional.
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
    // The switch is named after the taskbar here, but it works on the model's showInDock setting.
    page->setShowInTaskbar(true);
    EXPECT_TRUE(rig.model->showInDock());
    EXPECT_FALSE(page->launchAtLogin());
    // Turning this on creates an entry file, and the check asks for the file itself, not only for
    // what the page reports.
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
    // A user without an address gets a dash, so the row is not left blank.
    rig.auth->setCurrentUser(SessionUser{QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301"), QString(), {}, {}});
    EXPECT_EQ(page->accountEmail(), QStringLiteral("—"));
    rig.auth->setCurrentUser(std::nullopt);
    // Both are set before the face is read: there is no user, and no initial session is still
    // being resolved.
    rig.auth->setResolvingInitialSession(false);
    EXPECT_EQ(page->account()->face(), QStringLiteral("signedOut"));

    int logins = 0;
    // The page opens no window itself. It calls this hook, and the account section's action has to
    // arrive here exactly once.
    page->showLoginWindow = [&] { ++logins; };
    page->account()->signIn();
    EXPECT_EQ(logins, 1);
    // The export has a section of its own, so the account section hands over by changing the
    // page's selection.
    page->account()->openExport();
    EXPECT_EQ(page->selectedSection(), QStringLiteral("Экспорт и данные"));
    EXPECT_EQ(page->content(), QStringLiteral("archive"));
}

// "Выйти" signs out as every other sign-out does: a session event still queued from before it
// (the sign-in's own) does not sign the account in again once it is handled.
TEST_F(SettingsWorkspaceTest, TheSettingsSignOutDropsTheSessionEventsQueuedBeforeIt)
{
    AppModel &model = *rig.model;
    // The sign-in has to be over before the requests are counted, or its own request could be
    // taken for one caused by the late event.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
    const int requests = rig.api->currentUserRequests;
    const QString account = rig.settings.stringValue(QStringLiteral("Vesko.sessionAccountID"));
    // Queued and not yet handled when the sign-out begins. It carries a valid session for the same
    // account, so handling it as usual would sign the user in again.
    rig.hostedAuth->send(account::AuthEvent::signedIn, makeHostedSession(rig.hostedToken, account));
    vesko::test::runTask(page->account()->performSignOut());
    EXPECT_FALSE(model.isAuthenticated());
    // Set by hand to serve as a marker. Handling the next event clears it, and events are handled
    // in order, so once it is false the one queued before the sign-out has been dealt with as
    // well.
    rig.auth->setResolvingInitialSession(true);
    rig.hostedAuth->send(account::AuthEvent::userUpdated, std::nullopt); // handled once the one before it is
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_FALSE(model.accountActivation().activationToken());
    EXPECT_FALSE(rig.auth->currentUser());
    // No further request for the user was made, so the old event was dropped and not just undone
    // afterwards.
    EXPECT_EQ(rig.api->currentUserRequests, requests);
    EXPECT_EQ(page->account()->face(), QStringLiteral("signedOut"));
}

TEST_F(SettingsWorkspaceTest, InvitationsPaneStartsOverForEverySessionAndTheDeviceSheetNeedsOne)
{
    const QString anna = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    rig.auth->setCurrentUser(SessionUser{anna, QStringLiteral("anna@example.com"), {}, {}});
    rig.settings.setValue(QStringLiteral("Vesko.sessionGeneration"), QStringLiteral("g1"));
    // The identity is the user's id, a colon and the session's generation. Signing in again as the
    // same user changes the second part, and that is enough for a new pane.
    EXPECT_EQ(page->referralsIdentity(), anna + QStringLiteral(":g1"));
    engagement::ReferralsPaneModel &pane = *page->referrals();
    // Opens the rules to give the pane some state that can be seen to disappear.
    pane.toggleRules();
    ASSERT_TRUE(pane.showRules());
    rig.settings.setValue(QStringLiteral("Vesko.sessionGeneration"), QStringLiteral("g2"));
    // The store alone was changed, so the page has to notice the new generation there. The
    // reference to the pane stays in use, and it is its state that starts over.
    EXPECT_FALSE(pane.showRules()) << "a new session of the same user builds the pane afresh";
    pane.toggleRules();
    rig.auth->setCurrentUser(std::nullopt);
    // Without a user the first part is empty and the colon stays, so this identity differs from
    // that of any signed-in user.
    EXPECT_EQ(page->referralsIdentity(), QStringLiteral(":g2"));
    EXPECT_FALSE(pane.showRules());

    // No user: the device sheet has nothing to list.
    EXPECT_FALSE(page->openDevices());
    EXPECT_EQ(page->devices(), nullptr);
    rig.auth->setCurrentUser(SessionUser{anna, QStringLiteral("anna@example.com"), {}, {}});
    ASSERT_TRUE(page->openDevices()) << "signed in with a session token";
    // A QPointer turns null when its object is deleted, so it can be held across the second
    // opening.
    QPointer<account::DeviceList> first = page->devices();
    ASSERT_TRUE(first);
    ASSERT_TRUE(page->openDevices());
    // If the first list has been deleted by now, the comparison is with null and still demands
    // that a new list exists.
    EXPECT_NE(page->devices(), first.data()) << "every opening builds a fresh list";
    page->closeDevices();
    EXPECT_EQ(page->devices(), nullptr);
}

} // namespace

// The audio, notification, update and help sections.
namespace {

TEST_F(SettingsWorkspaceTest, SavedAudioIsMeasuredForTheSignedInUserAndErasedOnConfirmation)
{
    AudioSettingsModel &audio = *page->audio();
    // Nothing has been measured yet, which must not look like an empty disk.
    EXPECT_EQ(audio.savedAudioDetail(), QStringLiteral("Считаем…"));
    struct Case {
        qint64 bytes;
        const char *text;
    };
    // Sizes are counted in steps of 1024. Kilobytes are cut to whole numbers, so 500 bytes give 0
    // and 1536 give 1, though that is one and a half. Megabytes and gigabytes keep one decimal:
    // 1572864 bytes are 1.5. Zero bytes are shown as a dash.
    for (const Case &c : {Case{0, "— на диске"}, Case{500, "0 КБ на диске"}, Case{1536, "1 КБ на диске"},
                          Case{1'572'864, "1.5 МБ на диске"}, Case{3LL << 30, "3.0 ГБ на диске"}}) {
        rig.recordings->bytes = c.bytes;
        vesko::test::runTask(audio.refreshAudioBytes());
        EXPECT_EQ(audio.savedAudioDetail(), QString::fromUtf8(c.text)) << c.bytes;
    }

    // A measurement of an account that is no longer signed in never lands.
    rig.recordings->bytes = 4096;
    // Started and left running, so its result arrives after the user has gone. Landing, it would
    // show the 4096 bytes as 4 kilobytes.
    audio.measure(); // still running when the account changes
    rig.recordings->bytes = 0;
    rig.auth->setCurrentUser(std::nullopt); // measures again
    ASSERT_TRUE(vesko::test::spinUntil([&] { return audio.savedAudioDetail() == QStringLiteral("— на диске"); }));
    // Lets a late result be handled before the text is checked a second time. Without this the old
    // measurement might not have had its chance to land.
    QCoreApplication::processEvents();
    EXPECT_EQ(audio.savedAudioDetail(), QStringLiteral("— на диске"));

    rig.recordings->bytes = 2048;
    // The erasure has to call the store once and end with a measurement of its own.
    vesko::test::runTask(audio.eraseAudio());
    EXPECT_EQ(rig.recordings->removals.load(), 1);
    EXPECT_EQ(audio.savedAudioDetail(), QStringLiteral("— на диске")) << "measured again after the erasure";
}

TEST_F(SettingsWorkspaceTest, KeepingAudioRetentionAndPendingRecordings)
{
    AudioSettingsModel &audio = *page->audio();
    EXPECT_TRUE(audio.keepAudio()) << "on while the key is absent";
    audio.setKeepAudio(false);
    EXPECT_FALSE(rig.settings.value(QStringLiteral("VeskoMac.saveAudioLocally")).toBool());

    rig.settings.setValue(QStringLiteral("VeskoMac.audioRetentionDays"), 5);
    EXPECT_EQ(audio.retentionDays(), 7) << "an unknown period reads as seven days";
    // The setter stores the period and starts a purge in the background, so the test waits before
    // it looks at either.
    audio.setRetentionDays(14);
    rig.model->waitForBackgroundWork();
    EXPECT_EQ(rig.settings.value(QStringLiteral("VeskoMac.audioRetentionDays")).toInt(), 14);
    ASSERT_FALSE(rig.recordings->purges().empty());
    EXPECT_EQ(rig.recordings->purges().back(), RetentionDays::Fourteen);
    // Reading and writing treat an unknown period differently. A stored 5 reads as seven days,
    // while setting 5 is ignored and leaves the 14 in the store.
    audio.setRetentionDays(5);
    EXPECT_EQ(rig.settings.value(QStringLiteral("VeskoMac.audioRetentionDays")).toInt(), 14) << "five is no period";
    EXPECT_EQ(audio.retentionOptions().size(), 5);

    EXPECT_EQ(audio.pendingDetail(), QStringLiteral("Записей: 0"));
    fakeFlow(*rig.model).setPendingRetries(3, false);
    EXPECT_EQ(audio.pendingDetail(), QStringLiteral("Записей: 3"));
    audio.confirmErasePending();
    // The deletion goes through the dictation flow and is not done when the call returns, so it is
    // waited for.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.flow->pendingDeletions == 1; }));
}

// Hides the base fixture's section(), so in these tests the name means the notifications section.
// The function is not virtual, and code in the base class still gets the dictation section.
class NotificationSectionTest : public SettingsWorkspaceTest {
protected:
    NotificationSettingsModel &section() { return *page->notifications(); }
};

// Linux has no push delivery: the section tells whether the desktop's notification service
// answers, and "Проверить снова" asks the bus again.
TEST_F(NotificationSectionTest, TellsWhetherTheNotificationServiceAnswersAndChecksAgain)
{
    // The page is not shown in this test, so the permissions have to be read by hand first.
    permissions->refresh();
    EXPECT_TRUE(section().permissionGranted());
    EXPECT_EQ(section().permissionDetail(), QStringLiteral("Уведомления показываются"));
    // indexOfProperty() gives -1 for a name the class does not declare, so the check also fails if
    // such a switch is added.
    EXPECT_EQ(section().metaObject()->indexOfProperty("pushEnabled"), -1) << "no push switch to offer";

    rig.permissions->notifications = false;
    vesko::test::runTask(section().checkNotificationServer());
    EXPECT_FALSE(section().permissionGranted());
    EXPECT_EQ(section().permissionDetail(),
              QStringLiteral("Служба уведомлений рабочего стола не отвечает: Vesko не может их показывать."));
    // The check above has already asked, so the count is taken here. The button has to add exactly
    // one question.
    const int asked = rig.permissions->notificationRequests;
    rig.permissions->notifications = true;
    section().requestPermission();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return section().permissionGranted(); }));
    EXPECT_EQ(rig.permissions->notificationRequests, asked + 1);

    // A failed question leaves the state as it was.
    rig.permissions->notificationRequestFails = true;
    // A question that fails gives no answer about the service. Showing it as refused would report
    // a fault that nobody has seen.
    vesko::test::runTask(section().checkNotificationServer());
    EXPECT_TRUE(section().permissionGranted());
}

// Several conditions can hold at once, and the first that applies gives the text: no check
// possible, waiting, downloaded, found, never checked, then the time of the last check. The test
// sets the flags so that later rules hold too, then takes them away one by one.
TEST(UpdateSettings, StatusRulesInOrder)
{
    FakeUpdater updater;
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-16T12:00:00Z"), Qt::ISODate);
    // The time is passed in, so the wording of "a minute ago" and "yesterday" does not depend on
    // the clock.
    const auto status = [&] { return UpdateSettingsModel::statusText(updater, now); };

    updater.canCheck = false;
    updater.version = QStringLiteral("2.1");
    EXPECT_EQ(status(), QStringLiteral("Vesko обновляется через менеджер пакетов системы, вместе с остальными программами."))
        << "rule 1 wins over a found version";
    updater.canCheck = true;
    // Waiting and ready are both set, so this text shows that waiting comes first.
    updater.waiting = true;
    updater.ready = true;
    EXPECT_EQ(status(), QStringLiteral("Версия 2.1 установится, когда закончатся диктовка и запись разговора."));
    updater.waiting = false;
    EXPECT_EQ(status(), QStringLiteral("Версия 2.1 скачана и установится при перезапуске."));
    updater.ready = false;
    EXPECT_EQ(status(), QStringLiteral("Доступна версия 2.1."));
    // Without a found version the time of the last check decides, and it has not been set yet.
    updater.version.reset();
    EXPECT_EQ(status(), QStringLiteral("Проверка ещё не выполнялась."));
    updater.checkedAt = now.addSecs(-60);
    EXPECT_EQ(status(), QStringLiteral("У тебя последняя версия. Проверено 1 минуту назад."));
    // Exactly one day back reads as "yesterday", not as a number of hours.
    updater.checkedAt = now.addDays(-1);
    EXPECT_EQ(status(), QStringLiteral("У тебя последняя версия. Проверено вчера."));

    UpdateSettingsModel section(&updater, {});
    EXPECT_EQ(section.actionTitle(), QStringLiteral("Проверить сейчас"));
    // The setter is used here instead of the plain field, as the section is already built over the
    // updater.
    updater.setVersion(QStringLiteral("2.2"));
    EXPECT_EQ(section.actionTitle(), QStringLiteral("Обновить"));
    EXPECT_TRUE(section.updateFound());
    updater.ready = true;
    EXPECT_EQ(section.actionTitle(), QStringLiteral("Обновиться"));
    // With a downloaded version the button still goes through the updater's check, which is why
    // that counter rises to 1.
    section.act();
    EXPECT_EQ(updater.checks, 1);
}

TEST(UpdateSettings, TheLinuxUpdaterNamesThePackageManagerAndOffersNoCheck)
{
    LinuxUpdater updater(QStringLiteral("1.4.0"));
    QUrl opened;
    // The opener only records the address, so the test starts no browser.
    UpdateSettingsModel section(&updater, [&](const QUrl &url) { opened = url; });
    EXPECT_EQ(section.versionTitle(), QStringLiteral("Vesko 1.4.0"));
    EXPECT_EQ(section.statusText(), QStringLiteral("Vesko обновляется через менеджер пакетов системы, вместе с остальными программами."));
    EXPECT_EQ(section.actionTitle(), QStringLiteral("Проверить сейчас"));
    // The button keeps its usual title and is merely disabled, since this updater leaves updates
    // to the package manager.
    EXPECT_FALSE(section.actionEnabled());
    section.openChangelog();
    // Path and query are compared apart, so the test does not fix the host.
    EXPECT_EQ(opened.path(), QStringLiteral("/blog/"));
    EXPECT_EQ(opened.query(), QStringLiteral("view=updates"));
}

// The articles are made from the current hotkey and recording mode. The same topic therefore reads
// differently after a change of mode, without the page being built again.
TEST_F(SettingsWorkspaceTest, HelpNamesTheHotkeyInHoldAndToggleMode)
{
    HelpContentModel &help = *page->help();
    ASSERT_EQ(help.rowCount(), 9);
    // Reads one role of one topic, as a view would.
    const auto role = [&](int row, int r) { return help.data(help.index(row), r); };
    EXPECT_EQ(role(0, HelpContentModel::TopicRole).toString(), QStringLiteral("start"));
    EXPECT_EQ(role(0, HelpContentModel::SymbolRole).toString(), QStringLiteral("lock.open"));
    EXPECT_EQ(role(5, HelpContentModel::SymbolRole).toString(), QStringLiteral("mic")) << "conversations: the feature's sections";
    EXPECT_TRUE(role(8, HelpContentModel::LastRole).toBool());
    EXPECT_FALSE(role(7, HelpContentModel::LastRole).toBool());

    // The expected text uses the same formatting function as the page, so the test follows the
    // default hotkey instead of spelling it out.
    const auto key = rig.model->hotkey();
    const QString x = hotkey::hotkeyDisplayString(key.keyCode, key.modifiers);
    // Takes the text of one paragraph. The number has to exist in the topic, as it is used without
    // a check.
    const auto text = [&](const QString &topic, int i) { return help.articleSections(topic)[i].toMap()[QStringLiteral("text")].toString(); };
    EXPECT_EQ(text(QStringLiteral("dictation"), 0),
              QStringLiteral("Сейчас используется сочетание ") + x + QStringLiteral(". Удерживай ") + x
                  + QStringLiteral(", пока говоришь, затем отпусти — начнётся обработка. Сочетание и режим записи можно изменить в «Настройки → Диктовка»."));
    // Goes through the dictation section, so the help has to pick up a mode that was changed
    // elsewhere on the page.
    page->dictation()->setRecordingMode(QStringLiteral("Нажатие"));
    EXPECT_EQ(text(QStringLiteral("start"), 1),
              QStringLiteral("2. Открой приложение с текстовым полем и поставь в него курсор. Нажми ") + x
                  + QStringLiteral(", чтобы начать запись. Нажми ещё раз, чтобы завершить её и обработать текст."));

    const QVariantList start = help.articleSections(QStringLiteral("start"));
    ASSERT_EQ(start.size(), 3);
    // An id is the topic, a hyphen and the paragraph's number from zero, so the third one ends in
    // 2.
    EXPECT_EQ(start[2].toMap()[QStringLiteral("id")].toString(), QStringLiteral("start-2"));
    EXPECT_EQ(start[2].toMap()[QStringLiteral("title")].toString(), QStringLiteral("Готовый текст"));
    EXPECT_EQ(help.articleSections(QStringLiteral("conversations")).size(), 5);
    // An unknown topic gives an empty list, not a failure.
    EXPECT_TRUE(help.articleSections(QStringLiteral("nothing")).isEmpty());
    for (const QString &topic : {QStringLiteral("start"), QStringLiteral("privacy"), QStringLiteral("troubleshooting")})
        for (const QVariant &section : help.articleSections(topic))
            EXPECT_FALSE(section.toMap()[QStringLiteral("text")].toString().contains(QStringLiteral("Mac"))) << "worded for this computer";
}

TEST_F(SettingsWorkspaceTest, NoHelpParagraphRepeatsItsHeading)
{
    HelpContentModel &help = *page->help();
    // Counts the paragraphs that were looked at. Without it the test would also pass if the list
    // of topics or their sections came back empty.
    int checked = 0;
    for (int row = 0; row < help.rowCount(); ++row) {
        const QString topic = help.data(help.index(row), HelpContentModel::TopicRole).toString();
        for (const QVariant &value : help.articleSections(topic)) {
            const QVariantMap section = value.toMap();
            const QString title = section[QStringLiteral("title")].toString();
            const QString text = section[QStringLiteral("text")].toString();
            // A lead-in before ": " that holds every word of the heading says it twice.
            const QString lead = text.section(QStringLiteral(": "), 0, 0).toLower();
            const QStringList words = title.toLower().split(u' ', Qt::SkipEmptyParts);
            // Three things must hold. The text has ": ", because section() returns the whole text
            // when it does not. The lead has no full stop, or the colon would belong to a later
            // sentence. And each word of the heading occurs in the lead, in any order: "Запись не
            // начинается: …" under "Не начинается запись" would be reported.
            const bool repeats = text.contains(QStringLiteral(": ")) && !lead.contains(u'.')
                                 && std::all_of(words.begin(), words.end(), [&](const QString &w) { return lead.split(u' ').contains(w); });
            EXPECT_FALSE(repeats) << topic.toStdString() << ": " << title.toStdString() << " / " << text.toStdString();
            EXPECT_FALSE(text.front().isLower()) << text.toStdString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 30);
    const QVariantList trouble = help.articleSections(QStringLiteral("troubleshooting"));
    ASSERT_EQ(trouble.size(), 4);
    EXPECT_EQ(trouble[0].toMap()[QStringLiteral("title")].toString(), QStringLiteral("Не начинается запись"));
    EXPECT_TRUE(trouble[0].toMap()[QStringLiteral("text")].toString().startsWith(QStringLiteral("Проверь, что микрофон включён")))
        << trouble[0].toMap()[QStringLiteral("text")].toString().toStdString();
}

TEST_F(SettingsWorkspaceTest, ALinkNoProgramOpensSaysWhereToGoByHand)
{
    // Keeps the callbacks of the links, so the test decides when the opener answers and whether it
    // succeeded.
    std::vector<std::function<void(bool)>> answers;
    page->openURL = [&](const QUrl &, std::function<void(bool)> done) { answers.push_back(std::move(done)); };
    FeatureState &features = rig.model->features();
    // A web page and a mail address fail in different programs, so the two links below must give
    // different advice.
    const QUrl instructions = page->help()->instructionsURL();
    page->openLink(instructions);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(features.errorText) << "nothing said before the opener answered";
    answers.back()(false);
    // The notice holds the address itself, since the user has to type it in by hand.
    EXPECT_EQ(features.errorText, QStringLiteral("Не удалось открыть браузер. Открой страницу вручную: ") + instructions.toDisplayString()
                                      + QStringLiteral("."));
    page->openLink(page->help()->supportMailURL());
    answers.back()(false);
    ASSERT_TRUE(features.errorText);
    EXPECT_TRUE(features.errorText->startsWith(QStringLiteral("Не удалось открыть почтовую программу. Напиши на адрес support@")))
        << features.errorText->toStdString();
    // The notice still standing belongs to the mail link. The success of a different link clears
    // it too, as the problem it told of is over.
    page->openLink(instructions);
    answers.back()(true);
    EXPECT_FALSE(features.errorText) << "an opened link clears its notice";
    // Another error is not the link's to clear.
    features.setErrorText(QStringLiteral("Не удалось обработать текст."));
    page->openLink(instructions);
    // The success may clear a notice only if a link put it there, so the page has to tell its own
    // notices from other errors.
    answers.back()(true);
    EXPECT_EQ(features.errorText, QStringLiteral("Не удалось обработать текст."));
}

TEST_F(SettingsWorkspaceTest, HelpArticlesOpenTheirSettingsSection)
{
    HelpContentModel &help = *page->help();
    // Extra paragraphs beyond a topic's table get the general heading.
    const auto extra = HelpContentModel::sections({QStringLiteral("notes"), QStringLiteral("Заметки"),
                                                   {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, std::nullopt});
    ASSERT_EQ(extra.size(), 4u);
    EXPECT_EQ(extra[3].title, QStringLiteral("Подробнее"));
    EXPECT_EQ(extra[3].symbol, QStringLiteral("info.circle"));

    // An empty title says that the topic has no settings section to open, so the article offers no
    // button.
    EXPECT_EQ(help.openSettingsTitle(QStringLiteral("dictionary")), QString());
    EXPECT_EQ(help.openSettingsTitle(QStringLiteral("notes")), QStringLiteral("Открыть «Аудио и приватность»"));

    // One call has to change two things: the window's tab to the settings, and the section within
    // them.
    help.openSettings(QStringLiteral("notes"));
    EXPECT_EQ(rig.model->selectedTab(), AppModel::SidebarTab::Settings);
    EXPECT_EQ(page->selectedSection(), QStringLiteral("Аудио и приватность"));
    EXPECT_FALSE(page->dictation()->advancedExpanded()) << "only the offline article opens the advanced block";
    // For a topic without a section of its own the page goes back to the help section, away from
    // the one opened just before.
    help.openSettings(QStringLiteral("dictionary"));
    EXPECT_EQ(page->selectedSection(), QStringLiteral("Справка"));
    // This article leads to the same section as others on dictation but also opens its advanced
    // block, where the device-only settings are.
    help.openSettings(QStringLiteral("offline"));
    EXPECT_EQ(page->selectedSection(), QStringLiteral("Диктовка"));
    EXPECT_TRUE(page->dictation()->advancedExpanded());

    EXPECT_TRUE(help.signedIn());
    EXPECT_EQ(help.supportMailURL().scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(help.instructionsURL().path(), QStringLiteral("/instructions"));
}

// A stored link replaces the built-in one only if it uses https, names exactly the expected host
// and has a path. Spaces around it and upper case in scheme and host do no harm, while a user name
// or a port makes it count for nothing.
TEST(CommunityChannel, AStoredLinkCountsOnlyOnTheMessengersHost)
{
    vesko::test::TestEnvironment env;
    TypedSettings defaults(env.root() + QStringLiteral("/community.json"));
    // Read while the store is still empty, so it is the value that a refused link has to fall back
    // to.
    const QUrl builtIn = communityChannelURL(defaults);
    EXPECT_EQ(builtIn.scheme(), QStringLiteral("https"));
    struct Case {
        const char *stored;
        // Whether the stored link is used in place of the built-in one.
        bool kept;
    };
    for (const Case &c : {Case{" https://t.me/vesko_news\n", true}, Case{"HTTPS://T.ME/vesko", true}, Case{"http://t.me/vesko", false},
                          Case{"https://t.me/", false}, Case{"https://evil.example/t.me", false}, Case{"https://user@t.me/x", false},
                          Case{"https://t.me:8443/x", false}}) {
        defaults.setValue(QStringLiteral("Vesko.community.telegramURL"), QString::fromUtf8(c.stored));
        // Refusal shows as equality with the built-in link, so the accepted rows have to use links
        // that differ from it.
        EXPECT_EQ(communityChannelURL(defaults) != builtIn, c.kept) << c.stored;
    }
}

} // namespace

namespace {

// The section keeps its values in the store under the keys other parts read. The test writes on
// one side and reads on the other, in both directions.
TEST_F(SettingsWorkspaceTest, ConversationSectionReadsAndWritesItsReadersKeys)
{
    ConversationSettings &section = *page->conversations();
    EXPECT_TRUE(section.offerCalls());
    EXPECT_FALSE(section.compact()) << "a fresh installation shows the side panel";
    EXPECT_TRUE(section.hiddenFromCapture());
    EXPECT_TRUE(section.echoCancellation());
    EXPECT_FALSE(section.summaryConsent());
    EXPECT_EQ(section.ignoredApplications(), QString());
    EXPECT_EQ(section.recordingKeys(), QStringLiteral("Ctrl+Alt+R"));
    EXPECT_EQ(section.momentKeys(), QStringLiteral("Ctrl+Alt+M"));

    int changes = 0;
    QObject::connect(&section, &ConversationSettings::compactChanged, [&] { ++changes; });
    // Written past the section, so the signal shows that it follows the store. One write must give
    // exactly one signal.
    rig.settings.setValue(ConversationSettings::kCompact, true); // the floating panel folded itself
    EXPECT_TRUE(section.compact());
    EXPECT_EQ(changes, 1);
    section.setOfferCalls(false);
    // The fallback is true, so the check fails if the setter did not store anything.
    EXPECT_FALSE(rig.settings.boolValue(ConversationSettings::kOfferCalls, true));

    rig.settings.setJsonValue(ConversationSettings::kIgnoredApps,
                              nlohmann::json{{"us.zoom.Zoom", "Zoom"}, {"meet.google.com", "Google Meet"}});
    // The stored object maps an identifier to a name. The section shows the names, joined by
    // commas.
    EXPECT_EQ(section.ignoredApplications(), QStringLiteral("Google Meet, Zoom"));
    section.clearIgnoredApplications();
    // Clearing takes the key away and does not leave an empty object behind.
    EXPECT_FALSE(rig.settings.contains(ConversationSettings::kIgnoredApps));
    EXPECT_EQ(section.ignoredApplications(), QString());

    section.setSummaryConsent(true);
    // The consent is kept under the account's id, so it does not pass on to the next person who
    // signs in on this computer.
    EXPECT_TRUE(rig.settings.boolValue(QStringLiteral("vesko.conversations.summaryConsent.3f2504e0-4f89-41d3-9a0c-0305e82c3301")));
    EXPECT_TRUE(section.summaryConsent());
    rig.auth->setCurrentUser(std::nullopt);
    EXPECT_FALSE(section.summaryConsent()) << "signed out: off";
    // Without an account there is no key to store the consent under, so the call has no effect.
    section.setSummaryConsent(true);
    EXPECT_FALSE(section.summaryConsent()) << "and toggling changes nothing";
}

} // namespace
