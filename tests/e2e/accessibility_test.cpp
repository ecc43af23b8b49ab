// What a screen reader finds in the running application, over AT-SPI: the sheets of an account
// that signs in only with Google are read in full while what they hide stays out of the tree;
// the settings' combo boxes are named by their rows and read with their value; the dictation's
// pickers and the microphone's button are combo boxes too, and a picker opens from the keyboard
// and gives the focus back as it closes; the microphone's button opens its sheet when a screen
// reader presses it; plain labels, headings and empty states are read; and the conversation
// card tells the microphone as the sound server answers, with no server and with no source;
// and every pressable control of every page and settings section reads its enabled state and,
// enabled, answers a screen reader's press.
#include "dictationdesktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using namespace vesko;
using namespace vesko::e2e;

namespace {

std::string joined(const QStringList &lines) { return lines.join(QStringLiteral(" | ")).toStdString(); }

std::string described(const QList<AccessiblePicker> &pickers)
{
    QStringList lines;
    for (const AccessiblePicker &p : pickers)
        lines << QStringLiteral("\"%1\" = \"%2\", %3 actions").arg(p.name, p.value).arg(p.actions);
    return joined(lines);
}

QStringList hiddenObjects(qint64 pid) { return accessibilityFaults(pid).filter(QStringLiteral("hidden "), Qt::CaseSensitive); }

/// Clicks `name`, turning the wheel over `anchor` until it has come into the window.
bool clickScrolledTo(qint64 pid, const QString &name, const QString &anchor)
{
    return waitUntil([&] {
        // Out of the window it cannot be clicked: a short wait for it, then the wheel.
        if (clickAccessible(pid, name, 2s))
            return true;
        if (const auto at = accessibleExtents(pid, anchor))
            Pointer().click(at->center(), 5);
        return false;
    }, 20s);
}

/// A sound server of its own with no source at all, on a socket in a temporary folder.
class EmptySoundServer {
public:
    EmptySoundServer()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *folder : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "XDG_CONFIG_HOME"})
            environment.insert(QString::fromLatin1(folder), m_dir.path());
        environment.remove(QStringLiteral("PULSE_SERVER"));
        // Off the session bus: there the desktop's own server holds the sound server's name, and
        // a second one exits right after it opened its socket.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--log-target=stderr"),
                        QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket()});
        // Started, as QProcess sees it: its state turns Running only once the event loop has
        // read the start, which a loaded machine can put after the server already answers.
        m_server.waitForStarted(10000);
    }
    ~EmptySoundServer()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    QString socket() const { return m_dir.filePath(QStringLiteral("native")); }
    /// Its socket is there and it answers on it.
    bool ready()
    {
        return waitUntil([&] {
            if (m_server.state() == QProcess::NotRunning)
                return true;
            QProcess info;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
            info.setProcessEnvironment(environment);
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
        }, 20s) && m_server.state() != QProcess::NotRunning;
    }
    /// What it said, and how it ended when it did.
    QString output()
    {
        QString out = QString::fromLocal8Bit(m_server.readAll());
        if (m_server.state() == QProcess::NotRunning)
            out += m_server.error() == QProcess::FailedToStart
                       ? QStringLiteral("(it did not start: %1)").arg(m_server.errorString())
                       : QStringLiteral("(it ended: %1 %2)")
                             .arg(m_server.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed") : QStringLiteral("exit code"))
                             .arg(m_server.exitCode());
        return out;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
};

/// Shows the sidebar's `tab` and then its `section` (a settings section, or none); what went
/// wrong, or nothing.
std::string showAccessibleScreen(qint64 pid, const QString &tab, const QString &section)
{
    // A click the window takes while it still settles is lost: it is clicked again until the
    // tab's heading shows.
    const bool shown = waitUntil([&] {
        return clickLeftmost(pid, tab) && waitUntil([&] { return accessibleHeadings(pid).contains(tab); }, 3s);
    }, 20s);
    if (!shown)
        return tab.toStdString() + " did not show: " + joined(accessibleHeadings(pid));
    if (section.isEmpty())
        return {};
    // The section, not the sidebar's tab of the same name.
    if (!waitUntil([&] { return clickRightmost(pid, section); }, 10s)
        || !waitUntil([&] { return accessibleHeadings(pid).contains(section); }, 10s))
        return section.toStdString() + " did not show: " + joined(accessibleHeadings(pid));
    return {};
}

/// What a screen reader would be told wrong about `control`: its state against itself, or an
/// enabled control without a press.
QStringList pressableFaults(const AccessiblePressable &control)
{
    QStringList faults;
    const QString who = QStringLiteral("%1 \"%2\"").arg(control.role, control.name);
    if (control.enabled != control.sensitive)
        faults << who + QStringLiteral(": enabled %1, sensitive %2").arg(control.enabled).arg(control.sensitive);
    if (!control.enabled && control.focusable)
        faults << who + QStringLiteral(": disabled, yet focusable");
    if (!control.enabled && !control.actions.isEmpty())
        faults << who + QStringLiteral(": disabled, yet offers ") + control.actions.join(u',');
    if (control.enabled && !control.actions.contains(QStringLiteral("Press"), Qt::CaseInsensitive))
        faults << who + QStringLiteral(": no Press among [") + control.actions.join(u',') + u']';
    return faults;
}

/// The main window of the signed-in, onboarded account, in front; its process, or 0.
qint64 openMainWindow(DictationDesktop &desktop, QString &error)
{
    if (!desktop.signIn(&error))
        return 0;
    desktop.completeOnboarding();
    if (!desktop.launch(&error) || !desktop.waitUntilReady(&error))
        return 0;
    const qint64 pid = desktop.app()->processId();
    if (!waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Заметки")); }, 15s)
        || !activateWindowOf(pid, QStringLiteral("Vesko"))) {
        error = QStringLiteral("the notes did not show in front");
        return 0;
    }
    return pid;
}

} // namespace

