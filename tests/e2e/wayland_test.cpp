// Dictation on the Wayland desktops of Debian 12 (scripts/test-desktop-wayland gnome|plasma):
// Vesko on XWayland, the keys sent through the compositor as a person's keyboard would, into a
// native GTK3, GTK 4 or Qt 6 field and an XWayland GTK3 one, started by the hotkey or by
// `vesko --dictation` (what GNOME's desktop shortcut runs). Each row reads the field, or pastes
// what was copied, looks at what the screen shows, and finds the dictation kept.
#include "e2esupport.h"
#include "traywatcher.h"
#include "waylandsession.h"

#include <support/typedsettings.h>
#include <text/insertion/atspiaccessibility.h>
#include <text/insertion/atspibackend.h>

#include "coroutinetest.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using namespace vesko;
using namespace vesko::e2e;

namespace {

enum class Window { gtk3, gtk4, qt6, xwaylandGtk3, gtk3Unreadable, gtk3Button };
enum class Path { hotkey, command };

/// A program left open beside the field, activated once before it and left since: a native
/// Firefox and a native VTE terminal announce much on the bus while they are open.
enum class Beside { nothing, kate, xterm, firefox, terminal };

struct Row {
    const char *name;
    Window window;
    Path path;
    Beside beside = Beside::nothing;
};

/// A program beside the field, ended with its row.
struct BesideProcess {
    void operator()(QProcess *process) const
    {
        process->terminate();
        if (!process->waitForFinished(10000))
            process->kill();
        process->waitForFinished(5000);
        delete process;
    }
};
using BesideProgram = std::unique_ptr<QProcess, BesideProcess>;

/// Starts `beside` with its accessibility on and waits until it shows on the bus and has taken
/// the focus once; null for nothing.
BesideProgram openBeside(Beside beside)
{
    if (beside == Beside::nothing)
        return nullptr;
    BesideProgram process(new QProcess);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // Firefox puts itself on the bus, where Plasma starts no screen reader, only when asked.
    environment.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
    QString program;
    QStringList arguments;
    switch (beside) {
    case Beside::kate:
        // No file: KIO, which Kate opens files through, has no worker in the test desktop.
        program = QStringLiteral("kate");
        arguments = {QStringLiteral("-n")};
        break;
    case Beside::xterm:
        program = QStringLiteral("xterm");
        arguments = {QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("600")};
        break;
    case Beside::firefox: {
        // Native, on a page with a field of its own, which keeps its caret and its tree busy.
        const QString profile = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/beside-firefox");
        QDir().mkpath(profile);
        QFile prefs(profile + QStringLiteral("/user.js"));
        if (prefs.open(QIODevice::WriteOnly | QIODevice::Truncate))
            prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                        "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                        "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                        "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                        "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                        "user_pref(\"app.update.auto\", false);\n");
        prefs.close();
        QFile page(profile + QStringLiteral("/page.html"));
        if (page.open(QIODevice::WriteOnly | QIODevice::Truncate))
            page.write("<!doctype html><title>beside</title><textarea autofocus>left open</textarea>");
        page.close();
        environment.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("1"));
        program = QStringLiteral("firefox-esr");
        arguments = {QStringLiteral("--no-remote"), QStringLiteral("--profile"), profile, profile + QStringLiteral("/page.html")};
        break;
    }
    case Beside::terminal:
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        program = QStringLiteral("xfce4-terminal");
        arguments = {QStringLiteral("--disable-server"), QStringLiteral("-x"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("echo left open; exec sleep 600")};
        break;
    case Beside::nothing:
        return nullptr;
    }
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, arguments);
    if (!process->waitForStarted(10000))
        return nullptr;
    const qint64 pid = process->processId();
    // Up once its window shows (an X one, or a native one seen on the bus). A program on the
    // bus then says which of its objects has the focus, once its accessibility is on: a while
    // later on a loaded machine, and its events come meanwhile.
    const bool up = waitUntil([&] { return !managedWindowOf(pid).isEmpty() || accessibleFocus(pid).has_value(); }, 60s);
    if (up && beside != Beside::xterm)
        waitUntil([&] { return accessibleFocus(pid).has_value(); }, 15s);
    if (!up)
        std::cerr << "beside: window " << managedWindowOf(pid).toStdString() << ", focus on the bus "
                  << accessibleFocus(pid).has_value() << "\n";
    return up ? std::move(process) : nullptr;
}

QString said() { return QStringLiteral("Привет из Веско."); }
/// What a one-line field holds after it: a lone sentence loses its full stop, and no space follows.
QString arrived() { return QStringLiteral("Привет из Веско"); }

std::unique_ptr<TextFieldWindow> openField(Window window)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString gtk3 = QStringLiteral(VESKO_FIXTURES_DIR "/gtkfield.py");
    switch (window) {
    case Window::gtk3:
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        return std::make_unique<TextFieldWindow>(QStringLiteral("/usr/bin/python3"), QStringList{gtk3}, environment);
    case Window::gtk3Unreadable:
        // A native window that shows nothing on the accessibility bus: Vesko cannot tell it
        // has the focus, nor reach its field.
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        environment.remove(QStringLiteral("GTK_MODULES"));
        return std::make_unique<TextFieldWindow>(QStringLiteral("/usr/bin/python3"), QStringList{gtk3}, environment);
    case Window::gtk3Button:
        // The window has a field, but its button has the focus: no caret anywhere.
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        return std::make_unique<TextFieldWindow>(QStringLiteral("/usr/bin/python3"), QStringList{gtk3, QStringLiteral("--button")},
                                                 environment);
    case Window::gtk4:
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        return std::make_unique<TextFieldWindow>(QStringLiteral("/usr/bin/python3"),
                                                 QStringList{QStringLiteral(VESKO_FIXTURES_DIR "/gtk4field.py")}, environment);
    case Window::qt6:
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        return std::make_unique<TextFieldWindow>(TextFieldWindow::defaultProgram(), QStringList{}, environment);
    case Window::xwaylandGtk3:
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        return std::make_unique<TextFieldWindow>(QStringLiteral("/usr/bin/python3"), QStringList{gtk3}, environment);
    }
    return nullptr;
}

/// `vesko --dictation`, handed to the running instance; false when it did not end well.
bool runDictationCommand(DictationDesktop &desktop)
{
    // Two runs within the keyboard's repeat window (0.75 s with GNOME's 0.5 s delay) are a
    // held chord's press and its repeat: a person's two presses come further apart.
    static QElapsedTimer sinceLast;
    while (sinceLast.isValid() && sinceLast.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto ran = qScopeGuard([] { sinceLast.start(); });
    QProcess command;
    command.setProcessEnvironment(desktop.appEnvironment());
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    command.start(AppProcess::defaultProgram(), {QStringLiteral("--dictation")});
    return command.waitForFinished(20000) && command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0;
}

const QRegularExpression kRecording(QStringLiteral("Audio capture started"));
const QRegularExpression kReleased(QStringLiteral("Dictation session released"));
const QString kCopiedNotice = QStringLiteral("Текст скопирован: в это окно Vesko вставить его не может. Вставь сам — Ctrl+V "
                                             "(в терминале Ctrl+Shift+V)");

} // namespace

