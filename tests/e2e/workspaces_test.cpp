// Every workspace of the running application, light and dark: each tab of the main window,
// each settings section, the notifications panel and the report-a-problem sheet are reached by
// clicks, saved to <build>/screenshots/e2e-workspace-*.png, and their accessible texts, read as a
// screen reader reads them, name nothing of the other platform (its computers, keys, file
// manager or settings). A dictation's note shows, plays, goes to the trash and comes back; the
// report sheet's message reaches the fake service. A word added in the dictionary corrects the
// next dictation, and a hotkey changed in the settings dictates at once while the old one no
// longer does. Before sign-in, the guest preview turns a spoken phrase into text and keeps it
// across a relaunch. The tray's routes to the window are the navigation test's; onboarding is
// the onboarding test's.
#include "e2esupport.h"

#include <service/sessionstorage.h>
#include <support/typedsettings.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace vesko;
using namespace vesko::e2e;

namespace {

/// Words and signs of the other platform that no text of this application may show.
const QRegularExpression &otherPlatformWords()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((\bmac\b|\bmacos\b|\bos x\b|\bmacbook|\bimac\b|\bfinder\b|\bfacetime\b|\bspotlight\b|\bicloud\b|\bkeychain\b|)"
                       R"(\bcommand\b|\bcmd\b|\boption\b|\bdock\b|\blaunchpad\b|\bapp store\b|[⌘⌥⌃]|)"
                       R"(системн\w* настро\w*|связк\w* ключей|\bмак\w{0,2}\b|\bдок\b))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

/// The texts among `texts` that name the other platform, each with the word found.
QStringList otherPlatformTexts(const QStringList &texts)
{
    QStringList out;
    for (const QString &text : texts)
        if (const auto match = otherPlatformWords().match(text); match.hasMatch())
            out << QStringLiteral("«%1» in «%2»").arg(match.captured(0), text);
    out.removeDuplicates();
    return out;
}

struct WorkspaceVisit {
    qint64 pid = 0;
    AppProcess *app = nullptr;
    QString scheme;
    QStringList failures; ///< texts that named the other platform, by the page that showed them

    /// Waits for the page to settle, saves it and scans what it reads.
    void record(const QString &page)
    {
        // A panel over the window may hold the activation itself; the window is grabbed either way.
        activateWindowOf(pid, QStringLiteral("Vesko"), 3s);
        EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-workspace-%1-%2").arg(page, scheme)); }, 5s)) << page.toStdString();
        ASSERT_TRUE(app->isRunning()) << page.toStdString() << "\n" << app->transcript(40).toStdString();
        for (const QString &found : otherPlatformTexts(accessibleTexts(pid)))
            failures << page + QStringLiteral(": ") + found;
    }
    std::string shown() const { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }
};

/// Clicks the leftmost (a sidebar tab) or the rightmost (a settings section, a help article)
/// showing object named `name`: a tab and a section or article may share a name.
bool clickNamed(qint64 pid, const QString &name, bool rightmost)
{
    return rightmost ? clickRightmost(pid, name) : clickLeftmost(pid, name);
}
bool clickTab(qint64 pid, const QString &name) { return clickNamed(pid, name, false); }

/// Types `text` (Latin letters and spaces) on the US keyboard of the test desktop.
void typeLatin(Keyboard &keys, const QString &text)
{
    static const QString rows[] = {QStringLiteral("qwertyuiop"), QStringLiteral("asdfghjkl"), QStringLiteral("zxcvbnm")};
    static const unsigned firsts[] = {24, 38, 52};
    for (const QChar c : text) {
        if (c == u' ') {
            keys.tap(65);
            continue;
        }
        const bool upper = c.isUpper();
        if (upper)
            keys.press(Keyboard::leftShift);
        for (int row = 0; row < 3; ++row)
            if (const auto at = rows[row].indexOf(c.toLower()); at >= 0)
                keys.tap(firsts[row] + unsigned(at));
        if (upper)
            keys.release(Keyboard::leftShift);
    }
}

/// The lines of the application's output from `from` on that match `pattern`.
qsizetype linesMatching(const AppProcess &app, const QRegularExpression &pattern, qsizetype from)
{
    qsizetype count = 0;
    for (qsizetype i = from; i < app.lineCount(); ++i)
        count += pattern.match(app.lines()[size_t(i)].text).hasMatch() ? 1 : 0;
    return count;
}

/// The guest preview's keyring item, shared by every application on the test desktop: none is
/// left before or after a test that makes one.
struct GuestPreviewItem {
    GuestPreviewItem() { remove(); }
    ~GuestPreviewItem() { remove(); }
    static void remove()
    {
        SecretSessionStorage(QStringLiteral("ru.vesko.beta-preview.v1")).remove(QStringLiteral("preview"));
        SecretSessionStorage::finishWrites(30s);
    }
};

/// Each tab and section with the name of its screenshot.
const std::pair<QString, QString> kWorkspaceTabs[] = {
    {QStringLiteral("Заметки"), QStringLiteral("notes")},         {QStringLiteral("Разговоры"), QStringLiteral("conversations")},
    {QStringLiteral("Словарь"), QStringLiteral("dictionary")},    {QStringLiteral("Статистика"), QStringLiteral("statistics")},
    {QStringLiteral("Корзина"), QStringLiteral("trash")}};
const std::pair<QString, QString> kSettingsSections[] = {
    {QStringLiteral("Диктовка"), QStringLiteral("dictation")},          {QStringLiteral("Разговоры"), QStringLiteral("conversations")},
    {QStringLiteral("Аудио и приватность"), QStringLiteral("audio")},  {QStringLiteral("Оформление"), QStringLiteral("appearance")},
    {QStringLiteral("Уведомления"), QStringLiteral("notifications")},  {QStringLiteral("Обновления"), QStringLiteral("updates")},
    {QStringLiteral("Аккаунт"), QStringLiteral("account")},            {QStringLiteral("Экспорт и данные"), QStringLiteral("archive")},
    {QStringLiteral("Друзья и бонусы"), QStringLiteral("referrals")},  {QStringLiteral("Справка"), QStringLiteral("help")}};
const QString kFeedbackEntry = QStringLiteral("Обратная связь — сообщить о проблеме или предложить идею");

} // namespace

TEST(OtherPlatformWords, ArePickedOutOfTextsAndOrdinaryRussianPassesTheScan)
{
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("Открой Finder и найди файл"), true},
        {QStringLiteral("Нажми ⌘V, чтобы вставить"), true},
        {QStringLiteral("Удерживай Option"), true},
        {QStringLiteral("Открой Системные настройки"), true},
        {QStringLiteral("Разреши доступ в системных настройках"), true},
        {QStringLiteral("Vesko для macOS"), true},
        {QStringLiteral("Перенеси на другой Mac"), true},
        {QStringLiteral("Сохранено в iCloud"), true},
        {QStringLiteral("Звонки FaceTime и Zoom"), true},
        {QStringLiteral("Работает на маке"), true},
        {QStringLiteral("Нажми Ctrl+Shift+V, чтобы вставить"), false},
        {QStringLiteral("Хорошо, тогда макеты я проверю до четверга."), false},
        {QStringLiteral("Показывать приложение на панели задач"), false},
        {QStringLiteral("Документы и доклады"), false},
        {QStringLiteral("Machine learning"), false},
    };
    for (const auto &[text, named] : cases)
        EXPECT_EQ(!otherPlatformTexts({text}).isEmpty(), named) << text.toStdString();
}