TEST(Accessibility, AProviderAccountsSheetsAreReadInFullAndWhatTheyHideIsNotInTheTree)
{
    DictationDesktop desktop;
    QString error;
    desktop.backend().setIdentities(DictationDesktop::userId, {QStringLiteral("google")});
    desktop.backend().setProviderUser(QStringLiteral("google"), DictationDesktop::userId);
    const qint64 pid = openMainWindow(desktop, error);
    ASSERT_TRUE(pid) << error.toStdString();
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());

    // The deletion sheet: everything it shows is read, the password it does not ask for is not.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Настройки")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Аккаунт")); }, 10s));
    EXPECT_FALSE(accessibleTextsContain(pid, QStringLiteral("Оставить аккаунт"))) << "a closed sheet is in the tree";
    // A click made while the section still scrolls may miss: the button is clicked until the
    // sheet shows.
    ASSERT_TRUE(waitUntil([&] {
        if (showingDialogs(pid) == 1)
            return true;
        clickScrolledTo(pid, QStringLiteral("Удалить аккаунт"), QStringLiteral("Имя"));
        return false;
    }, 40s)) << "no sheet showed\n" << joined(accessibleTexts(pid));
    const QStringList shown{QStringLiteral("Подтвердить через Google и удалить"), QStringLiteral("Оставить аккаунт")};
    QStringList texts;
    EXPECT_TRUE(waitUntil([&] {
        texts = accessibleTexts(pid);
        return std::all_of(shown.begin(), shown.end(), [&](const QString &t) { return texts.contains(t); });
    }, 10s)) << joined(texts);
    for (const QString &hidden : {QStringLiteral("Подтвердить паролем и удалить"), QStringLiteral("Пароль аккаунта")})
        EXPECT_FALSE(texts.contains(hidden)) << hidden.toStdString() << " is hidden, yet in the tree";
    QStringList hidden;
    EXPECT_TRUE(waitUntil([&] { hidden = hiddenObjects(pid); return hidden.isEmpty(); }, 10s)) << joined(hidden.mid(0, 40));
    keys.tap(Keyboard::escape);
    ASSERT_TRUE(waitUntil([&] { return showingDialogs(pid) == 0; }, 10s)) << "Escape left the sheet open";
    EXPECT_TRUE(waitUntil([&] { return !accessibleTextsContain(pid, QStringLiteral("Оставить аккаунт")); }, 10s))
        << "the closed sheet stays in the tree";

    // The report sheet reads as well.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Заметки")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Обратная связь — сообщить о проблеме или предложить идею")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return showingDialogs(pid) == 1; }, 10s)) << "no sheet showed";
    EXPECT_TRUE(waitUntil([&] { hidden = hiddenObjects(pid); return hidden.isEmpty(); }, 10s)) << joined(hidden.mid(0, 40));
    keys.tap(Keyboard::escape);
    ASSERT_TRUE(waitUntil([&] { return showingDialogs(pid) == 0; }, 10s)) << "Escape left the sheet open";
    desktop.quit();
}