TEST(WaylandDictation, EachWindowGetsTheTextOrItsCopyWithTheNotice)
{
    const QString compositor = waylandCompositor();
    if (compositor.isEmpty())
        GTEST_SKIP() << "needs scripts/test-desktop-wayland";
    if (const QString missing = missingDesktopPortals(waylandCompositor()); !missing.isEmpty())
        GTEST_SKIP() << "needs the desktop portals: " << missing.toStdString();
    if (compositor == QLatin1String("gnome")) {
        // GNOME with the KDE portal beside its own, whose GlobalShortcuts the portal would hand
        // out: the hotkey must still reach XWayland windows.
        QFile kde(QStringLiteral("/usr/share/xdg-desktop-portal/portals/kde.portal"));
        ASSERT_TRUE(kde.open(QIODevice::ReadOnly)) << "xdg-desktop-portal-kde is not installed";
        EXPECT_TRUE(kde.readAll().contains("org.freedesktop.impl.portal.GlobalShortcuts"));
    }
    WaylandKeyboard keys;
    ASSERT_TRUE(keys.isAvailable()) << keys.error().toStdString();
    LaunchedDesktop run;
    ASSERT_TRUE(run.open()) << run.error.toStdString();
    DictationDesktop &desktop = run.desktop;
    desktop.service().setTranscript(said(), said().toLower());
    // What XWayland hands out, to tell a key it never had from one Vesko missed.
    XRawKeyWitness xKeys;
    ASSERT_TRUE(xKeys.isWatching());

    // Right Ctrl reaches the X11 tap only through an XWayland window: native windows are
    // reached by the command (GNOME's desktop shortcut; Plasma's portal binds chords only).
    const Row rows[] = {
        {"XWayland GTK3, hotkey", Window::xwaylandGtk3, Path::hotkey},
        {"XWayland GTK3, command", Window::xwaylandGtk3, Path::command},
        {"native GTK3, command", Window::gtk3, Path::command},
        {"native GTK 4, command", Window::gtk4, Path::command},
        {"native Qt 6, command", Window::qt6, Path::command},
        {"native GTK3 without accessibility, command: copied", Window::gtk3Unreadable, Path::command},
        {"native GTK3 with its button focused, command: no field", Window::gtk3Button, Path::command},
        // Activated once and left: a window open beside never stands in for the one in front.
        {"native GTK3 with Kate open beside, command", Window::gtk3, Path::command, Beside::kate},
        {"native Qt 6 with Kate open beside, command", Window::qt6, Path::command, Beside::kate},
        {"native GTK 4 with xterm open beside, command", Window::gtk4, Path::command, Beside::xterm},
        {"XWayland GTK3 with Kate open beside, hotkey", Window::xwaylandGtk3, Path::hotkey, Beside::kate},
        {"native GTK3 with Firefox open beside, command", Window::gtk3, Path::command, Beside::firefox},
        {"native Qt 6 with Firefox open beside, command", Window::qt6, Path::command, Beside::firefox},
        {"native GTK 4 with a terminal open beside, command", Window::gtk4, Path::command, Beside::terminal},
        {"native Qt 6 with a terminal open beside, command", Window::qt6, Path::command, Beside::terminal},
        {"XWayland GTK3 with Firefox open beside, hotkey", Window::xwaylandGtk3, Path::hotkey, Beside::firefox},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ++index;
        const auto beside = openBeside(row.beside);
        ASSERT_TRUE(row.beside == Beside::nothing || beside) << "the program beside never showed";
        auto field = openField(row.window);
        ASSERT_TRUE(field && field->waitUntilFocused(30s)) << "the field never got the focus";
        const double focusedAt = monotonicSeconds();
        const qsizetype firstLine = desktop.app()->lineCount();
        const QString shot = QStringLiteral("wayland-%1-row%2").arg(compositor).arg(index);
        double stoppedAt = 0;
        if (row.path == Path::hotkey) {
            // The window says it is active before GNOME has moved the keyboard to it: a key
            // pressed then would be held when the keyboard comes, which X takes as no press.
            ASSERT_TRUE(keys.waitUntilXWaylandTakesKeys(xKeys, 15s))
                << "the keyboard never reached the XWayland window GNOME shows active\n" << xKeys.seen().toStdString();
            const int pressesBefore = xKeys.presses(WaylandKeyboard::rightControl);
            const double sentAt = monotonicSeconds();
            ASSERT_TRUE(keys.press(WaylandKeyboard::rightControl));
            const bool recording = desktop.app()->waitForLine(kRecording, 15s, firstLine).has_value();
            if (!recording) {
                keys.release(WaylandKeyboard::rightControl);
                saveWaylandScreenshot(shot + QStringLiteral("-missed-key"));
            }
            ASSERT_TRUE(recording) << (xKeys.presses(WaylandKeyboard::rightControl) > pressesBefore ? "XWayland had the key, Vesko missed it"
                                                                                                  : "the key never reached XWayland")
                                   << " (the field active at " << std::fixed << focusedAt << ", right Ctrl at " << sentAt
                                   << "; XWayland saw:\n" << xKeys.seen().toStdString() << ")\n"
                                   << desktop.app()->transcript(60).toStdString();
            ASSERT_TRUE(Speaker::play(speechWav()));
            stoppedAt = monotonicSeconds();
            ASSERT_TRUE(keys.release(WaylandKeyboard::rightControl));
        } else {
            ASSERT_TRUE(runDictationCommand(desktop));
            ASSERT_TRUE(desktop.app()->waitForLine(kRecording, 15s, firstLine)) << desktop.app()->transcript(60).toStdString();
            ASSERT_TRUE(Speaker::play(speechWav()));
            // The command stands for the shortcut's key-up.
            stoppedAt = monotonicSeconds();
            ASSERT_TRUE(runDictationCommand(desktop));
        }
        ASSERT_TRUE(desktop.app()->waitForLine(kReleased, 30s, firstLine)) << desktop.app()->transcript(80).toStdString();
        if (row.window == Window::gtk3Unreadable) {
            // Nothing can reach that field: the text is on the clipboard and the panel says so.
            const qint64 vesko = desktop.app()->processId();
            // The panel after it goes by itself a few seconds later: looked at while it shows.
            QStringList around;
            const bool told = waitUntil([&] {
                around = accessibleTextsAround(vesko, QStringLiteral("Не удалось вставить"));
                return around.contains(kCopiedNotice);
            }, 8s);
            // While it shows.
            QString error;
            EXPECT_TRUE(saveWaylandScreenshot(shot, &error)) << error.toStdString();
            EXPECT_TRUE(told) << around.join(u'|').toStdString() << "\n" << desktop.app()->transcript(40).toStdString();
            EXPECT_EQ(field->value(), QString()) << "nothing was typed";
            // A person pastes it: the sentence as said, and no stray "v" of a Ctrl the field
            // did not see.
            const auto pasted = [&] { return field->value().trimmed() == said(); };
            ASSERT_TRUE(keys.tap(WaylandKeyboard::leftShift));
            ASSERT_TRUE(keys.chord(WaylandKeyboard::leftControl, WaylandKeyboard::keyV));
            EXPECT_TRUE(waitUntil(pasted, 15s)) << field->value().toStdString() << "\n" << desktop.app()->transcript(60).toStdString();
        } else if (row.window == Window::gtk3Button) {
            // The caret was in no field: the panel says so, not that the window changed, and
            // offers the paste-again chord for X windows only.
            const qint64 vesko = desktop.app()->processId();
            QStringList around;
            const auto told = [&] {
                around = accessibleTextsAround(vesko, QStringLiteral("Не удалось вставить"));
                return std::any_of(around.begin(), around.end(),
                                   [](const QString &text) { return text.startsWith(QStringLiteral("Курсор не стоял в текстовом поле.")); });
            };
            const bool shown = waitUntil(told, 8s);
            QString error;
            EXPECT_TRUE(saveWaylandScreenshot(shot, &error)) << error.toStdString();
            EXPECT_TRUE(shown) << around.join(u'|').toStdString() << "\n" << desktop.app()->transcript(40).toStdString();
            for (const QString &text : std::as_const(around)) {
                if (text.contains(QStringLiteral("Ctrl+Shift+V"))) {
                    EXPECT_TRUE(text.contains(QStringLiteral("(в окнах приложений X11)"))) << text.toStdString();
                }
            }
            EXPECT_EQ(field->value(), QString()) << "nothing was typed";
        } else {
            const bool landed = field->waitForValue(arrived(), 20s);
            if (landed) // a figure to read, not a limit: the bench holds the target
                std::cout << "[key-up to text] " << compositor.toStdString() << " / " << row.name << ": "
                          << qint64((monotonicSeconds() - stoppedAt) * 1000) << " ms\n";
            EXPECT_TRUE(landed) << field->value().toStdString() << "\n" << desktop.app()->transcript(60).toStdString();
            QString error;
            EXPECT_TRUE(saveWaylandScreenshot(shot, &error)) << error.toStdString();
        }
        // Nothing lost: the dictation is in the account's history.
        EXPECT_TRUE(desktop.app()->findLine(QRegularExpression(QStringLiteral("Dictation result ready")), firstLine))
            << desktop.app()->transcript(60).toStdString();
        if (row.beside == Beside::firefox || row.beside == Beside::terminal) {
            // The window beside shows what it showed before, and none of the text: Firefox's
            // field and the terminal's screen still say just "left open".
            const QStringList besideTexts = accessibleTexts(beside->processId());
            const auto shows = [&](const QString &part) {
                return std::any_of(besideTexts.begin(), besideTexts.end(), [&](const QString &text) { return text.contains(part); });
            };
            EXPECT_TRUE(shows(QStringLiteral("left open"))) << "the window beside was not read: " << besideTexts.join(u'|').toStdString();
            EXPECT_FALSE(shows(QStringLiteral("ривет из Веско"))) << "the text went beside too: " << besideTexts.join(u'|').toStdString();
        }
    }

    // The settings say what the hotkey reaches in this session.
    const qint64 vesko = desktop.app()->processId();
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(vesko, QStringLiteral("Настройки")); }, 15s));
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(vesko, QStringLiteral("Диктовка")); }, 15s));
    QStringList texts;
    EXPECT_TRUE(waitUntil([&] {
        texts = accessibleTexts(vesko);
        return std::any_of(texts.begin(), texts.end(), [](const QString &t) {
            return t.contains(QStringLiteral("В этом сеансе Wayland")) || t.startsWith(QStringLiteral("Рабочий стол не принял"));
        });
    }, 15s)) << texts.join(u'|').toStdString();
    // The paste-again chord is an X one: its row says where it reaches.
    EXPECT_TRUE(texts.contains(QStringLiteral("В этом сеансе Wayland — только в окнах приложений X11. Выключи, если в "
                                              "приложениях нужна «Вставить без форматирования»")))
        << texts.join(u'|').toStdString();
    // The last row's panel goes by itself a few seconds after it shows: the settings are shot
    // once it has, not under it.
    waitUntil([&] { return !overlayExtents(vesko, QStringLiteral("Не удалось вставить")); }, 20s);
    QString error;
    EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-%1-settings").arg(compositor), &error)) << error.toStdString();

    // The conversation keys say where they reach: GNOME 43 has no shortcuts portal, so an X grab
    // hears them in X windows only; Plasma's portal hands them over from every window.
    // The settings' section, right of the sidebar's tab of the same name.
    ASSERT_TRUE(pressRightmost(vesko, QStringLiteral("Разговоры")));
    const QString reach = compositor == QLatin1String("gnome") ? QStringLiteral("В этом сеансе Wayland — только в окнах приложений X11")
                                                               : QStringLiteral("Работает из любого приложения");
    EXPECT_TRUE(waitUntil([&] {
        texts = accessibleTexts(vesko);
        return texts.contains(reach);
    }, 15s)) << texts.join(u'|').toStdString();
}

