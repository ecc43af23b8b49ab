// The idle pill of the running application: between dictations a small bar at the bottom centre
// of the screen that opens under the pointer into its four buttons, each doing its job, and
// comes back after a dictation. Screenshots of the pill at rest and open, light and dark, go to
// <build>/screenshots/e2e-idle-pill-*.png for a look.
#include "e2esupport.h"
#include "traywatcher.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

using namespace vesko;
using namespace vesko::e2e;

namespace idlepillroad {

const QString kRestingPill = QStringLiteral("Vesko: наведи, чтобы начать диктовку или разговор");
const QStringList kButtons{QStringLiteral("Стиль и перевод"), QStringLiteral("Начать диктовку (Правый Ctrl)"),
                           QStringLiteral("Записать разговор (Ctrl+Alt+R)"), QStringLiteral("Открыть Vesko")};

void movePointer(QPoint to)
{
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(to.x()), QString::number(to.y())});
}

/// Moves the pointer away from the bottom of the screen, where the pill lives.
void movePointerAway() { movePointer({20, 20}); }

/// Opens the pill under the pointer; the four buttons are on screen when it returns true.
bool hoverPill(qint64 pid)
{
    const auto opened = [&] {
        for (const QString &name : kButtons)
            if (!accessibleExtents(pid, name))
                return false;
        return true;
    };
    if (opened()) // still under the pointer since the last click
        return true;
    const auto pill = accessibleExtents(pid, kRestingPill);
    if (!pill)
        return false;
    movePointer(pill->center());
    return waitUntil(opened, 10s);
}

/// Where a button of the opened pill is once it stands still at its full size (the row springs
/// open from the resting bar).
std::optional<QRect> settledButton(qint64 pid, const QString &name)
{
    return settledRect(
        [&]() -> std::optional<QRect> {
            const auto now = accessibleExtents(pid, name);
            return now && now->width() >= 30 ? now : std::nullopt;
        },
        10s);
}

bool clickPillButton(qint64 pid, const QString &name)
{
    return settledButton(pid, name) && clickAccessible(pid, name);
}

/// The screen around the pill, saved for a look.
void saveAround(const QRect &area, const QString &name)
{
    saveStillScreen(area.adjusted(-140, -70, 140, 20), QStringLiteral("e2e-idle-pill-") + name);
}

std::string pillTexts(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }

/// Opens the pill that rests at `resting`, rests the pointer on its microphone and saves the
/// same stretch of screen as the resting shot, the microphone's tooltip up: light and dark
/// shots of one state frame the same.
bool saveOpened(qint64 pid, const QRect &resting, const QString &name)
{
    if (!hoverPill(pid))
        return false;
    const auto microphone = settledButton(pid, kButtons[1]);
    if (!microphone)
        return false;
    // The tooltip names the hotkey a moment after the pointer rests on the button; it is drawn,
    // not read: the screen around the pill changes as it comes up.
    movePointer(microphone->center());
    const QRect around = resting.adjusted(-140, -70, 140, 20);
    const QImage hovered = stillScreen(around);
    waitUntil([&] { return stillScreen(around, 0ms) != hovered; }, 5s);
    saveAround(resting, name);
    return true;
}