TEST(Workspaces, EveryWorkspaceSectionAndSheetIsReachedInLightAndDarkAndNamesNoOtherPlatform)
{
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error, [](DictationDesktop &desktop) { desktop.service().setStatistics(1200, 3); })) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    // One note in the list, so the notes page shows a row and its actions. The window is up
    // first: mapped later, it would take the focus from the field under the hotkey.
    ASSERT_TRUE(desktop.app()->waitForWindow(15s));
    ASSERT_TRUE(activateWindowOf(desktop.app()->processId(), QStringLiteral("Vesko")));
    const QString text = QStringLiteral("Проверка связи, как слышно меня?");
    desktop.service().setTranscript(text, QStringLiteral("проверка связи как слышно меня"));
    const auto run = desktop.dictate(*ready.field, speechWav(), text);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());

    // The note of that dictation: it shows, plays, goes to the trash and comes back from it.
    {
        const qint64 pid = desktop.app()->processId();
        const auto shows = [&] { return accessibleTexts(pid).join(u'\n').contains(text); };
        const auto stored = [&] { return storedTranscriptWithText(DictationDesktop::owner(), text).has_value(); };
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
        ASSERT_TRUE(waitUntil([&] { return clickTab(pid, QStringLiteral("Заметки")); }, 10s));
        ASSERT_TRUE(waitUntil(shows, 15s)) << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Воспроизвести")); }, 10s))
            << "the note has no player\n" << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Приостановить")).has_value(); }, 10s)) << "the note did not play";
        EXPECT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Воспроизвести")).has_value(); }, 15s))
            << "the two seconds of the note did not play to their end";

        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Действия с заметкой")); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Удалить заметку")); }, 10s));
        EXPECT_TRUE(waitUntil([&] { return !stored(); }, 20s)) << "the note did not go to the trash";
        ASSERT_TRUE(waitUntil([&] { return clickTab(pid, QStringLiteral("Корзина")); }, 10s));
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("1 запись можно вернуть")); }, 15s))
            << "the trash does not hold the note\n" << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Восстановить")); }, 10s));
        EXPECT_TRUE(waitUntil(stored, 15s))
            << "the note did not come back from the trash\n" << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
        ASSERT_TRUE(waitUntil([&] { return clickTab(pid, QStringLiteral("Заметки")); }, 10s));
        EXPECT_TRUE(waitUntil(shows, 15s)) << "the restored note is not in the list";
    }

    QStringList failures;
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        if (scheme == u"dark") {
            desktop.quit();
            desktop.setAppearance(scheme);
            ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        }
        WorkspaceVisit visit{desktop.app()->processId(), desktop.app(), scheme, {}};
        const qint64 pid = visit.pid;
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));

        for (const auto &entry : kWorkspaceTabs) {
            const QString &tab = entry.first;
            ASSERT_TRUE(waitUntil([&] { return clickTab(pid, tab); }, 15s)) << tab.toStdString() << "\n" << visit.shown();
            EXPECT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(tab); }, 10s)) << tab.toStdString() << "\n" << visit.shown();
            visit.record(entry.second);
        }
        // The notes list shows the dictation made above.
        ASSERT_TRUE(waitUntil([&] { return clickTab(pid, QStringLiteral("Заметки")); }, 10s));
        EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).join(u'\n').contains(text); }, 15s)) << visit.shown();

        ASSERT_TRUE(waitUntil([&] { return clickTab(pid, QStringLiteral("Настройки")); }, 10s)) << visit.shown();
        for (const auto &entry : kSettingsSections) {
            const QString &section = entry.first;
            ASSERT_TRUE(waitUntil([&] { return clickNamed(pid, section, true); }, 10s)) << section.toStdString() << "\n" << visit.shown();
            EXPECT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(section); }, 10s))
                << section.toStdString() << "\nheadings: " << accessibleHeadings(pid).join(QStringLiteral(" | ")).toStdString();
            visit.record(QStringLiteral("settings-") + entry.second);
        }

        // The notifications panel over the statistics.
        ASSERT_TRUE(waitUntil([&] { return clickTab(pid, QStringLiteral("Статистика")); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Статистика")); }, 10s))
            << accessibleHeadings(pid).join(QStringLiteral(" | ")).toStdString() << "\n" << visit.app->transcript(40).toStdString();
        ASSERT_TRUE(waitUntil([&] { return clickNamed(pid, QStringLiteral("Уведомления"), true); }, 15s)) << visit.shown();
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Пока нет уведомлений")); }, 10s)) << visit.shown();
        visit.record(QStringLiteral("notifications"));
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Закрыть уведомления")); }, 10s)) << visit.shown();

        // The report-a-problem sheet: empty, then (in the light pass) written and sent.
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, kFeedbackEntry); }, 10s)) << visit.shown();
        ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Отправить")); }, 10s)) << visit.shown();
        visit.record(QStringLiteral("report"));
        if (scheme == u"light") {
            ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Сообщение")); }, 10s)) << visit.shown();
            typeLatin(keys, QStringLiteral("the end sound plays twice"));
            ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("the end sound plays twice")); }, 10s))
                << "the message field did not take the keys\n" << visit.shown();
            ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Отправить")); }, 10s)) << visit.shown();
            EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Сообщение отправлено")); }, 20s)) << visit.shown();
            visit.record(QStringLiteral("report-sent"));
            const auto tickets = desktop.service().http().requests("POST", QStringLiteral("/v1/support-tickets"));
            ASSERT_EQ(tickets.size(), 1u);
            EXPECT_TRUE(QString::fromUtf8(tickets.front().body).contains(QStringLiteral("the end sound plays twice"))) << tickets.front().body.toStdString();
            ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Закрыть")); }, 10s)) << visit.shown();
        } else {
            ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Отмена")); }, 10s)) << visit.shown();
        }
        EXPECT_TRUE(waitUntil([&] { return !accessibleTextsContain(pid, QStringLiteral("Отправить")); }, 10s)) << "the sheet stayed open";
        EXPECT_TRUE(desktop.app()->isRunning()) << desktop.app()->transcript().toStdString();
        failures << visit.failures;
    }
    failures.removeDuplicates();
    EXPECT_TRUE(failures.isEmpty()) << "texts that name the other platform:\n" << failures.join(u'\n').toStdString();
}