namespace {

/// The evdev codes of a GNOME binding ("<Control><Alt>d"): its modifiers, then its key.
std::vector<unsigned> codesOfBinding(const QString &binding)
{
    static const QHash<QString, unsigned> modifiers{{QStringLiteral("control"), 29}, {QStringLiteral("primary"), 29},
                                                    {QStringLiteral("alt"), 56}, {QStringLiteral("shift"), 42},
                                                    {QStringLiteral("super"), 125}};
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    static const unsigned letterCodes[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    std::vector<unsigned> codes;
    QString rest = binding;
    while (rest.startsWith(u'<')) {
        const qsizetype end = rest.indexOf(u'>');
        if (end < 0)
            return {};
        const auto modifier = modifiers.constFind(rest.mid(1, end - 1).toLower());
        if (modifier == modifiers.cend())
            return {};
        codes.push_back(*modifier);
        rest = rest.mid(end + 1);
    }
    const qsizetype letter = rest.size() == 1 ? letters.indexOf(rest.toLower()) : -1;
    if (letter < 0)
        return {};
    codes.push_back(letterCodes[letter]);
    return codes;
}

bool pressBinding(WaylandKeyboard &keys, const std::vector<unsigned> &codes)
{
    bool sent = true;
    for (unsigned code : codes)
        sent = keys.press(code) && sent;
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        sent = keys.release(*code) && sent;
    return sent;
}

/// gsettings on GNOME's settings as the desktop reads them, not the test's own folders: what it
/// wrote, or nothing when it failed.
std::optional<QString> gsettings(const QStringList &arguments)
{
    QProcess gsettings;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), qEnvironmentVariable("HOME") + QStringLiteral("/.config"));
    gsettings.setProcessEnvironment(environment);
    gsettings.start(QStringLiteral("gsettings"), arguments);
    if (!gsettings.waitForFinished(10000) || gsettings.exitStatus() != QProcess::NormalExit || gsettings.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(gsettings.readAllStandardOutput()).trimmed();
}

QString gsettingsValue(const QStringList &arguments) { return gsettings(QStringList{QStringLiteral("get")} + arguments).value_or(QString()); }

bool gsettingsSet(const QStringList &arguments) { return gsettings(QStringList{QStringLiteral("set")} + arguments).has_value(); }

} // namespace

