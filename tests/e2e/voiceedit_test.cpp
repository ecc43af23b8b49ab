// A voice edit in the running application: with a word selected in a GTK field, the hotkey
// held with Alt dictates an instruction instead of text; the panel "Голосовая правка" shows
// the edited text, and the field changes only when its button is pressed. With nothing
// selected the same press is a plain dictation: its words land in the field.
#include "e2esupport.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

using namespace vesko;
using namespace vesko::e2e;

namespace voiceeditroad {

constexpr unsigned kLeftAlt = 64; // X keycode of Alt_L

std::string editTexts(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }

/// The signed-in application, launched, with a GTK field holding `text` in front.
struct EditDesktop {
    DictationDesktop desktop;
    std::unique_ptr<TextFieldWindow> field;
    QString error;
    bool open(const QString &text)
    {
        if (!desktop.signIn(&error))
            return false;
        desktop.completeOnboarding();
        if (!desktop.launch(&error) || !desktop.waitUntilReady(&error))
            return false;
        field = TextFieldWindow::gtkField(text);
        if (!field->waitUntilFocused() || !field->bringToFront()) {
            error = QStringLiteral("the GTK field never took the focus");
            return false;
        }
        return true;
    }
};

/// Holds the hotkey with Alt while the phrase plays; an empty text when it recorded.
QString dictateWithAlt(AppProcess &app)
{
    Keyboard keys;
    if (!keys.isAvailable())
        return QStringLiteral("no synthetic keyboard");
    const qsizetype from = app.lineCount();
    keys.press(kLeftAlt);
    keys.press(Keyboard::rightControl);
    const auto recording = app.waitForLine(QRegularExpression(QStringLiteral("\\brecording$")), 10s, from);
    const bool played = recording && Speaker::play(speechWav());
    keys.release(Keyboard::rightControl);
    keys.release(kLeftAlt);
    if (!recording)
        return QStringLiteral("the hotkey with Alt did not start a recording\n") + app.transcript();
    return played ? QString() : QStringLiteral("the phrase did not play");
}

TEST(VoiceEdit, ASelectedWordIsReplacedOnlyByThePanelsButton)
{
    if (speechWav().isEmpty())
        GTEST_SKIP() << "espeak-ng did not write the phrase";
    EditDesktop run;
    ASSERT_TRUE(run.open(QStringLiteral("Встреча завтра"))) << run.error.toStdString();
    AppProcess *app = run.desktop.app();
    const qint64 pid = app->processId();
    TextFieldWindow *field = run.field.get();
    field->send(QStringLiteral("select 8 6")); // "завтра"
    ASSERT_TRUE(waitUntil([&] { return field->lines().contains(QStringLiteral("selected")); }, 10s));

    // The instruction, as the service recognises it.
    run.desktop.service().setTranscript(QStringLiteral("Замени завтра на сегодня."));
    const QString failure = dictateWithAlt(*app);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    // The panel shows the instruction and the replacement for the selection; the field is untouched.
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Проверь голосовую правку")); }, 30s))
        << editTexts(pid) << "\n" << app->transcript().toStdString();
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("сегодня")); }, 5s)) << editTexts(pid);
    // Left alone for a while, the panel does not touch the field.
    EXPECT_FALSE(waitUntil([&] { return field->value() != QStringLiteral("Встреча завтра"); }, 1500ms))
        << "the field changed before the button: " << field->value().toStdString();

    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Заменить выделенное")); }, 10s)) << editTexts(pid);
    EXPECT_TRUE(field->waitForValue(QStringLiteral("Встреча сегодня"), 20s)) << field->value().toStdString() << "\n"
                                                                            << app->transcript().toStdString();
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Правка вставлена")); }, 10s)) << editTexts(pid);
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
    Keyboard keys;
    keys.tap(Keyboard::escape);
    EXPECT_TRUE(waitUntil([&] { return !accessibleTextsContain(pid, QStringLiteral("Правка вставлена")); }, 10s))
        << "Escape left the panel open: " << editTexts(pid);
}