TEST(Accessibility, TheRetentionPickerIsAComboBoxWithItsValueAndTheMicrophoneOpensItsSheet)
{
    DictationDesktop desktop;
    QString error;
    const qint64 pid = openMainWindow(desktop, error);
    ASSERT_TRUE(pid) << error.toStdString();
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());

    // The settings' combo boxes: each named by its row and read with its value.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Настройки")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Настройки")); }, 10s));
    QStringList named;
    for (const QString &section : {QStringLiteral("Аудио и приватность")}) {
        SCOPED_TRACE(section.toStdString());
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, section); }, 10s));
        QList<AccessiblePicker> pickers;
        EXPECT_TRUE(waitUntil([&] {
            pickers = accessiblePickers(pid);
            // The section scrolls into view: the pickers of the one above may be read first.
            return std::any_of(pickers.begin(), pickers.end(), [](const AccessiblePicker &p) { return p.name == QStringLiteral("Удалять аудио через"); })
                   && std::all_of(pickers.begin(), pickers.end(), [](const AccessiblePicker &p) {
                          return !p.name.trimmed().isEmpty() && !p.value.trimmed().isEmpty() && p.actions > 0;
                      });
        }, 10s)) << described(pickers);
        for (const AccessiblePicker &p : pickers)
            named << p.name;
    }
    EXPECT_TRUE(named.contains(QStringLiteral("Удалять аудио через"))) << "the retention is not named by its row: " << joined(named);

    // The microphone's button opens its sheet, pressed as a screen reader presses it.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Диктовка")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Микрофон")); }, 10s)) << joined(accessibleTexts(pid));
    ASSERT_TRUE(waitUntil([&] { return showingDialogs(pid) == 1; }, 10s)) << "no sheet showed";
    EXPECT_TRUE(waitUntil([&] {
        const QStringList texts = accessibleTexts(pid);
        // The check may already listen: its button then offers to stop it.
        return texts.contains(QStringLiteral("Закрыть выбор микрофона")) && texts.contains(QStringLiteral("Готово"))
               && (texts.contains(QStringLiteral("Проверить микрофон")) || texts.contains(QStringLiteral("Остановить проверку микрофона")));
    }, 10s)) << joined(accessibleTexts(pid));
    // What the sheet shows is read, the busy notice it hides is not.
    QStringList hidden;
    EXPECT_TRUE(waitUntil([&] { hidden = hiddenObjects(pid); return hidden.isEmpty(); }, 10s)) << joined(hidden.mid(0, 40));
    desktop.app()->saveScreenshot(QStringLiteral("e2e-accessibility-microphone-sheet"));
    keys.tap(Keyboard::escape);
    EXPECT_TRUE(waitUntil([&] { return showingDialogs(pid) == 0; }, 10s)) << "Escape left the sheet open";
    desktop.quit();
}

TEST(Accessibility, TheDictationPickersAreComboBoxesWithTheirValueAndOpenFromTheKeyboard)
{
    for (const QString &appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(appearance.toStdString());
        DictationDesktop desktop;
        desktop.setAppearance(appearance);
        QString error;
        const qint64 pid = openMainWindow(desktop, error);
        ASSERT_TRUE(pid) << error.toStdString();
        Keyboard keys;
        ASSERT_TRUE(keys.isAvailable());

        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Настройки")); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Настройки")); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Диктовка")); }, 10s));
        const QStringList expected{QStringLiteral("Микрофон"), QStringLiteral("Язык диктовки"), QStringLiteral("Режим записи"),
                                   QStringLiteral("Перевод результата"), QStringLiteral("Стиль результата")};
        QList<AccessiblePicker> pickers;
        EXPECT_TRUE(waitUntil([&] {
            pickers = accessiblePickers(pid);
            return std::all_of(expected.begin(), expected.end(), [&](const QString &name) {
                return std::any_of(pickers.begin(), pickers.end(), [&](const AccessiblePicker &p) {
                    return p.name == name && !p.value.trimmed().isEmpty() && p.actions > 0;
                });
            });
        }, 15s)) << described(pickers);

        // A picker opens on Space and on Return and closes on Escape, the focus back on it.
        const QString language = QStringLiteral("Язык диктовки");
        // The list's first option, which only the open list shows.
        const QString automatic = QStringLiteral("Автоопределение");
        const auto open = [&] { return accessibleTextsContain(pid, automatic); };
        const auto focusedPicker = [&] {
            const auto focus = accessibleFocus(pid);
            return focus && focus->name == language && focus->role == QStringLiteral("combo box");
        };
        desktop.app()->saveScreenshot(QStringLiteral("e2e-accessibility-dictation-pickers-") + appearance);
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, language); }, 10s));
        ASSERT_TRUE(waitUntil(open, 10s)) << "a click did not open the list\n" << joined(accessibleTexts(pid));
        desktop.app()->saveScreenshot(QStringLiteral("e2e-accessibility-language-list-") + appearance);
        keys.tap(Keyboard::escape);
        EXPECT_TRUE(waitUntil([&] { return !open(); }, 10s)) << "Escape left the list open";
        EXPECT_TRUE(waitUntil(focusedPicker, 10s)) << "the focus did not come back: " << [&] {
            const auto focus = accessibleFocus(pid);
            return focus ? (focus->role + QStringLiteral(" \"") + focus->name + u'"').toStdString() : std::string("nowhere");
        }();
        for (const unsigned key : {Keyboard::space, Keyboard::returnKey}) {
            SCOPED_TRACE(key == Keyboard::space ? "Space" : "Return");
            keys.tap(key);
            EXPECT_TRUE(waitUntil(open, 10s)) << "the key did not open the list";
            keys.tap(Keyboard::escape);
            EXPECT_TRUE(waitUntil([&] { return !open(); }, 10s)) << "Escape left the list open";
            EXPECT_TRUE(waitUntil(focusedPicker, 10s)) << "the focus did not come back";
        }
        desktop.quit();
    }
}