// GNOME has no global shortcuts for applications: with the person's consent in the settings,
// Vesko adds a desktop shortcut that runs `vesko --dictation`, and a native window's dictation
// starts and stops on its presses.
TEST(WaylandDictation, GnomesDesktopShortcutStartsAndStopsANativeWindowsDictation)
{
    if (waylandCompositor() != QLatin1String("gnome"))
        GTEST_SKIP() << "needs scripts/test-desktop-wayland gnome";
    if (const QString missing = missingDesktopPortals(waylandCompositor()); !missing.isEmpty())
        GTEST_SKIP() << "needs the desktop portals: " << missing.toStdString();
    WaylandKeyboard keys;
    ASSERT_TRUE(keys.isAvailable()) << keys.error().toStdString();
    LaunchedDesktop run;
    // Dark here, light in the table.
    run.desktop.setAppearance(QStringLiteral("dark"));
    ASSERT_TRUE(run.open()) << run.error.toStdString();
    DictationDesktop &desktop = run.desktop;
    desktop.service().setTranscript(said(), said().toLower());
    const qint64 vesko = desktop.app()->processId();

    // The settings say what the hotkey reaches in this session and offer the shortcut.
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(vesko, QStringLiteral("Настройки")); }, 15s));
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(vesko, QStringLiteral("Диктовка")); }, 15s));
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(vesko, QStringLiteral("Добавить в GNOME")); }, 15s))
        << accessibleTexts(vesko).join(u'|').toStdString();
    const QStringList texts = accessibleTexts(vesko);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString &t) { return t.startsWith(QStringLiteral("В этом сеансе Wayland")); }))
        << texts.join(u'|').toStdString();
    QString error;
    EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-gnome-settings-offer"), &error)) << error.toStdString();
    ASSERT_TRUE(pressAccessible(vesko, QStringLiteral("Добавить в GNOME")));
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(vesko, QStringLiteral("Убрать из GNOME")); }, 15s))
        << accessibleTexts(vesko).join(u'|').toStdString();
    EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-gnome-settings-added"), &error)) << error.toStdString();

    // What Vesko wrote in GNOME's settings.
    const QString schema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
    const QString list = gsettingsValue({schema, QStringLiteral("custom-keybindings")});
    const QRegularExpressionMatch path = QRegularExpression(QStringLiteral("'([^']*vesko[^']*)'")).match(list);
    ASSERT_TRUE(path.hasMatch()) << list.toStdString();
    const QString entry = schema + QStringLiteral(".custom-keybinding:") + path.captured(1);
    QString binding = gsettingsValue({entry, QStringLiteral("binding")});
    binding.remove(u'\'');
    EXPECT_TRUE(gsettingsValue({entry, QStringLiteral("command")}).contains(QStringLiteral("--dictation")));
    const std::vector<unsigned> chord = codesOfBinding(binding);
    ASSERT_FALSE(chord.empty()) << binding.toStdString();

    auto field = openField(Window::gtk3);
    ASSERT_TRUE(field && field->waitUntilFocused(30s)) << "the field never got the focus";
    const qsizetype firstLine = desktop.app()->lineCount();
    ASSERT_TRUE(pressBinding(keys, chord));
    ASSERT_TRUE(desktop.app()->waitForLine(kRecording, 20s, firstLine)) << desktop.app()->transcript(60).toStdString();
    ASSERT_TRUE(Speaker::play(speechWav()));
    ASSERT_TRUE(pressBinding(keys, chord));
    ASSERT_TRUE(desktop.app()->waitForLine(kReleased, 30s, firstLine)) << desktop.app()->transcript(80).toStdString();
    EXPECT_TRUE(field->waitForValue(arrived(), 20s)) << field->value().toStdString() << "\n" << desktop.app()->transcript(60).toStdString();
    EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-gnome-shortcut"), &error)) << error.toStdString();

    // Held in hold mode (the default): GNOME runs the command again at each key repeat, and it
    // is one dictation, which ends when the keys go up, soon after the last repeat at the pace
    // the person set in GNOME's keyboard settings (read again at each press).
    struct Pace {
        const char *name;
        int delayMs;
        int intervalMs;
        double heldSeconds;
    };
    const Pace paces[] = {
        {"GNOME's own pace", 500, 30, 5},
    };
    int dictations = 1;
    for (const Pace &pace : paces) {
        SCOPED_TRACE(pace.name);
        const qsizetype heldFrom = desktop.app()->lineCount();
        for (unsigned code : chord)
            ASSERT_TRUE(keys.press(code));
        const double pressedAt = monotonicSeconds();
        const bool recording = desktop.app()->waitForLine(kRecording, 20s, heldFrom).has_value();
        if (recording) {
            EXPECT_TRUE(Speaker::play(speechWav()));
        }
        while (monotonicSeconds() < pressedAt + pace.heldSeconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (auto code = chord.rbegin(); code != chord.rend(); ++code)
            ASSERT_TRUE(keys.release(*code));
        const double releasedAt = monotonicSeconds();
        ASSERT_TRUE(recording) << desktop.app()->transcript(60).toStdString();
        const auto stopped = desktop.app()->waitForLine(QRegularExpression(QStringLiteral("released, stop")), 30s, heldFrom);
        ASSERT_TRUE(desktop.app()->waitForLine(kReleased, 30s, heldFrom)) << desktop.app()->transcript(80).toStdString();
        ++dictations;
        const auto all = [&] { return field->value().count(QStringLiteral("из Веско")) == dictations; };
        EXPECT_TRUE(waitUntil(all, 20s)) << field->value().toStdString() << "\n" << desktop.app()->transcript(60).toStdString();
        const double textAt = monotonicSeconds();
        // Nothing else starts from the repeats that came late.
        const auto counted = [&](const QRegularExpression &line) {
            const auto &lines = desktop.app()->lines();
            return int(std::count_if(lines.begin() + heldFrom, lines.end(), [&](const auto &l) { return line.match(l.text).hasMatch(); }));
        };
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2000);
        EXPECT_EQ(counted(kRecording), 1) << desktop.app()->transcript(120).toStdString();
        EXPECT_EQ(counted(QRegularExpression(QStringLiteral("Dictation result ready"))), 1);
        const int repeats = counted(QRegularExpression(QStringLiteral("a late repeat|Desktop shortcut")));
        const QRegularExpressionMatch gap = QRegularExpression(QStringLiteral("none for (\\d+) ms")).match(stopped ? stopped->text : QString());
        std::cout << "[gnome shortcut held " << pace.heldSeconds << " s, repeat after " << pace.delayMs << " ms every "
                  << pace.intervalMs << " ms] " << repeats << " log lines of the shortcut, "
                  << counted(QRegularExpression(QStringLiteral("pressed → start"))) << " start; stopped "
                  << (gap.hasMatch() ? gap.captured(1).toStdString() : std::string("?")) << " ms after the last repeat, "
                  << (stopped ? std::to_string(stopped->atMs - qint64(releasedAt * 1000)) : std::string("?"))
                  << " ms after key-up; the text " << qint64((textAt - releasedAt) * 1000) << " ms after key-up\n";
        EXPECT_TRUE(stopped) << desktop.app()->transcript(120).toStdString();
    }
    EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-gnome-shortcut-held"), &error)) << error.toStdString();
}