// The instruction is spoken to the edit, not dictated: no note keeps it, and the words the
// edit replaced in a field the last dictation went to are never offered for the dictionary.
TEST(VoiceEdit, TheInstructionFilesNoNoteAndItsReplacementIsNoCorrectionToLearn)
{
    if (speechWav().isEmpty())
        GTEST_SKIP() << "espeak-ng did not write the phrase";
    EditDesktop run;
    ASSERT_TRUE(run.open(QStringLiteral("Встреча"))) << run.error.toStdString();
    AppProcess *app = run.desktop.app();
    const qint64 pid = app->processId();
    TextFieldWindow *field = run.field.get();
    FakeVeskoService &service = run.desktop.service();
    field->send(QStringLiteral("select 7 0"));
    ASSERT_TRUE(waitUntil([&] { return field->lines().contains(QStringLiteral("selected")); }, 10s));
    // A plain dictation first: its insertion is watched for the user's corrections.
    service.setTranscript(QStringLiteral("В пятницу."));
    const auto dictated = run.desktop.dictateInto([&] { return field->bringToFront(); }, speechWav());
    ASSERT_TRUE(waitUntil([&] { return field->value().contains(QStringLiteral("пятницу")); }, 30s))
        << field->value().toStdString() << "\n" << app->transcript().toStdString();
    ASSERT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 20s, dictated.firstLine))
        << app->transcript().toStdString();
    ASSERT_FALSE(service.uploads().empty());
    const QString requestIdOfFirst = FakeVeskoService::formField(service.uploads().back(), QStringLiteral("client_request_id"))
                                         .value_or(QString()).toLower();
    const int at = int(field->value().indexOf(QStringLiteral("пятницу")));
    field->send(QStringLiteral("select %1 7").arg(at));
    ASSERT_TRUE(waitUntil([&] { return field->lines().count(QStringLiteral("selected")) >= 2; }, 10s));

    const QString instruction = QStringLiteral("Замени пятницу на субботу.");
    service.setTranscript(instruction);
    const auto uploadsBefore = service.uploads().size();
    const QString failure = dictateWithAlt(*app);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Проверь голосовую правку")); }, 30s))
        << editTexts(pid) << "\n" << app->transcript().toStdString();
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Заменить выделенное")); }, 10s)) << editTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return field->value().contains(QStringLiteral("субботу")); }, 20s)) << field->value().toStdString();
    ASSERT_GT(service.uploads().size(), uploadsBefore);
    const auto deletions = [&] {
        QStringList paths;
        for (const test::RecordedRequest &r : service.http().requests())
            if (r.method == "DELETE" && r.path.startsWith(QStringLiteral("/v1/transcripts/sync/")))
                paths << r.path;
        return paths;
    };

    // No offer to learn «пятницу → субботу» while the field holds still.
    EXPECT_FALSE(waitUntil([&] { return app->findLine(QRegularExpression(QStringLiteral("Запомнить исправлени"))).has_value()
                                        || accessibleTextsContain(pid, QStringLiteral("Запомнить исправление?")); }, 10s))
        << "the edit's replacement was offered as a correction\n" << app->transcript().toStdString();
    // The instruction's note goes for good, here and in the service; the dictation's stays.
    EXPECT_TRUE(waitUntil([&] { return deletions().size() == 1; }, 30s)) << app->transcript().toStdString();
    if (const auto dictation = service.transcriptId(requestIdOfFirst)) {
        EXPECT_FALSE(deletions().contains(QStringLiteral("/v1/transcripts/sync/") + dictation->toLower())) << "the dictation's note went";
    }
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Заметки")); }, 10s)) << editTexts(pid);
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("В пятницу.")); }, 20s)) << editTexts(pid);
    EXPECT_FALSE(accessibleTextsContain(pid, instruction)) << "the instruction was filed as a note: " << editTexts(pid);
    EXPECT_TRUE(app->isRunning());
}

TEST(VoiceEdit, WithNothingSelectedThePressDictatesTextIntoTheField)
{
    if (speechWav().isEmpty())
        GTEST_SKIP() << "espeak-ng did not write the phrase";
    EditDesktop run;
    ASSERT_TRUE(run.open(QStringLiteral("Встреча"))) << run.error.toStdString();
    AppProcess *app = run.desktop.app();
    const qint64 pid = app->processId();
    TextFieldWindow *field = run.field.get();
    // A GTK entry selects its text when it takes the focus: the caret goes to the end instead.
    field->send(QStringLiteral("select 7 0"));
    ASSERT_TRUE(waitUntil([&] { return field->lines().contains(QStringLiteral("selected")); }, 10s));

    run.desktop.service().setTranscript(QStringLiteral("Завтра в десять."));
    const QString failure = dictateWithAlt(*app);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    // The words are pasted after the field's text; no edit panel opens for them.
    EXPECT_TRUE(waitUntil([&] { return field->value().contains(QStringLiteral("в десять")); }, 30s))
        << field->value().toStdString() << "\n" << app->transcript().toStdString();
    EXPECT_TRUE(field->value().startsWith(QStringLiteral("Встреча"))) << field->value().toStdString();
    EXPECT_FALSE(accessibleTextsContain(pid, QStringLiteral("Проверь голосовую правку"))) << editTexts(pid);
    EXPECT_TRUE(app->isRunning());
}
} // namespace voiceeditroad
