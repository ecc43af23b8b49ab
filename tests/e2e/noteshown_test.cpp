// A finished dictation is the note the notes page shows: with an older note picked in the
// list, the next dictation's note takes its place in the detail, as a screen reader reads it.
#include "e2esupport.h"

using namespace vesko;
using namespace vesko::e2e;

namespace noteshown {

const QString kDetail = QStringLiteral("Текст заметки");

/// The text without its closing full stop.
QString words(const QString &text) { return text.endsWith(u'.') ? text.chopped(1) : text; }

/// The text the detail shows, read from the object a screen reader names after it.
QString shownNoteText(qint64 pid)
{
    const QStringList texts = accessibleTexts(pid);
    const qsizetype at = texts.indexOf(kDetail);
    return at >= 0 && at + 1 < texts.size() ? texts.at(at + 1) : QString();
}

/// The name of the list row whose note reads `text` (a row is named by the note's preview).
QString rowOf(qint64 pid, const QString &text)
{
    for (const QString &shown : accessibleTexts(pid))
        if (shown.contains(words(text)) && shown != shownNoteText(pid))
            return shown;
    return QString();
}

TEST(NoteShown, AFinishedDictationReplacesTheOlderNotePickedInTheList)
{
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    FakeVeskoService &service = desktop.service();

    const QString texts[] = {QStringLiteral("Первая заметка про окна."), QStringLiteral("Вторая заметка про двери."),
                             QStringLiteral("Третья заметка про крышу.")};
    const auto dictate = [&](const QString &text) {
        service.setTranscript(text);
        ready.field->send(QStringLiteral("set "));
        // The field gets the text as the style writes it; the words are what tell them apart.
        const auto run = desktop.dictate(*ready.field, speechWav(), std::nullopt);
        if (!run.failure.isEmpty())
            return run.failure + u'\n' + app->transcript(60);
        if (!waitUntil([&] { return ready.field->value().contains(words(text)); }, 30s))
            return QStringLiteral("the field holds ") + ready.field->value() + u'\n' + app->transcript(60);
        return QString();
    };
    const auto shows = [&](const QString &text) { return shownNoteText(pid).contains(words(text)); };
    for (const QString &text : {texts[0], texts[1]}) {
        const QString failure = dictate(text);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    // The notes page, the older note picked in its list.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Заметки")); }, 15s)) << shownBy(pid).toStdString();
    ASSERT_TRUE(waitUntil([&] { return shows(texts[1]); }, 20s)) << "the last dictation is not the note shown\n"
                                                                                 << shownBy(pid).toStdString();
    ASSERT_TRUE(waitUntil([&] { const QString row = rowOf(pid, texts[0]);
        return !row.isEmpty() && clickAccessible(pid, row); }, 15s)) << shownBy(pid).toStdString();
    ASSERT_TRUE(waitUntil([&] { return shows(texts[0]); }, 15s)) << shownBy(pid).toStdString();

    // The next dictation, into the field, while the page keeps the older one.
    const QString failure = dictate(texts[2]);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(waitUntil([&] { return shows(texts[2]); }, 20s))
        << "shown: " << shownNoteText(pid).toStdString() << "\n" << shownBy(pid).toStdString();
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-note-shown-after-dictation")));
    desktop.quit();
}

} // namespace noteshown
