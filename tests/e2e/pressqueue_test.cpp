// Presses that come while the dictation before is still uploaded, on the test desktop with the
// fake service holding each upload: every press records, and every text arrives in the field,
// in the order spoken. Back to back with no gap between release and press, too.
#include "e2esupport.h"

using namespace vesko;
using namespace vesko::e2e;

namespace pressqueue {

const QStringList kNumbers{QStringLiteral("один"),  QStringLiteral("два"),    QStringLiteral("три"),
                           QStringLiteral("четыре"), QStringLiteral("пять"),  QStringLiteral("шесть"),
                           QStringLiteral("семь"),  QStringLiteral("восемь"), QStringLiteral("девять"),
                           QStringLiteral("десять")};

QStringList phrases(int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QStringLiteral("Фраза номер %1.").arg(kNumbers[i]);
    return texts;
}

/// Where each phrase begins in the field (lower case), -1 for one that is not there.
QList<qsizetype> positions(const QString &field, const QStringList &texts)
{
    const QString value = field.toLower();
    QList<qsizetype> at;
    for (const QString &text : texts)
        at << value.indexOf(text.toLower().chopped(1));
    return at;
}

bool inOrder(const QList<qsizetype> &at)
{
    for (qsizetype i = 0; i < at.size(); ++i)
        if (at[i] < 0 || (i > 0 && at[i] <= at[i - 1]))
            return false;
    return true;
}

/// Holds the hotkey until the application records, plays the phrase and lets go; the
/// failure, or nothing.
std::optional<QString> holdAndSpeak(AppProcess &app, Keyboard &keys)
{
    const qsizetype from = app.lineCount();
    keys.press(Keyboard::rightControl);
    const auto recording = app.waitForLine(QRegularExpression(QStringLiteral("\\brecording$")), 10s, from);
    const bool played = recording && Speaker::play(speechWav());
    keys.release(Keyboard::rightControl);
    if (!recording)
        return QStringLiteral("a press did not record\n") + app.transcript(60);
    if (!played)
        return QStringLiteral("the phrase did not play");
    return std::nullopt;
}

} // namespace pressqueue

using namespace pressqueue;

TEST(PressQueue, TenPressesDuringHeldUploadsGiveTenTextsInOrder)
{
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error, [](DictationDesktop &desktop) {
        desktop.service().setUploadDelay(2s);
        desktop.service().setTranscriptSequence(phrases(10));
    })) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    AppProcess *app = desktop.app();
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(ready.field->bringToFront());
    for (int i = 0; i < 10; ++i) {
        const auto failure = holdAndSpeak(*app, keys);
        ASSERT_FALSE(failure) << "press " << i + 1 << ": " << failure->toStdString();
    }
    const QStringList texts = phrases(10);
    const bool all = waitUntil([&] { return inOrder(positions(ready.field->value(), texts)); }, 120s);
    EXPECT_TRUE(all) << "the field holds \"" << ready.field->value().toStdString() << "\"\n" << app->transcript(80).toStdString();
    EXPECT_EQ(desktop.service().uploads().size(), 10u);
    EXPECT_FALSE(app->findLine(QRegularExpression(QStringLiteral("startRecording blocked")))) << "a press was refused";
}

TEST(PressQueue, FiveDictationsBackToBackWithNoGapGiveFiveTexts)
{
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error, [](DictationDesktop &desktop) {
        desktop.service().setUploadDelay(500ms);
        desktop.service().setTranscriptSequence(phrases(5));
    })) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    AppProcess *app = desktop.app();
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(ready.field->bringToFront());
    // Each release is followed by the next press at once.
    for (int i = 0; i < 5; ++i) {
        const qsizetype from = app->lineCount();
        keys.press(Keyboard::rightControl);
        const auto recording = app->waitForLine(QRegularExpression(QStringLiteral("\\brecording$")), 10s, from);
        ASSERT_TRUE(recording) << "press " << i + 1 << " did not record\n" << app->transcript(60).toStdString();
        ASSERT_TRUE(Speaker::play(speechWav()));
        keys.release(Keyboard::rightControl);
    }
    const QStringList texts = phrases(5);
    const bool all = waitUntil([&] { return inOrder(positions(ready.field->value(), texts)); }, 60s);
    EXPECT_TRUE(all) << "the field holds \"" << ready.field->value().toStdString() << "\"\n" << app->transcript(80).toStdString();
    EXPECT_EQ(desktop.service().uploads().size(), 5u);
}