// GNOME's shortcut pressed while Vesko is not running: its `vesko --dictation` starts Vesko,
// and that press is the dictation's (a tap in hold mode: it records until the next press).
// No window of Vesko takes the focus from the native field, which gets the text.
TEST(WaylandDictation, TheFirstPressStartsVeskoAndItsDictation)
{
    const QString compositor = waylandCompositor();
    if (compositor.isEmpty())
        GTEST_SKIP() << "needs scripts/test-desktop-wayland";
    if (const QString missing = missingDesktopPortals(compositor); !missing.isEmpty())
        GTEST_SKIP() << "needs the desktop portals: " << missing.toStdString();
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    desktop.service().setTranscript(said(), said().toLower());
    // The GNOME test desktop leaves a native window opened while no Vesko runs inactive: the
    // field there is an XWayland one.
    auto field = openField(compositor == QLatin1String("gnome") ? Window::xwaylandGtk3 : Window::gtk3);
    const bool focused = field && field->waitUntilFocused(30s);
    if (!focused)
        saveWaylandScreenshot(QStringLiteral("wayland-%1-first-press-unfocused").arg(compositor));
    ASSERT_TRUE(focused) << "the field never got the focus";
    desktop.setLaunchArguments({QStringLiteral("--dictation")});
    ASSERT_TRUE(desktop.launch(&error)) << error.toStdString();
    const qint64 vesko = desktop.app()->processId();
    ASSERT_TRUE(desktop.app()->waitForLine(kRecording, 30s)) << desktop.app()->transcript(80).toStdString();
    ASSERT_TRUE(Speaker::play(speechWav()));
    EXPECT_FALSE(hasActiveWindow(vesko)) << "a window of Vesko took the focus";
    EXPECT_FALSE(desktop.app()->findLine(kReleased)) << "the tap's dictation ended by itself\n"
                                                      << desktop.app()->transcript(60).toStdString();
    ASSERT_TRUE(runDictationCommand(desktop));
    ASSERT_TRUE(desktop.app()->waitForLine(kReleased, 30s)) << desktop.app()->transcript(80).toStdString();
    EXPECT_TRUE(field->waitForValue(arrived(), 20s)) << field->value().toStdString() << "\n"
                                                     << desktop.app()->transcript(60).toStdString();
    EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-%1-first-press").arg(compositor), &error)) << error.toStdString();
    // One dictation, and the process the press started is the one running.
    const auto &lines = desktop.app()->lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto &l) { return kRecording.match(l.text).hasMatch(); }), 1);
    EXPECT_TRUE(desktop.app()->isRunning());
    desktop.quit();
}

