// An account change takes the last dictation along: after a dictation the tray's
// «Скопировать последний текст» and Ctrl+Shift+V hand its text over again; once the account
// has signed out and an account signed in through the sign-in window, neither has anything of
// it to give.
#include "e2esupport.h"
#include "traywatcher.h"

#include <QRegularExpression>

using namespace vesko;
using namespace vesko::e2e;

namespace {

constexpr unsigned kKeyV = 55; // X keycode of v

const QString kCopyLast = QStringLiteral("Скопировать последний текст");

/// The tray entry labelled `label`: whether it is enabled; nothing when the menu has none.
std::optional<bool> trayEntry(const TrayWatcher &tray, const QString &label)
{
    for (const TrayWatcher::MenuEntry &entry : tray.menu())
        if (entry.label == label)
            return entry.enabled;
    return std::nullopt;
}

void pasteAgain()
{
    Keyboard keys;
    keys.press(Keyboard::leftControl);
    keys.press(Keyboard::leftShift);
    keys.tap(kKeyV);
    keys.release(Keyboard::leftShift);
    keys.release(Keyboard::leftControl);
}

const QRegularExpression kChordLeft(QStringLiteral("Main thread busy"));

/// Presses the chord until Vesko takes it: a main thread busy for 200 ms (a loaded machine)
/// leaves the chord to the field and says so, and a person presses again.
bool pasteAgainUntil(AppProcess &app, const std::function<bool()> &pasted)
{
    for (int press = 0; press < 5; ++press) {
        const qsizetype from = app.lineCount();
        pasteAgain();
        if (waitUntil(pasted, 15s))
            return true;
        if (!app.findLine(kChordLeft, from))
            return false;
    }
    return false;
}

} // namespace

TEST(AccountSwitch, NothingOfThePreviousAccountIsLeftToPasteOrCopy)
{
    TrayWatcher tray;
    ASSERT_TRUE(tray.registered()) << "another tray host holds the watcher's name";
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    const auto shown = [&] { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); };

    const QString text = QStringLiteral("Проверка связи, как слышно меня?");
    desktop.service().setTranscript(text, QStringLiteral("проверка связи как слышно меня"));
    const auto run = desktop.dictate(*ready.field, speechWav(), text);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();

    // What the change must take away is there: the tray offers it, and the chord pastes it.
    ASSERT_TRUE(waitUntil([&] { return trayEntry(tray, kCopyLast) == true; }, 15s)) << tray.menuLabels().join(u',').toStdString();
    ASSERT_TRUE(ready.field->bringToFront());
    ASSERT_TRUE(pasteAgainUntil(*app, [&] { return ready.field->value().count(text) == 2; }))
        << "Ctrl+Shift+V pasted nothing before the change: \"" << ready.field->value().toStdString() << "\"\n"
        << app->transcript(30).toStdString();

    // "Выйти" in the account settings.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko"), 15s));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Настройки")); }, 10s)) << shown();
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Аккаунт")); }, 10s)) << shown();
    ASSERT_TRUE(waitUntil([&] {
        if (trayEntry(tray, QStringLiteral("Войти в аккаунт")))
            return true;
        clickOrScrollToward(pid, QStringLiteral("Выйти"), {QStringLiteral("Сессия аккаунта"), QStringLiteral("Устройства"), QStringLiteral("Имя")});
        return false;
    }, 60s)) << shown() << "\n" << app->transcript(30).toStdString();

    // An account signs in through the sign-in window (past its introduction when it shows one).
    waitUntil([&] { return pressAccessible(pid, QStringLiteral("Уже есть аккаунт? Войти")); }, 5s);
    ASSERT_TRUE(typeSignInCredentials(pid)) << shown();
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Войти"))) << shown();
    ASSERT_TRUE(waitUntil([&] { return trayEntry(tray, kCopyLast).has_value(); }, 40s))
        << "not signed in again\n" << shown() << "\n" << app->transcript(30).toStdString();

    // Nothing of the dictation before is left to copy or to paste.
    EXPECT_EQ(trayEntry(tray, kCopyLast), false) << "the tray offers the previous account's text";
    ASSERT_TRUE(ready.field->bringToFront());
    const QString before = ready.field->value();
    const qsizetype from = app->lineCount();
    pasteAgain();
    waitUntil([] { return false; }, 3s);
    EXPECT_EQ(ready.field->value(), before) << app->transcript(30).toStdString();
    EXPECT_FALSE(app->waitForLine(QRegularExpression(QStringLiteral("Insertion confirmed")), 2s, from));
    desktop.quit();
}