TEST(IdlePill, TheRestingPillOpensIntoItsFourButtonsAndEachDoesItsJob)
{
    movePointerAway();
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error, [](DictationDesktop &d) { d.setAppearance(QStringLiteral("light")); })) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();

    // Between dictations the pill rests at the bottom centre of the screen.
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, kRestingPill).has_value(); }, 20s)) << pillTexts(pid);
    const QRect resting = *accessibleExtents(pid, kRestingPill);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_NEAR(resting.center().x(), screen.center().x(), 2);
    EXPECT_GT(resting.top(), screen.height() * 3 / 4);
    EXPECT_EQ(resting.size(), QSize(48, 14));
    for (const QString &name : kButtons)
        EXPECT_FALSE(accessibleExtents(pid, name)) << name.toStdString() << " shows at rest";
    saveAround(resting, QStringLiteral("rest-light"));

    ASSERT_TRUE(saveOpened(pid, resting, QStringLiteral("open-light"))) << pillTexts(pid);

    // "Стиль и перевод": the post-dictation panel in its settings form takes the pill's place;
    // its "Отмена" gives the place back to the pill.
    ASSERT_TRUE(clickPillButton(pid, kButtons[0]));
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Сохранить настройки")).has_value(); }, 10s))
        << "running: " << app->isRunning() << "\n" << pillTexts(pid) << "\n" << app->transcript().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !accessibleExtents(pid, kRestingPill) && !accessibleExtents(pid, kButtons[1]); }, 5s))
        << pillTexts(pid);
    // Its style menu previews the option under the pointer, whichever style is selected.
    const auto openStyles = [&] { return waitUntil([&] { return pressAccessible(pid, QStringLiteral("Стиль")); }, 10s); };
    ASSERT_TRUE(openStyles());
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Йода")); }, 10s)) << pillTexts(pid);
    ASSERT_TRUE(openStyles());
    struct Preview {
        QString option;
        QString sample;
    };
    const Preview previews[] = {
        {QStringLiteral("Коротко"), QStringLiteral("Созвон завтра в 10 — обсудим релиз.")},
        {QStringLiteral("Деловой"), QStringLiteral("Предлагаю провести созвон завтра в 10:00, чтобы обсудить релиз.")},
    };
    std::optional<QRect> row;
    for (const Preview &preview : previews) {
        // The menu's row where it rests once the menu has opened.
        ASSERT_TRUE((row = settledAccessibleExtents(pid, preview.option)).has_value()) << pillTexts(pid);
        movePointer(row->center());
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, preview.sample); }, 10s))
            << preview.option.toStdString() << ": " << pillTexts(pid);
        EXPECT_FALSE(accessibleTextsContain(pid, QStringLiteral("Созвонимся завтра около десяти мы. Релиз обсудим, хм.")))
            << "the selected style's example shows while " << preview.option.toStdString() << " is hovered";
    }
    if (row)
        saveAround(row->adjusted(0, -200, 0, 0), QStringLiteral("style-example"));
    ASSERT_TRUE(clickAccessible(pid, QStringLiteral("Отмена")));
    movePointerAway();
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, kRestingPill).has_value(); }, 10s))
        << "running: " << app->isRunning() << "\n" << pillTexts(pid) << "\n" << app->transcript().toStdString();
    ASSERT_TRUE(app->isRunning()) << app->transcript().toStdString();

    // "Открыть Vesko" brings the closed main window back.
    ASSERT_TRUE(app->closeWindow());
    ASSERT_TRUE(waitUntil([&] { return !app->hasWindow(); }, 10s));
    ASSERT_TRUE(hoverPill(pid)) << pillTexts(pid);
    ASSERT_TRUE(clickPillButton(pid, QStringLiteral("Открыть Vesko")));
    EXPECT_TRUE(app->waitForWindow(10s)) << "the pill did not open the main window";

    // "Записать разговор" asks the conversations to start (without their model pack they refuse;
    // what the engine answers is checked against the running model in the app tests).
    ASSERT_TRUE(hoverPill(pid)) << pillTexts(pid);
    const qsizetype beforeConversation = app->lineCount();
    ASSERT_TRUE(clickPillButton(pid, QStringLiteral("Записать разговор (Ctrl+Alt+R)")));
    EXPECT_FALSE(app->waitForLine(QRegularExpression(QStringLiteral("\\brecording$")), 2s, beforeConversation))
        << "the conversation button started a dictation";

    // The microphone starts a dictation, as the hotkey does; it is spoken and delivered.
    desktop.service().setTranscript(QStringLiteral("Проверка связи."));
    ASSERT_TRUE(ready.field->bringToFront());
    movePointerAway();
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, kRestingPill).has_value(); }, 10s)) << pillTexts(pid);
    ASSERT_TRUE(hoverPill(pid)) << pillTexts(pid);
    const qsizetype beforeDictation = app->lineCount();
    ASSERT_TRUE(clickPillButton(pid, kButtons[1]));
    ASSERT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("\\brecording$")), 15s, beforeDictation))
        << app->transcript().toStdString();
    movePointerAway();
    EXPECT_TRUE(waitUntil([&] { return !accessibleExtents(pid, kRestingPill); }, 10s)) << "the pill stays beside the recording capsule";
    ASSERT_TRUE(Speaker::play(speechWav()));
    // The capsule's stop delivers it.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Завершить и вставить")); }, 10s)) << pillTexts(pid);
    EXPECT_TRUE(waitUntil([&] { return ready.field->value().contains(QStringLiteral("Проверка связи")); }, 30s))
        << ready.field->value().toStdString();
    // After the post-dictation panel's time the pill is back.
    EXPECT_TRUE(waitUntil([&] { return accessibleExtents(pid, kRestingPill).has_value(); }, 40s)) << pillTexts(pid);

    // "Стиль и перевод": the post-dictation panel for the next dictations takes the pill's place.
    movePointerAway();
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, kRestingPill).has_value(); }, 10s)) << pillTexts(pid);
    ASSERT_TRUE(hoverPill(pid)) << pillTexts(pid);
    ASSERT_TRUE(clickPillButton(pid, QStringLiteral("Стиль и перевод")));
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Сохранить настройки")).has_value(); }, 10s))
        << "running: " << app->isRunning() << "\n" << pillTexts(pid) << "\n" << app->transcript().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !accessibleExtents(pid, kRestingPill); }, 5s));

    // The same pill in the dark appearance, the pointer off the place where it comes up.
    movePointerAway();
    desktop.quit();
    desktop.setAppearance(QStringLiteral("dark"));
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    const qint64 darkPid = desktop.app()->processId();
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(darkPid, kRestingPill).has_value(); }, 20s)) << pillTexts(darkPid);
    const QRect darkResting = *accessibleExtents(darkPid, kRestingPill);
    saveAround(darkResting, QStringLiteral("rest-dark"));
    ASSERT_TRUE(saveOpened(darkPid, darkResting, QStringLiteral("open-dark"))) << pillTexts(darkPid);
    movePointerAway();
}
} // namespace idlepillroad