TEST(Workspaces, TheNotesDividerStepsTwentyPointsForAScreenReaderAndKeepsTheWidth)
{
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    ASSERT_TRUE(desktop.app()->waitForWindow(15s));
    const qint64 pid = desktop.app()->processId();
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return clickTab(pid, QStringLiteral("Заметки")); }, 10s));
    const QString divider = QStringLiteral("Ширина списка заметок");
    const auto reads = [&](int width) {
        return waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("%1 пунктов").arg(width)); }, 15s);
    };
    // 280 fits the smallest window; more may not, so the steps go down first.
    ASSERT_TRUE(reads(280)) << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(performAccessibleAction(pid, divider, QStringLiteral("decrease")));
    EXPECT_TRUE(reads(260)) << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(performAccessibleAction(pid, divider, QStringLiteral("increase")));
    EXPECT_TRUE(reads(280)) << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(performAccessibleAction(pid, divider, QStringLiteral("decrease")));
    // Never narrower than 240.
    EXPECT_TRUE(reads(240)) << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(waitUntil(
        [] { return TypedSettings(TypedSettings::applicationSettingsPath()).value(QStringLiteral("VeskoMac.noteListWidth")).toDouble() == 240; }, 10s));
}

TEST(Workspaces, AWordAddedInTheDictionaryCorrectsTheNextDictationAndAChangedHotkeyDictatesAtOnce)
{
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error, [](DictationDesktop &desktop) { desktop.service().setAppliesDictionary(true); })) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    TextFieldWindow &field = *ready.field;
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    const auto shown = [&] { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); };
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());

    // "Vesko", heard as "vesco": the word with its variant, typed into the dictionary's editor.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return clickTab(pid, QStringLiteral("Словарь")); }, 10s)) << shown();
    ASSERT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Словарь")); }, 10s)) << shown();
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Добавить слово")); }, 10s)) << shown();
    ASSERT_TRUE(waitUntil([&] { return accessibleFocused(pid, QStringLiteral("Правильное написание")); }, 10s)) << shown();
    typeLatin(keys, QStringLiteral("Vesko"));
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Vesko")); }, 10s)) << shown();
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Добавить вариант")); }, 10s)) << shown();
    ASSERT_TRUE(waitUntil([&] { return accessibleFocused(pid, QStringLiteral("Вариант написания")); }, 10s)) << shown();
    typeLatin(keys, QStringLiteral("vesco"));
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("vesco")); }, 10s)) << shown();
    EXPECT_TRUE(waitUntil([&] { return app.saveScreenshot(QStringLiteral("e2e-workspace-dictionary-editor-light")); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Сохранить")); }, 10s)) << shown();
    // The service recognises with the dictionary it holds: the pair reaches it first.
    const std::map<QString, QString> pair{{QStringLiteral("vesco"), QStringLiteral("Vesko")}};
    ASSERT_TRUE(waitUntil([&] { return desktop.service().dictionaryPairs() == pair; }, 20s))
        << "the word never reached the service\n" << app.transcript(60).toStdString();
    EXPECT_EQ(desktop.service().dictionaryWords(), QStringList{QStringLiteral("Vesko")});

    desktop.service().setTranscript(QStringLiteral("Открой vesco и диктуй"), QStringLiteral("открой веско и диктуй"));
    const QString corrected = QStringLiteral("Открой Vesko и диктуй");
    const auto run = desktop.dictate(field, speechWav(), corrected);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();
    EXPECT_TRUE(waitUntil([&] { return storedTranscriptWithText(DictationDesktop::owner(), corrected).has_value(); }, 10s))
        << "the note does not show the dictionary's spelling";

    // The hotkey becomes right Alt in the dictation settings.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return clickTab(pid, QStringLiteral("Настройки")); }, 10s)) << shown();
    ASSERT_TRUE(waitUntil([&] { return clickNamed(pid, QStringLiteral("Диктовка"), true); }, 10s)) << shown();
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Правый Ctrl")); }, 10s)) << shown();
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Изменить сочетание клавиш: Правый Ctrl")); }, 10s)) << shown();
    // Listening: the row offers its "Отмена" instead.
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Отмена")).has_value(); }, 10s)) << shown();
    keys.tap(Keyboard::rightAlt);
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Правый Alt")); }, 10s)) << shown();
    EXPECT_TRUE(waitUntil(
        [&] { return TypedSettings(TypedSettings::applicationSettingsPath()).value(QStringLiteral("VeskoMac.hotkeyKeyCode")).toInt() == 61; }, 10s))
        << "the new hotkey was not stored";
    EXPECT_TRUE(waitUntil([&] { return app.saveScreenshot(QStringLiteral("e2e-workspace-settings-dictation-hotkey-light")); }, 5s));

    // The old key held over a whole phrase records nothing; the new one dictates, without a restart.
    ASSERT_TRUE(field.bringToFront());
    field.send(QStringLiteral("set "));
    ASSERT_TRUE(field.waitForValue(QString(), 5s));
    const qsizetype before = app.lineCount();
    const auto uploadsBefore = desktop.service().uploads().size();
    keys.press(Keyboard::rightControl);
    ASSERT_TRUE(Speaker::play(speechWav()));
    keys.release(Keyboard::rightControl);
    const QString later = QStringLiteral("Теперь правым Alt");
    desktop.service().setTranscript(later);
    desktop.setHotkeyKey(Keyboard::rightAlt);
    const auto second = desktop.dictate(field, speechWav(), later);
    ASSERT_TRUE(second.delivered) << second.failure.toStdString();
    // Each press of the tap is posted in order: a recording of the old key would have started,
    // and been logged, before the new key's.
    EXPECT_EQ(linesMatching(app, QRegularExpression(QStringLiteral("Audio capture started")), before), 1) << app.transcript(80).toStdString();
    EXPECT_EQ(desktop.service().uploads().size(), uploadsBefore + 1);
    EXPECT_EQ(field.value(), later);
}

TEST(Workspaces, TheGuestPreviewBeforeSignInTurnsASpokenPhraseIntoTextAndKeepsItAcrossARelaunch)
{
    ASSERT_FALSE(speechWav().isEmpty()) << "espeak-ng did not write the phrase";
    GuestPreviewItem item;
    DictationDesktop desktop;
    desktop.leaveSignInToTheApplication();
    const QString phrase = QStringLiteral("Давай перенесём встречу на завтра.");
    desktop.service().offerGuestPreview(phrase);
    // The steps' numbered headings: the record step's, then the result's.
    const QString recordStep = QStringLiteral("1 Пробуем голос");
    const QString resultStep = QStringLiteral("2 Голос стал текстом");
    const QString consent = QStringLiteral("Согласен на пробную обработку записи и текста");
    const QString account = QStringLiteral("Создать аккаунт или войти");
    const QString previewReady = QStringLiteral("Готовы к записи");
    QString error;

    // Light: the story to its last page, the try-it with consent, one phrase recorded and recognised.
    desktop.setAppearance(QStringLiteral("light"));
    ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
    qint64 pid = desktop.app()->processId();
    const auto shown = [&] { return ("headings: " + accessibleHeadings(pid).join(QStringLiteral(" | ")) + "\ntexts: "
                                     + accessibleTexts(pid).join(QStringLiteral(" | "))).toStdString(); };
    // The tree keeps the hidden controls of the other states too: only what is on screen counts.
    const auto onScreen = [&](const QString &name) { return accessibleExtents(pid, name).has_value(); };
    const auto shows = [&](const QString &name) { return waitUntil([&] { return onScreen(name); }, 15s); };
    const auto reads = [&](const QString &text) { return waitUntil([&] { return accessibleTextsContain(pid, text); }, 15s); };
    ASSERT_TRUE(shows(QStringLiteral("Уже есть аккаунт? Войти"))) << shown();
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    for (int page = 2; page <= 5; ++page) {
        ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Далее"))) << page << "\n" << shown();
        ASSERT_TRUE(reads(QStringLiteral("Знакомство, экран %1 из 5").arg(page))) << shown();
    }
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Попробовать свой голос"))) << shown();
    ASSERT_TRUE(shows(recordStep)) << shown();
    ASSERT_TRUE(shows(consent)) << shown();
    // Ready once the service's configuration offers the preview (the artwork says so); recording
    // waits for the consent, whose switch is off.
    ASSERT_TRUE(shows(previewReady)) << shown();
    EXPECT_GT(desktop.service().http().count("GET", QStringLiteral("/v1/config")), 0);
    EXPECT_FALSE(accessibleChecked(pid, consent));
    EXPECT_TRUE(desktop.app()->saveScreenshot(QStringLiteral("e2e-guest-preview-record-light")));
    // Without the consent the record button reads disabled and offers no press to a screen reader.
    std::optional<AccessiblePressable> record;
    ASSERT_TRUE(waitUntil([&] {
        for (const AccessiblePressable &control : accessiblePressables(pid))
            if (control.name == QStringLiteral("Начать запись"))
                record = control;
        return record.has_value();
    }, 10s)) << shown();
    EXPECT_FALSE(record->enabled) << "recording offered without the consent";
    EXPECT_TRUE(record->actions.isEmpty()) << record->actions.join(u',').toStdString();
    EXPECT_FALSE(pressAccessible(pid, QStringLiteral("Начать запись"), 1s));
    EXPECT_FALSE(onScreen(QStringLiteral("Отменить запись"))) << "recording without the consent";
    EXPECT_EQ(desktop.service().http().count("POST", QStringLiteral("/v1/preview/session")), 0);
    ASSERT_TRUE(clickAccessible(pid, consent)) << shown();
    ASSERT_TRUE(waitUntil([&] { return accessibleChecked(pid, consent); }, 10s)) << shown();
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Начать запись"))) << shown();
    ASSERT_TRUE(waitUntil([&] { return onScreen(QStringLiteral("Отменить запись")); }, 20s))
        << "the preview did not record\n" << shown() << "\n" << desktop.app()->transcript(60).toStdString();
    EXPECT_TRUE(desktop.app()->saveScreenshot(QStringLiteral("e2e-guest-preview-recording-light")));
    ASSERT_TRUE(Speaker::play(speechWav()));
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Готово"))) << shown();
    ASSERT_TRUE(shows(resultStep)) << "the phrase never came back\n" << shown() << "\n" << desktop.app()->transcript(60).toStdString();
    EXPECT_TRUE(reads(phrase)) << shown();
    EXPECT_TRUE(shows(account)) << shown();
    EXPECT_TRUE(desktop.app()->saveScreenshot(QStringLiteral("e2e-guest-preview-result-light")));
    EXPECT_EQ(desktop.service().http().count("POST", QStringLiteral("/v1/preview/session")), 1);
    EXPECT_EQ(desktop.service().http().count("POST", QStringLiteral("/v1/preview/session/consent")), 1);
    const auto uploads = desktop.service().previewUploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads.front().body.contains("RIFF")) << "the upload carries no WAV recording";
    EXPECT_TRUE(uploads.front().header("authorization").contains("guest-access"));
    EXPECT_EQ(desktop.service().uploads().size(), 0u) << "the guest used the account's transcription";

    // Dark: a relaunch comes back to the result; back on the record step the consent is kept.
    desktop.quit();
    desktop.setAppearance(QStringLiteral("dark"));
    ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
    pid = desktop.app()->processId();
    ASSERT_TRUE(shows(resultStep)) << "the preview's result was not kept\n" << shown();
    EXPECT_TRUE(reads(phrase)) << shown();
    EXPECT_TRUE(shows(account)) << shown();
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(desktop.app()->saveScreenshot(QStringLiteral("e2e-guest-preview-result-dark")));
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Назад"))) << shown();
    ASSERT_TRUE(shows(recordStep)) << shown();
    ASSERT_TRUE(shows(previewReady)) << shown();
    EXPECT_FALSE(onScreen(consent)) << "the consent was asked again\n" << shown();
    EXPECT_TRUE(desktop.app()->saveScreenshot(QStringLiteral("e2e-guest-preview-record-dark")));
    EXPECT_EQ(desktop.service().previewUploads().size(), 1u);
}