// Two monitors side by side (VESKO_WAYLAND_MONITORS=2): the desktop puts a new window on the
// monitor it works on, the pointer's, and so does it with the native field. The recording
// capsule and the panel after the dictation show on that monitor, on the right as on the left,
// although no X window tells where the native field is.
TEST(WaylandMonitors, TheCapsuleAndThePanelShowOnTheMonitorOfTheNativeField)
{
    const QString compositor = waylandCompositor();
    if (compositor.isEmpty() || qEnvironmentVariable("VESKO_WAYLAND_MONITORS") != QLatin1String("2"))
        GTEST_SKIP() << "needs VESKO_WAYLAND_MONITORS=2 scripts/test-desktop-wayland";
    if (const QString missing = missingDesktopPortals(compositor); !missing.isEmpty())
        GTEST_SKIP() << "needs the desktop portals: " << missing.toStdString();
    WaylandKeyboard keys;
    ASSERT_TRUE(keys.isAvailable()) << keys.error().toStdString();
    // The pointer passes corners on its way: none opens GNOME's overview.
    if (compositor == QLatin1String("gnome")) {
        ASSERT_TRUE(gsettingsSet({QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-hot-corners"), QStringLiteral("false")}));
    }
    LaunchedDesktop run;
    ASSERT_TRUE(run.open()) << run.error.toStdString();
    DictationDesktop &desktop = run.desktop;
    desktop.service().setTranscript(said(), said().toLower());
    const qint64 vesko = desktop.app()->processId();
    struct Side {
        const char *name;
        QPoint pointer;
        QRect monitor;
    };
    const Side sides[] = {
        {"the right monitor", {1200, 500}, QRect(800, 0, 800, 1000)},
        {"the left monitor", {400, 500}, QRect(0, 0, 800, 1000)},
    };
    for (const Side &side : sides) {
        SCOPED_TRACE(side.name);
        ASSERT_TRUE(keys.movePointerTo(side.pointer.x(), side.pointer.y()));
        auto field = openField(Window::gtk3);
        const bool focused = field && field->waitUntilFocused(30s);
        if (!focused)
            saveWaylandScreenshot(QStringLiteral("wayland-%1-two-monitors-unfocused").arg(compositor));
        ASSERT_TRUE(focused) << "the field never got the focus";
        const qsizetype firstLine = desktop.app()->lineCount();
        ASSERT_TRUE(runDictationCommand(desktop));
        ASSERT_TRUE(desktop.app()->waitForLine(kRecording, 15s, firstLine)) << desktop.app()->transcript(60).toStdString();
        PlaceLog capsule;
        const bool capsuleThere = waitUntil([&] {
            const auto at = capsule([&] { return overlayExtents(vesko, QStringLiteral("Отменить диктовку")); });
            return at && side.monitor.contains(at->center());
        }, 10s);
        std::cout << "[" << side.name << "] the capsule: " << capsule.text() << "\n";
        const QString unseen = capsuleThere ? QString() : describeAccessibleNamed(vesko, QStringLiteral("Отменить диктовку"));
        const QStringList shown = capsuleThere ? QStringList() : accessibleTexts(vesko);
        ASSERT_TRUE(Speaker::play(speechWav()));
        ASSERT_TRUE(runDictationCommand(desktop));
        ASSERT_TRUE(desktop.app()->waitForLine(kReleased, 30s, firstLine)) << desktop.app()->transcript(80).toStdString();
        EXPECT_TRUE(field->waitForValue(arrived(), 20s)) << field->value().toStdString() << "\n"
                                                         << desktop.app()->transcript(60).toStdString();
        // Told after the text, whose lines say when the microphone's first frames came.
        EXPECT_TRUE(capsuleThere) << "the capsule: " << capsule.text() << "\n" << unseen.toStdString()
                                  << "\nshown: " << shown.join(u'|').toStdString()
                                  << "\n" << desktop.app()->transcript(80).toStdString();
        PlaceLog looks;
        std::optional<QRect> panel;
        const bool panelThere = waitUntil([&] {
            panel = looks([&] { return overlayExtents(vesko, QStringLiteral("Вставлено · 3 слова")); });
            return panel && side.monitor.contains(panel->center());
        }, 15s);
        QString error;
        EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-%1-two-monitors-%2")
                                              .arg(compositor, QString::fromLatin1(side.name).replace(u' ', u'-')),
                                          &error))
            << error.toStdString();
        EXPECT_TRUE(panelThere) << "the panel: " << looks.text() << "\n"
                                << accessibleTexts(vesko).join(u'|').toStdString();
        if (panel) {
            // At the bottom of that monitor, in its middle.
            EXPECT_GT(panel->y(), 800);
            EXPECT_LT(std::abs(panel->center().x() - side.monitor.center().x()), 260);
        }
        // The panel goes by itself: the next side starts without it.
        waitUntil([&] { return !overlayExtents(vesko, QStringLiteral("Вставлено · 3 слова")); }, 20s);
    }
}

// Plasma binds a chord through its GlobalShortcuts portal (the shortcut given with the session,
// as its back end takes it) and reports press and release from every window: set in the
// settings, Ctrl+Alt+D dictates into a native window, held (press records, release stops) and
// toggled (a press starts, the next stops).
TEST(WaylandDictation, PlasmasPortalChordDictatesIntoANativeWindowHeldAndToggled)
{
    if (waylandCompositor() != QLatin1String("plasma"))
        GTEST_SKIP() << "needs scripts/test-desktop-wayland plasma";
    if (const QString missing = missingDesktopPortals(waylandCompositor()); !missing.isEmpty())
        GTEST_SKIP() << "needs the desktop portals: " << missing.toStdString();
    const std::vector<unsigned> chord{WaylandKeyboard::leftControl, 56 /* left Alt */, 32 /* D */};
    struct ModeRow {
        const char *name;
        const char *mode; // the stored spelling
        Window window;
    };
    const ModeRow rows[] = {
        {"held, native Qt 6", "Удержание", Window::qt6},
        {"toggled, native GTK3", "Нажатие", Window::gtk3},
    };
    WaylandKeyboard keys;
    ASSERT_TRUE(keys.isAvailable()) << keys.error().toStdString();
    ASSERT_FALSE(speechWav().isEmpty()) << "espeak-ng did not write the phrase";
    int index = 0;
    for (const ModeRow &row : rows) {
        SCOPED_TRACE(row.name);
        ++index;
        DictationDesktop desktop;
        QString error;
        ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
        desktop.completeOnboarding();
        {
            TypedSettings settings(TypedSettings::applicationSettingsPath());
            settings.setValue(QStringLiteral("VeskoMac.hotkeyKeyCode"), qint64(2));
            settings.setValue(QStringLiteral("VeskoMac.hotkeyModifiers"), qint64(0x180000)); // Ctrl+Alt
            settings.setValue(QStringLiteral("VeskoMac.recordingMode"), QString::fromUtf8(row.mode));
            // The test desktop's microphone is the speaker's monitor: the start sound of a tap
            // would be its only audio, and the fake service hears the phrase in anything.
            settings.setValue(QStringLiteral("VeskoMac.soundEnabled"), false);
        }
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        desktop.service().setTranscript(said(), said().toLower());
        // Bound only once the portal's answer lists the shortcut.
        ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Global shortcut bound through the portal: Ctrl\\+Alt\\+D")), 20s))
            << desktop.app()->transcript(60).toStdString();

        auto field = openField(row.window);
        ASSERT_TRUE(field && field->waitUntilFocused(30s)) << "the field never got the focus";
        const qsizetype firstLine = desktop.app()->lineCount();
        ASSERT_TRUE(keys.tap(WaylandKeyboard::leftShift));
        if (row.window == Window::qt6) {
            for (unsigned code : chord)
                ASSERT_TRUE(keys.press(code));
            ASSERT_TRUE(desktop.app()->waitForLine(kRecording, 15s, firstLine)) << desktop.app()->transcript(60).toStdString();
            ASSERT_TRUE(Speaker::play(speechWav()));
            for (auto code = chord.rbegin(); code != chord.rend(); ++code)
                ASSERT_TRUE(keys.release(*code));
        } else {
            ASSERT_TRUE(pressBinding(keys, chord));
            ASSERT_TRUE(desktop.app()->waitForLine(kRecording, 15s, firstLine)) << desktop.app()->transcript(60).toStdString();
            // Still recording after the release: a toggle.
            ASSERT_TRUE(Speaker::play(speechWav()));
            EXPECT_FALSE(desktop.app()->findLine(kReleased, firstLine)) << desktop.app()->transcript(60).toStdString();
            ASSERT_TRUE(pressBinding(keys, chord));
        }
        ASSERT_TRUE(desktop.app()->waitForLine(kReleased, 30s, firstLine)) << desktop.app()->transcript(80).toStdString();
        EXPECT_TRUE(field->waitForValue(arrived(), 20s)) << field->value().toStdString() << "\n"
                                                         << desktop.app()->transcript(60).toStdString();
        EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-plasma-chord-row%1").arg(index), &error)) << error.toStdString();
        EXPECT_TRUE(desktop.app()->findLine(QRegularExpression(QStringLiteral("Dictation result ready")), firstLine))
            << desktop.app()->transcript(60).toStdString();
        if (row.window == Window::qt6) {
            // A tap in hold mode: the press starts a dictation, the release ends it at once.
            // Nothing was said: nothing is typed and no notice shows. Whether the microphone
            // opened before the release came is the machine's pace (one millisecond apart under
            // load), not what the person sees.
            const qsizetype tapFrom = desktop.app()->lineCount();
            ASSERT_TRUE(pressBinding(keys, chord));
            EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("HOLD → onKeyDown")), 15s, tapFrom))
                << desktop.app()->transcript(60).toStdString();
            EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("HOLD → onKeyUp")), 15s, tapFrom))
                << desktop.app()->transcript(60).toStdString();
            EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("\\[LiveDictation\\] recording ended")), 30s, tapFrom))
                << desktop.app()->transcript(60).toStdString();
            // A text or a notice would come after the recording ended: the field and the screen
            // are watched a while longer, as a person would look.
            const bool changed = waitUntil([&] {
                return field->value() != arrived() || overlayExtents(desktop.app()->processId(), QStringLiteral("Не удалось вставить"));
            }, 5s);
            EXPECT_FALSE(changed) << "after the tap the field holds \"" << field->value().toStdString() << "\"";
            EXPECT_FALSE(desktop.app()->findLine(QRegularExpression(QStringLiteral("Dictation result ready")), tapFrom))
                << desktop.app()->transcript(60).toStdString();
            EXPECT_FALSE(overlayExtents(desktop.app()->processId(), QStringLiteral("Не удалось вставить"))) << "a notice showed";
            EXPECT_EQ(field->value(), arrived()) << "the tap typed something";
        }
        desktop.quit();
    }
}