TEST(Accessibility, LabelsHeadingsAndEmptyStatesAreRead)
{
    DictationDesktop desktop;
    QString error;
    const qint64 pid = openMainWindow(desktop, error);
    ASSERT_TRUE(pid) << error.toStdString();

    const struct {
        const char *screen;
        QString tab;
        QString section;
        QStringList texts;
        QStringList headings;
    } screens[] = {
        {"the notes' empty state", QStringLiteral("Заметки"), {},
         {QStringLiteral("Говори — Vesko запишет"), QStringLiteral("Начни диктовку — текст, оригинал и обработанные версии появятся здесь")}, {}},
        {"the statistics' cards", QStringLiteral("Статистика"), {},
         {QStringLiteral("Всего за неделю")}, {QStringLiteral("Активность за неделю")}},
        {"a settings section", QStringLiteral("Настройки"), QStringLiteral("Аудио и приватность"),
         {QStringLiteral("Пока идёт диктовка, Vesko держит копию аудио на компьютере, чтобы запись не пропала при сбое или "
                         "без интернета. После обработки копия удаляется. Записи, которые не удалось обработать, ждут "
                         "повтора, пока ты их не обработаешь или не удалишь. Срок хранения аудио на них не действует.")},
         {QStringLiteral("Если обработка не удалась")}},
    };
    for (const auto &screen : screens) {
        SCOPED_TRACE(screen.screen);
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, screen.tab); }, 10s));
        ASSERT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(screen.tab); }, 10s));
        if (!screen.section.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, screen.section); }, 10s));
        }
        QStringList texts;
        EXPECT_TRUE(waitUntil([&] {
            texts = accessibleTexts(pid);
            return std::all_of(screen.texts.begin(), screen.texts.end(), [&](const QString &t) { return texts.contains(t); });
        }, 15s)) << joined(texts);
        QStringList headings;
        EXPECT_TRUE(waitUntil([&] {
            headings = accessibleHeadings(pid);
            return std::all_of(screen.headings.begin(), screen.headings.end(), [&](const QString &h) { return headings.contains(h); });
        }, 10s)) << joined(headings);
        // What the screen reads now holds no hidden object.
        QStringList hidden;
        EXPECT_TRUE(waitUntil([&] { hidden = hiddenObjects(pid); return hidden.isEmpty(); }, 10s)) << joined(hidden.mid(0, 40));
    }
    desktop.quit();
}

TEST(Accessibility, TheConversationCardTellsTheMicrophoneAsTheSoundServerAnswers)
{
    const QString ready = QStringLiteral("Уже разрешён");
    const QString waiting = QStringLiteral("Vesko спросит при первой записи");
    enum class Server { desktops, none, withoutSource };
    const struct {
        const char *name;
        Server server;
        QString detail;
    } cases[] = {{"the desktop's server", Server::desktops, ready},
                 {"no server", Server::none, waiting},
                 {"a server without a source", Server::withoutSource, waiting}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DictationDesktop desktop;
        QString error;
        ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
        desktop.completeOnboarding();
        QTemporaryDir nowhere;
        std::optional<EmptySoundServer> empty;
        if (c.server == Server::none) {
            desktop.setAppEnvironment(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + nowhere.filePath(QStringLiteral("native")));
        } else if (c.server == Server::withoutSource) {
            empty.emplace();
            ASSERT_TRUE(empty->ready()) << "pulseaudio did not start: " << empty->output().toStdString();
            desktop.setAppEnvironment(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + empty->socket());
        }
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        const qint64 pid = desktop.app()->processId();
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 15s));
        QStringList texts;
        EXPECT_TRUE(waitUntil([&] {
            texts = accessibleTexts(pid);
            return texts.contains(QStringLiteral("Микрофон")) && texts.contains(c.detail);
        }, 20s)) << joined(texts);
        EXPECT_FALSE(texts.contains(c.detail == ready ? waiting : ready)) << joined(texts);
        desktop.quit();
    }
}

