// Every workspace of the running application, light and dark: each tab of the main window,
// each settings section, the notifications panel and the report-a-problem sheet are reached by
// clicks, saved to <build>/screenshots/e2e-workspace-*.png, and their accessible texts, read as a
// screen reader reads them, name nothing of the other platform (its computers, keys, file
// manager or settings). A dictation's note shows, plays, goes to the trash and comes back; the
// report sheet's message reaches the fake service. The tray's routes
// to the window are the navigation test's; onboarding is the onboarding test's.
#include "e2esupport.h"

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
        waitUntil([] { return false; }, 500ms); // the page's fade-in settles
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
    const auto all = accessibleExtentsOfAll(pid, name);
    Pointer pointer;
    if (all.empty() || !pointer.isAvailable())
        return false;
    const auto byX = [](const QRect &a, const QRect &b) { return a.x() < b.x(); };
    pointer.click((rightmost ? *std::max_element(all.begin(), all.end(), byX) : *std::min_element(all.begin(), all.end(), byX)).center());
    return true;
}
bool clickTab(qint64 pid, const QString &name) { return clickNamed(pid, name, false); }

/// Types `text` (lower-case Latin letters and spaces) on the US keyboard of the test desktop.
void typeLatin(Keyboard &keys, const QString &text)
{
    static const QString rows[] = {QStringLiteral("qwertyuiop"), QStringLiteral("asdfghjkl"), QStringLiteral("zxcvbnm")};
    static const unsigned firsts[] = {24, 38, 52};
    for (const QChar c : text) {
        if (c == u' ') {
            keys.tap(65);
            continue;
        }
        for (int row = 0; row < 3; ++row)
            if (const auto at = rows[row].indexOf(c); at >= 0)
                keys.tap(firsts[row] + unsigned(at));
    }
}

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
    const auto run = desktop.dictate(*ready.field, speechWav(), text + u' ');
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
        EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).contains(QStringLiteral("1 запись можно вернуть")); }, 15s))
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
        EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).contains(QStringLiteral("Пока нет уведомлений")); }, 10s)) << visit.shown();
        visit.record(QStringLiteral("notifications"));
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Закрыть уведомления")); }, 10s)) << visit.shown();

        // The report-a-problem sheet: empty, then (in the light pass) written and sent.
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, kFeedbackEntry); }, 10s)) << visit.shown();
        ASSERT_TRUE(waitUntil([&] { return accessibleTexts(pid).contains(QStringLiteral("Отправить")); }, 10s)) << visit.shown();
        visit.record(QStringLiteral("report"));
        if (scheme == u"light") {
            ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Сообщение")); }, 10s)) << visit.shown();
            typeLatin(keys, QStringLiteral("the end sound plays twice"));
            ASSERT_TRUE(waitUntil([&] { return accessibleTexts(pid).contains(QStringLiteral("the end sound plays twice")); }, 10s))
                << "the message field did not take the keys\n" << visit.shown();
            ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Отправить")); }, 10s)) << visit.shown();
            EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).contains(QStringLiteral("Сообщение отправлено")); }, 20s)) << visit.shown();
            visit.record(QStringLiteral("report-sent"));
            const auto tickets = desktop.service().http().requests("POST", QStringLiteral("/v1/support-tickets"));
            ASSERT_EQ(tickets.size(), 1u);
            EXPECT_TRUE(QString::fromUtf8(tickets.front().body).contains(QStringLiteral("the end sound plays twice"))) << tickets.front().body.toStdString();
            ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Закрыть")); }, 10s)) << visit.shown();
        } else {
            ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Отмена")); }, 10s)) << visit.shown();
        }
        EXPECT_TRUE(waitUntil([&] { return !accessibleTexts(pid).contains(QStringLiteral("Отправить")); }, 10s)) << "the sheet stayed open";
        EXPECT_TRUE(desktop.app()->isRunning()) << desktop.app()->transcript().toStdString();
        failures << visit.failures;
    }
    failures.removeDuplicates();
    EXPECT_TRUE(failures.isEmpty()) << "texts that name the other platform:\n" << failures.join(u'\n').toStdString();
}