// Plasma: a chord chosen in the settings is the one chord asked of the portal (the recorder told
// the key before its modifiers, and Ctrl+D was bound on the way to Ctrl+Alt+D); the
// conversation keys go with their own session and start a recording from a native window.
TEST(WaylandDictation, PlasmaBindsOnlyTheChosenChordAndTheConversationKeys)
{
    if (waylandCompositor() != QLatin1String("plasma"))
        GTEST_SKIP() << "needs scripts/test-desktop-wayland plasma";
    if (const QString missing = missingDesktopPortals(waylandCompositor()); !missing.isEmpty())
        GTEST_SKIP() << "needs the desktop portals: " << missing.toStdString();
    WaylandKeyboard keys;
    ASSERT_TRUE(keys.isAvailable()) << keys.error().toStdString();
    // A conversation's recording needs the conversation pack: the harness's model stands for it.
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    ASSERT_TRUE(installRandomLocalModel(desktop.recognitionRoot(), &error)) << error.toStdString();
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    const qint64 vesko = desktop.app()->processId();
    ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Conversation shortcuts bound through the portal")), 30s))
        << desktop.app()->transcript(80).toStdString();

    // Ctrl+Alt+D, recorded in the settings as a person presses it.
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(vesko, QStringLiteral("Настройки")); }, 15s));
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(vesko, QStringLiteral("Диктовка")); }, 15s));
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(vesko, QStringLiteral("Изменить сочетание клавиш: Правый Ctrl")); }, 15s))
        << accessibleTexts(vesko).join(u'|').toStdString();
    const qsizetype chosenFrom = desktop.app()->lineCount();
    const std::vector<unsigned> chord{WaylandKeyboard::leftControl, 56 /* left Alt */, 32 /* D */};
    for (unsigned code : chord)
        ASSERT_TRUE(keys.press(code));
    for (auto code = chord.rbegin(); code != chord.rend(); ++code)
        ASSERT_TRUE(keys.release(*code));
    ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Global shortcut bound through the portal: Ctrl\\+Alt\\+D")),
                                           20s, chosenFrom))
        << desktop.app()->transcript(60).toStdString();
    QStringList asked;
    const auto &lines = desktop.app()->lines();
    for (auto line = lines.begin() + chosenFrom; line != lines.end(); ++line)
        if (line->text.contains(QStringLiteral("Global shortcut asked of the portal:")))
            asked << line->text.section(QStringLiteral("portal:"), 1).trimmed();
    EXPECT_EQ(asked, QStringList{QStringLiteral("CTRL+ALT+d")}) << desktop.app()->transcript(60).toStdString();
    EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-plasma-chord-chosen"), &error)) << error.toStdString();

    // Ctrl+Alt+R in a native window starts a conversation's recording, and stops it.
    auto field = openField(Window::qt6);
    ASSERT_TRUE(field && field->waitUntilFocused(30s)) << "the field never got the focus";
    const std::vector<unsigned> record{WaylandKeyboard::leftControl, 56 /* left Alt */, 19 /* R */};
    const qsizetype recordFrom = desktop.app()->lineCount();
    ASSERT_TRUE(keys.tap(WaylandKeyboard::leftShift));
    ASSERT_TRUE(pressBinding(keys, record));
    EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Conversation shortcut pressed through the portal")), 15s,
                                           recordFrom))
        << desktop.app()->transcript(60).toStdString();
    // The conversation's capture starts on it (its microphone is being opened).
    EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Audio preparation stage")), 20s, recordFrom))
        << desktop.app()->transcript(60).toStdString();
    EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-plasma-conversation-key"), &error)) << error.toStdString();
    ASSERT_TRUE(pressBinding(keys, record));
    desktop.quit();
}

// gnome-text-editor's GTK 4.8 view answers the accessibility insertion with yes and keeps
// nothing: the text goes on the clipboard with the notice, and a person's Ctrl+V puts it in.
TEST(WaylandDictation, GnomeTextEditorGetsTheTextOrACopyWithTheNotice)
{
    const QString compositor = waylandCompositor();
    if (compositor.isEmpty())
        GTEST_SKIP() << "needs scripts/test-desktop-wayland";
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-text-editor")).isEmpty())
        GTEST_SKIP() << "gnome-text-editor is not installed";
    WaylandKeyboard keys;
    ASSERT_TRUE(keys.isAvailable()) << keys.error().toStdString();
    LaunchedDesktop run;
    ASSERT_TRUE(run.open()) << run.error.toStdString();
    DictationDesktop &desktop = run.desktop;
    desktop.service().setTranscript(said(), said().toLower());
    const qint64 vesko = desktop.app()->processId();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    QProcess editor;
    editor.setProcessEnvironment(environment);
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.setStandardOutputFile(QProcess::nullDevice());
    editor.start(QStringLiteral("gnome-text-editor"), {QStringLiteral("--standalone"), QStringLiteral("--ignore-session")});
    ASSERT_TRUE(editor.waitForStarted(10000));
    // Its document on the bus, read as Vesko reads it.
    const auto text = [&]() -> std::optional<QString> {
        auto work = [pid = qint32(editor.processId())] {
            auto field = AtspiAccessibility::copyElement(AtspiElement::application(pid, 1.0), QStringLiteral("focused-object"), 1.0);
            return field ? AtspiAccessibility::copyString(*field, QStringLiteral("text")) : std::nullopt;
        };
        return test::runTask(AtspiAccessibility::run(std::move(work)), 30s);
    };
    AtspiBackend::install();
    ASSERT_TRUE(waitUntil([&] { return text().has_value(); }, 60s)) << "gnome-text-editor showed no document";
    const qsizetype firstLine = desktop.app()->lineCount();
    ASSERT_TRUE(runDictationCommand(desktop));
    ASSERT_TRUE(desktop.app()->waitForLine(kRecording, 15s, firstLine)) << desktop.app()->transcript(60).toStdString();
    ASSERT_TRUE(Speaker::play(speechWav()));
    ASSERT_TRUE(runDictationCommand(desktop));
    ASSERT_TRUE(desktop.app()->waitForLine(kReleased, 30s, firstLine)) << desktop.app()->transcript(80).toStdString();
    const auto arrived = [&] { return text().value_or(QString()).contains(QStringLiteral("ривет из Веско")); };
    if (!waitUntil(arrived, 5s)) {
        // Kept nothing: the panel says it was copied, and the copy goes in with Ctrl+V.
        QStringList around;
        EXPECT_TRUE(waitUntil([&] {
            around = accessibleTextsAround(vesko, QStringLiteral("Не удалось вставить"));
            return around.contains(kCopiedNotice);
        }, 8s)) << around.join(u'|').toStdString() << "\n" << desktop.app()->transcript(40).toStdString();
        QString error;
        EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-%1-gnome-text-editor-copied").arg(compositor), &error));
        ASSERT_TRUE(keys.tap(WaylandKeyboard::leftShift));
        ASSERT_TRUE(keys.chord(WaylandKeyboard::leftControl, WaylandKeyboard::keyV));
        EXPECT_TRUE(waitUntil(arrived, 15s)) << text().value_or("<none>").toStdString();
    } else {
        QString error;
        EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-%1-gnome-text-editor").arg(compositor), &error));
    }
    editor.terminate();
    editor.waitForFinished(5000);
}

