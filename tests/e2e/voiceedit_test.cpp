// A voice edit in the running application: with a word selected in a GTK field, the hotkey
// held with Alt dictates an instruction instead of text; the panel "Голосовая правка" shows
// the edited text, and the field changes only when its button is pressed.
#include "e2esupport.h"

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
    EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).contains(QStringLiteral("Замени завтра на сегодня.")); }, 5s)) << editTexts(pid);
    // Left alone for a while, the panel does not touch the field.
    EXPECT_FALSE(waitUntil([&] { return field->value() != QStringLiteral("Встреча завтра"); }, 1500ms))
        << "the field changed before the button: " << field->value().toStdString();

    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Заменить выделенное")); }, 10s)) << editTexts(pid);
    EXPECT_TRUE(field->waitForValue(QStringLiteral("Встреча сегодня"), 20s)) << field->value().toStdString() << "\n"
                                                                            << app->transcript().toStdString();
    EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).contains(QStringLiteral("Правка вставлена")); }, 10s)) << editTexts(pid);
    EXPECT_TRUE(app->isRunning());
}
} // namespace voiceeditroad