TEST(Accessibility, EveryPressableControlReadsItsEnabledStateAndAnswersPress)
{
    DictationDesktop desktop;
    QString error;
    const qint64 pid = openMainWindow(desktop, error);
    ASSERT_TRUE(pid) << error.toStdString();

    struct Screen {
        QString tab;
        QString section; // a settings section, or none
    };
    std::vector<Screen> screens;
    for (const char *tab : {"Заметки", "Разговоры", "Словарь", "Статистика", "Корзина"})
        screens.push_back({QString::fromUtf8(tab), {}});
    for (const char *section : {"Диктовка", "Разговоры", "Аудио и приватность", "Оформление", "Уведомления", "Обновления",
                                "Аккаунт", "Экспорт и данные", "Друзья и бонусы", "Справка"})
        screens.push_back({QStringLiteral("Настройки"), QString::fromUtf8(section)});
    int walked = 0;
    int disabled = 0;
    for (const Screen &screen : screens) {
        const QString where = screen.section.isEmpty() ? screen.tab : screen.tab + QStringLiteral(" → ") + screen.section;
        SCOPED_TRACE(where.toStdString());
        ASSERT_EQ(showAccessibleScreen(pid, screen.tab, screen.section), "");
        std::vector<AccessiblePressable> controls;
        QStringList faults;
        // A page still coming in may read half made: the faults are read until they stay away.
        const bool clean = waitUntil([&] {
            controls = accessiblePressables(pid);
            faults.clear();
            for (const AccessiblePressable &control : controls)
                if (control.window == QStringLiteral("Vesko"))
                    faults << pressableFaults(control);
            return faults.isEmpty() && !controls.empty();
        }, 10s);
        EXPECT_TRUE(clean) << controls.size() << " controls, faults:\n" << faults.join(u'\n').toStdString();
        walked += int(controls.size());
        disabled += int(std::count_if(controls.begin(), controls.end(), [](const AccessiblePressable &c) { return !c.enabled; }));
    }
    std::cout << "walked " << walked << " pressable controls over " << screens.size() << " screens, " << disabled
              << " of them disabled" << std::endl;

    // The greyed update check reads disabled: Linux updates come through the package manager.
    ASSERT_EQ(showAccessibleScreen(pid, QStringLiteral("Настройки"), QStringLiteral("Обновления")), "");
    std::optional<AccessiblePressable> check;
    EXPECT_TRUE(waitUntil([&] {
        for (const AccessiblePressable &control : accessiblePressables(pid))
            if (control.name == QStringLiteral("Проверить сейчас"))
                check = control;
        return check.has_value();
    }, 10s)) << "no \"Проверить сейчас\"";
    if (check) {
        EXPECT_FALSE(check->enabled) << "the greyed update check reads enabled";
        EXPECT_FALSE(check->sensitive) << "the greyed update check reads sensitive";
        EXPECT_FALSE(check->focusable);
        EXPECT_TRUE(check->actions.isEmpty()) << check->actions.join(u',').toStdString();
    }
    desktop.app()->saveScreenshot(QStringLiteral("e2e-accessibility-updates"));

    // "Дополнительно", which holds the device-only switch, opens and closes on a screen reader's press.
    ASSERT_EQ(showAccessibleScreen(pid, QStringLiteral("Настройки"), QStringLiteral("Диктовка")), "");
    const QString deviceOnly = QStringLiteral("Только на этом компьютере");
    const auto deviceOnlyShown = [&] {
        const std::vector<AccessiblePressable> controls = accessiblePressables(pid);
        return std::any_of(controls.begin(), controls.end(), [&](const AccessiblePressable &c) { return c.name == deviceOnly; });
    };
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "opening" : "closing");
        ASSERT_TRUE(performAccessibleAction(pid, QStringLiteral("Дополнительно"), QStringLiteral("Press")));
        EXPECT_TRUE(waitUntil([&] { return deviceOnlyShown() == open; }, 10s))
            << "the press did not " << (open ? "open" : "close") << " the advanced settings";
        if (open)
            desktop.app()->saveScreenshot(QStringLiteral("e2e-accessibility-dictation-advanced"));
    }
    desktop.quit();
}