namespace {

/// The Wayland clipboard as a native window reads it; nothing when wl-paste could not read one.
std::optional<QString> waylandClipboard()
{
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("text/plain")});
    if (!paste.waitForFinished(10000) || paste.exitStatus() != QProcess::NormalExit || paste.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(paste.readAllStandardOutput());
}

} // namespace

// Vesko's own copies, made while a native window has the focus and no window of Vesko is active:
// the tray's «Скопировать последний текст» (picked through its menu, as a panel does) and a
// note's «Копировать текст» on the notes page (pressed as a screen reader's user would). Each is
// on the Wayland clipboard, and Ctrl+V puts it into the native GTK field.
TEST(WaylandDictation, VeskosOwnCopiesReachANativeWindow)
{
    const QString compositor = waylandCompositor();
    if (compositor.isEmpty())
        GTEST_SKIP() << "needs scripts/test-desktop-wayland";
    if (const QString missing = missingDesktopPortals(compositor); !missing.isEmpty())
        GTEST_SKIP() << "needs the desktop portals: " << missing.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("wl-paste")).isEmpty())
        GTEST_SKIP() << "wl-clipboard is not installed";
    // The session has no panel of its own: the test is the tray's host.
    TrayWatcher tray;
    ASSERT_TRUE(tray.registered()) << "another tray host holds the watcher's name";
    WaylandKeyboard keys;
    ASSERT_TRUE(keys.isAvailable()) << keys.error().toStdString();
    LaunchedDesktop run;
    ASSERT_TRUE(run.open()) << run.error.toStdString();
    DictationDesktop &desktop = run.desktop;
    desktop.service().setTranscript(said(), said().toLower());
    const qint64 vesko = desktop.app()->processId();

    auto field = openField(Window::gtk3);
    ASSERT_TRUE(field && field->waitUntilFocused(30s)) << "the field never got the focus";
    const qsizetype firstLine = desktop.app()->lineCount();
    ASSERT_TRUE(runDictationCommand(desktop));
    ASSERT_TRUE(desktop.app()->waitForLine(kRecording, 15s, firstLine)) << desktop.app()->transcript(60).toStdString();
    ASSERT_TRUE(Speaker::play(speechWav()));
    ASSERT_TRUE(runDictationCommand(desktop));
    ASSERT_TRUE(desktop.app()->waitForLine(kReleased, 30s, firstLine)) << desktop.app()->transcript(80).toStdString();
    ASSERT_TRUE(field->waitForValue(arrived(), 20s)) << field->value().toStdString() << "\n" << desktop.app()->transcript(60).toStdString();
    const QString copyLast = QStringLiteral("Скопировать последний текст");
    ASSERT_TRUE(waitUntil([&] { return tray.menuLabels().contains(copyLast); }, 15s)) << tray.menuLabels().join(u',').toStdString();
    // The notes page, its newest note selected: its detail offers the copy.
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(vesko, QStringLiteral("Заметки")); }, 15s));
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(vesko, QStringLiteral("Копировать текст")); }, 15s))
        << accessibleTexts(vesko).join(u'|').toStdString();

    struct CopyRow {
        const char *name;
        const char *shot;
        std::function<bool()> copy;
    };
    const CopyRow rows[] = {
        {"the tray's copy", "tray", [&] {
             QString error;
             const bool chosen = tray.choose(copyLast, &error);
             EXPECT_TRUE(chosen) << error.toStdString();
             return chosen;
         }},
        {"the notes page's copy", "notes", [&] { return pressAccessible(vesko, QStringLiteral("Копировать текст")); }},
    };
    for (const CopyRow &row : rows) {
        SCOPED_TRACE(row.name);
        // The field holds nothing, and the clipboard a text of its own: what comes is the copy.
        const QString before = QStringLiteral("earlier text, %1").arg(QLatin1String(row.shot));
        // The native field keeps the focus throughout: nothing here activates a window of Vesko.
        ASSERT_TRUE(field->copyToClipboard(before));
        field->send(QStringLiteral("set "));
        ASSERT_TRUE(field->waitForValue(QString(), 10s)) << field->value().toStdString();
        std::optional<QString> held;
        EXPECT_TRUE(waitUntil([&] { return (held = waylandClipboard()) == before; }, 15s))
            << "the field's own copy is not on the Wayland clipboard: " << held.value_or(QStringLiteral("<unread>")).toStdString();

        ASSERT_TRUE(row.copy());
        EXPECT_FALSE(hasActiveWindow(vesko)) << "a window of Vesko took the focus";
        const bool onClipboard = waitUntil([&] {
            held = waylandClipboard();
            return held && held->contains(QStringLiteral("Привет из Веско"));
        }, 15s);
        EXPECT_TRUE(onClipboard) << "the Wayland clipboard holds \"" << held.value_or(QStringLiteral("<unread>")).toStdString() << "\"\n"
                                 << desktop.app()->transcript(40).toStdString();
        ASSERT_TRUE(keys.tap(WaylandKeyboard::leftShift));
        ASSERT_TRUE(keys.chord(WaylandKeyboard::leftControl, WaylandKeyboard::keyV));
        const auto pasted = [&] { return field->value().contains(QStringLiteral("Привет из Веско")); };
        EXPECT_TRUE(waitUntil(pasted, 15s)) << "Ctrl+V pasted \"" << field->value().toStdString() << "\"";
        QString error;
        EXPECT_TRUE(saveWaylandScreenshot(QStringLiteral("wayland-%1-copy-%2").arg(compositor, QLatin1String(row.shot)), &error))
            << error.toStdString();
    }
}
