// A voice edit in the running application: with a word selected in a GTK field, the hotkey
// held with Alt dictates an instruction instead of text; the panel "Голосовая правка" shows
// the edited text, and the field changes only when its button is pressed.
#include "e2esupport.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

using namespace vesko;
using namespace vesko::e2e;

namespace voiceeditroad {

constexpr unsigned kLeftAlt = 64; // X keycode of Alt_L

std::string editTexts(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }


TEST(VoiceEdit, ASelectedWordIsReplacedOnlyByThePanelsButton)
{
    if (speechWav().isEmpty())
        GTEST_SKIP() << "espeak-ng did not write the phrase";
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();

    auto field = TextFieldWindow::gtkField(QStringLiteral("Встреча завтра"));
    ASSERT_TRUE(field->waitUntilFocused()) << "the GTK field never took the focus";
    ASSERT_TRUE(field->bringToFront());
    field->send(QStringLiteral("select 8 6")); // "завтра"
    ASSERT_TRUE(waitUntil([&] { return field->lines().contains(QStringLiteral("selected")); }, 10s));

    // The instruction, as the service recognises it.
    desktop.service().setTranscript(QStringLiteral("Замени завтра на сегодня."));
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    const qsizetype from = app->lineCount();
    keys.press(kLeftAlt);
    keys.press(Keyboard::rightControl);
    const auto recording = app->waitForLine(QRegularExpression(QStringLiteral("\\brecording$")), 10s, from);
    if (!recording) {
        keys.release(Keyboard::rightControl);
        keys.release(kLeftAlt);
        FAIL() << "the hotkey with Alt did not start a recording\n" << app->transcript().toStdString();
    }
    ASSERT_TRUE(Speaker::play(speechWav()));
    keys.release(Keyboard::rightControl);
    keys.release(kLeftAlt);

    // The panel shows the instruction and the replacement for the selection; the field is untouched.
    ASSERT_TRUE(waitUntil([&] { return accessibleTexts(pid).contains(QStringLiteral("Проверь голосовую правку")); }, 30s))
        << editTexts(pid) << "\n" << app->transcript().toStdString();
    EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).contains(QStringLiteral("сегодня")); }, 5s)) << editTexts(pid);
    EXPECT_TRUE(accessibleTexts(pid).contains(QStringLiteral("Замени завтра на сегодня.")));
    waitUntil([] { return false; }, 1500ms);
    EXPECT_EQ(field->value(), QStringLiteral("Встреча завтра")) << "the field changed before the button";

    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Заменить выделенное")); }, 10s)) << editTexts(pid);
    EXPECT_TRUE(field->waitForValue(QStringLiteral("Встреча сегодня"), 20s)) << field->value().toStdString() << "\n"
                                                                            << app->transcript().toStdString();
    EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).contains(QStringLiteral("Правка вставлена")); }, 10s)) << editTexts(pid);
    EXPECT_TRUE(app->isRunning());

    // The panel in front closes on Escape, as its "Закрыть" does.
    if (const auto title = accessibleExtents(pid, QStringLiteral("Правка вставлена"))) {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect around = title->adjusted(-40, -40, 560, 440).intersected(screen->geometry());
        const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        screen->grabWindow(0, around.x(), around.y(), around.width(), around.height()).save(dir + QStringLiteral("/e2e-voice-edit-panel.png"));
    }
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Голосовая правка"))) << editTexts(pid);
    keys.tap(Keyboard::escape);
    EXPECT_TRUE(waitUntil([&] { return !accessibleTexts(pid).contains(QStringLiteral("Правка вставлена")); }, 10s))
        << "Escape left the panel open: " << editTexts(pid);
}
} // namespace voiceeditroad
