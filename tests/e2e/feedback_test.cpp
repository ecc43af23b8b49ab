// What a dictation sounds and shows beside the text: the running application plays its start
// sound when the recording begins and its end sound when it stops (heard on the test desktop's
// speaker), and its tray item, read as a panel reads it, shows the recording badge, then the
// processing badge, then the plain mark again.
#include "e2esupport.h"
#include "sinkrecorder.h"
#include "traywatcher.h"

#include <controls/trayicon.h>
#include <controls/wavclip.h>

#include <QFile>
#include <QTimer>

#include <iostream>

using namespace vesko;
using namespace vesko::e2e;
using Badge = controls::TrayIcon::Badge;

namespace {

std::vector<float> sound(const QString &name)
{
    QFile file(QStringLiteral(":/vesko/sounds/%1.wav").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto clip = controls::WavClip::parse(file.readAll());
    return clip ? clip->samples : std::vector<float>();
}

// The badge whose image the tray shows; none when it matches no badge.
std::optional<Badge> shownBadge(const TrayWatcher &tray)
{
    constexpr int size = 22;
    const QImage shown = tray.icon(size);
    if (shown.isNull())
        return std::nullopt;
    for (Badge b : {Badge::none, Badge::recording, Badge::transcribing, Badge::update}) {
        const QImage expected = controls::TrayIcon::icon(b, false).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (expected == shown)
            return b;
    }
    return std::nullopt;
}

} // namespace

TEST(DictationFeedback, StartAndEndSoundsAreHeardAndTheTrayShowsEachBadge)
{
    TrayWatcher tray;
    ASSERT_TRUE(tray.registered()) << "another tray host holds the watcher's name";
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;

    ASSERT_TRUE(waitUntil([&] { return !tray.items().isEmpty(); }, 15s)) << "the application has no tray item";
    ASSERT_TRUE(waitUntil([&] { return shownBadge(tray) == Badge::none; }, 10s)) << "the tray does not show the plain mark";

    // Every badge the tray shows while the dictation runs, in order.
    std::vector<Badge> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (const auto b = shownBadge(tray); b && (seen.empty() || seen.back() != *b))
            seen.push_back(*b);
    });
    poll.start(25);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
    test::SinkRecorder speaker(QStringLiteral("vesko_speaker.monitor"), environment);
    ASSERT_TRUE(speaker.started()) << "parec recorded nothing";
    speaker.take();
    const qint64 heardFrom = monotonicMs(); // the time of heard[0]

    const QString text = QStringLiteral("Проверка связи, как слышно меня?");
    desktop.service().setTranscript(text);
    desktop.service().setUploadDelay(1200ms); // long enough to see the processing badge
    const auto run = desktop.dictate(*ready.field, speechWav(), text);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();
    waitUntil([&] { return !seen.empty() && seen.back() == Badge::none; }, 5s);
    poll.stop();
    // Where a moment of the run falls in what is heard (48 samples a millisecond).
    const auto sampleAt = [&](qint64 atMs) { return long(std::max<qint64>(0, atMs - heardFrom) * 48); };
    // Recorded on until a sound after the key's release has died away: the end sound's tail.
    std::vector<float> heard;
    const long released = sampleAt(run.releasedAt);
    speaker.recordUntil(heard, [&](const std::vector<float> &h) { return test::endsInQuiet(h, 400ms) && test::offset(h) > released; });

    const std::vector<Badge> expected{Badge::none, Badge::recording, Badge::transcribing, Badge::none};
    EXPECT_EQ(seen, expected) << "the tray showed " << seen.size() << " badges";

    // The start sound before the phrase, the end sound after it: each found by its own shape,
    // the start sound in the phrase's first half, the end sound in what follows. Searched over
    // the whole recording, the start sound's opening note is also found in the end sound,
    // whose second note it is.
    const std::vector<float> start = sound(QStringLiteral("Start"));
    const std::vector<float> end = sound(QStringLiteral("End"));
    ASSERT_FALSE(start.empty());
    ASSERT_FALSE(end.empty());
    const size_t window = 48 * 40;
    const long midPhrase = sampleAt((run.recordingAt + run.releasedAt) / 2);
    const auto [startAt, startLike] = test::findSound(heard, 0, midPhrase, start, window);
    const auto [endAt, endLike] = test::findSound(heard, std::max(midPhrase, startAt + long(window)), long(heard.size()), end, window);
    EXPECT_GT(startLike, 0.85) << "the start sound was not heard";
    EXPECT_GT(endLike, 0.85) << "the end sound was not heard";
    EXPECT_GT(endAt - startAt, 48 * 1000) << "the end sound came before the phrase was spoken";
    if (HasFailure()) {
        const QString saved = QStringLiteral("feedback-heard.wav");
        std::cerr << "what the speaker played: " << (test::saveWav(heard, saved) ? saved.toStdString() : "(not saved)") << '\n';
    }
}

// A press while the dictation before is still uploading records at once: nothing is lost,
// the first text arrives once the second press is over, and the second after it. The capsule
// of the second recording is saved to <build>/screenshots/e2e-recording-behind-*.png, light
// and dark.
TEST(DictationFeedback, APressWhileTheDictationBeforeIsProcessedRecordsAndBothArrive)
{
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        ReadyDesktop ready;
        QString error;
        ASSERT_TRUE(ready.open(error, [&](DictationDesktop &d) { d.setAppearance(scheme); })) << error.toStdString();
        DictationDesktop &desktop = *ready.desktop;
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        desktop.service().setTranscriptSequence({QStringLiteral("Первая диктовка дошла."), QStringLiteral("Вторая тоже.")});
        desktop.service().setUploadDelay(4000ms);
        const auto run = desktop.dictate(*ready.field, speechWav(), std::nullopt);
        ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
        ASSERT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("upload_prepared")), 10s, run.firstLine))
            << app->transcript().toStdString();

        Keyboard keys;
        ASSERT_TRUE(keys.isAvailable());
        const qsizetype before = app->lineCount();
        keys.press(Keyboard::rightControl);
        const auto recording = app->waitForLine(QRegularExpression(QStringLiteral("\\brecording$")), 10s, before);
        waitUntil([&] { return overlayExtents(pid, QStringLiteral("Идёт запись")).has_value(); }, 3s);
        if (const auto capsule = overlayExtents(pid, QStringLiteral("Идёт запись")))
            saveStillScreen(capsule->adjusted(-220, -60, 220, 80), QStringLiteral("e2e-recording-behind-") + scheme);
        const bool played = recording && Speaker::play(speechWav());
        keys.release(Keyboard::rightControl);
        ASSERT_TRUE(recording) << "the press did not record\n" << app->transcript(40).toStdString();
        EXPECT_TRUE(played);
        EXPECT_FALSE(app->findLine(QRegularExpression(QStringLiteral("startRecording blocked")), before));
        const auto arrived = [&] {
            const QString value = ready.field->value().toLower();
            const auto first = value.indexOf(QStringLiteral("первая диктовка дошла"));
            const auto second = value.indexOf(QStringLiteral("вторая тоже"));
            return first >= 0 && second > first;
        };
        EXPECT_TRUE(waitUntil(arrived, 40s)) << ready.field->value().toStdString() << "\n" << app->transcript(60).toStdString();
        EXPECT_EQ(desktop.service().uploads().size(), 2u);
        desktop.service().setUploadDelay(0ms);
        desktop.quit();
    }
}