namespace idlepillroad {

// Without the conversation pack, the pill's "Записать разговор" and Ctrl+Alt+R start nothing,
// and say so: a notice on the capsule names why and where to look, and the log has its line.
// The notice, opened, is saved to <build>/screenshots/e2e-idle-pill-conversation-refused-*.png.
TEST(IdlePill, AConversationThatCannotStartSaysWhyAndWhereToLook)
{
    const QString title = QStringLiteral("Запись разговора не началась");
    const QString why = QStringLiteral("Пакет разговоров не подготовлен. Подробности — в разделе «Разговоры» окна Vesko.");
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        movePointerAway();
        ReadyDesktop ready;
        QString error;
        ASSERT_TRUE(ready.open(error, [&](DictationDesktop &d) { d.setAppearance(scheme); })) << error.toStdString();
        AppProcess *app = ready.desktop->app();
        const qint64 pid = app->processId();
        ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, kRestingPill).has_value(); }, 20s)) << pillTexts(pid);

        // The pill's button.
        ASSERT_TRUE(hoverPill(pid)) << pillTexts(pid);
        const qsizetype before = app->lineCount();
        ASSERT_TRUE(clickPillButton(pid, kButtons[2]));
        ASSERT_TRUE(waitUntil([&] { return overlayExtents(pid, title).has_value(); }, 10s)) << pillTexts(pid);
        EXPECT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("recording not started: Пакет разговоров не подготовлен")), 10s, before))
            << app->transcript().toStdString();
        movePointerAway();
        // Opened, the notice says why and where to look, with the way to the main window.
        ASSERT_TRUE(waitUntil([&] { return pressOverlay(pid, QStringLiteral("Подробнее")); }, 5s)) << pillTexts(pid);
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsAround(pid, title).contains(why); }, 5s))
            << accessibleTextsAround(pid, title).join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(accessibleTextsAround(pid, title).contains(QStringLiteral("Открыть Vesko")));
        // The shot holds the opened notice and the capsule under it whole.
        const auto notice = overlayExtents(pid, why);
        const auto capsule = overlayExtents(pid, title);
        if (notice && capsule)
            saveStillScreen(notice->united(*capsule).adjusted(-200, -120, 200, 40),
                            QStringLiteral("e2e-idle-pill-conversation-refused-") + scheme);
        EXPECT_FALSE(app->waitForLine(QRegularExpression(QStringLiteral("\\brecording$")), 1s, before)) << "something started recording";
        ASSERT_TRUE(waitUntil([&] { return !overlayExtents(pid, title); }, 20s)) << "the notice stays";

        // Ctrl+Alt+R, the same.
        Keyboard keys;
        ASSERT_TRUE(keys.isAvailable());
        const qsizetype beforeKey = app->lineCount();
        keys.conversationHotkey();
        EXPECT_TRUE(waitUntil([&] { return overlayExtents(pid, title).has_value(); }, 10s)) << pillTexts(pid);
        EXPECT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("recording not started")), 10s, beforeKey))
            << app->transcript().toStdString();
        ready.desktop->quit();
    }
}

} // namespace idlepillroad
