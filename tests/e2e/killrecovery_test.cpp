// Dictations ended by SIGKILL at random moments, on the test desktop: while the phrase is
// spoken, while it is uploaded, after the service answered and after the text was pasted.
// At the next launch every recording with speech waits as a saved dictation, its audio
// reaching to within 0.3 s of the kill; none that was already finished is offered again; and
// "Обработать все", clicked with the pointer, turns every waiting one into text, one note per
// dictation.
#include "e2esupport.h"

#include "capturejournal.h"

#include <QElapsedTimer>

#include <cmath>
#include <iostream>
#include <random>

using namespace vesko;
using namespace vesko::e2e;

namespace {

constexpr int kKills = 10;
constexpr qint64 kFrameMs = 10;

/// The RMS of each 10 ms of a 16-bit mono WAV of any rate; empty when it is not one.
std::vector<double> phraseEnvelope(const QByteArray &wav)
{
    if (wav.size() < 44 || !wav.startsWith("RIFF"))
        return {};
    const auto u16 = [&](int at) { return quint16(quint8(wav[at]) | quint8(wav[at + 1]) << 8); };
    const auto u32 = [&](int at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    if (u16(22) != 1 || u16(34) != 16)
        return {};
    const qint64 rate = u32(24);
    // The data chunk, after whatever chunks come first.
    int at = 12;
    while (at + 8 <= wav.size() && wav.mid(at, 4) != "data")
        at += 8 + int(u32(at + 4));
    if (at + 8 > wav.size() || rate <= 0)
        return {};
    const auto *samples = reinterpret_cast<const qint16 *>(wav.constData() + at + 8);
    const qint64 count = (wav.size() - at - 8) / 2;
    const qint64 perFrame = rate * kFrameMs / 1000;
    std::vector<double> out;
    for (qint64 start = 0; start + perFrame <= count; start += perFrame) {
        double sum = 0;
        for (qint64 i = 0; i < perFrame; ++i)
            sum += double(samples[start + i]) * samples[start + i];
        out.push_back(std::sqrt(sum / double(perFrame)));
    }
    return out;
}

/// Where in the source the end of the recovered audio lies, in milliseconds of the source:
/// the last 0.6 s of the recovered audio is looked for in the source (silence after its
/// end), so that a playback that stalled for a moment on the way, stretching the recording,
/// still places its end. None when no place matches well.
std::optional<qint64> endInSource(const std::vector<double> &source, const std::vector<double> &recovered, double *match = nullptr)
{
    const std::size_t window = std::min<std::size_t>(60, recovered.size());
    if (window < 50)
        return std::nullopt;
    const auto tail = recovered.end() - std::ptrdiff_t(window);
    double best = -1;
    std::optional<qint64> end;
    for (std::size_t at = 0; at <= source.size(); ++at) {
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (std::size_t i = 0; i < window; ++i) {
            const double x = at + i < source.size() ? source[at + i] : 0.0, y = tail[std::ptrdiff_t(i)];
            sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
        }
        const double n = double(window);
        const double cov = sxy - sx * sy / n, vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
        if (vx <= 0 || vy <= 0)
            continue;
        const double r = cov / std::sqrt(vx * vy);
        if (r > best) {
            best = r;
            end = qint64(at + window) * kFrameMs;
        }
    }
    if (match)
        *match = best;
    if (best < 0.6)
        return std::nullopt;
    return end;
}

/// The request ids of the capture journals waiting in the owner's journal folder.
QStringList waitingJournals()
{
    const QDir dir(CaptureJournal::journalDirectory(DictationDesktop::owner(), std::nullopt));
    QStringList ids;
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files))
        ids << name.chopped(5).toLower();
    return ids;
}

struct KilledRound {
    qint64 afterMs = 0;          ///< after the playback began
    bool duringSpeech = false;   ///< the hotkey was still held
    QString requestID;           ///< the journal of a kill during speech
};

} // namespace

TEST(KilledDictations, EveryRecordingWithSpeechWaitsWithItsAudioAndBecomesTextOnce)
{
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    TextFieldWindow &field = *ready.field;
    desktop.service().setTranscript(QStringLiteral("Проверка связи."));
    const QString wav = speechWav();
    const qint64 speechMs = Speaker::durationMs(wav);
    ASSERT_GT(speechMs, 1500);
    const std::vector<double> source = phraseEnvelope(test::TestEnvironment::readFile(wav));
    ASSERT_FALSE(source.empty());
    DraftWatcher drafts(DictationDesktop::owner());
    // The phrase reaches the microphone as it plays, as from a person's mouth.
    LiveSpeakerMonitor monitor;
    ASSERT_TRUE(monitor.started());
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());

    const unsigned seed = std::random_device{}();
    std::cout << "kill moments seeded with " << seed << std::endl;
    std::mt19937 random(seed);
    // From a second into the phrase to a second and a half after it ended.
    std::uniform_int_distribution<qint64> moment(1000, speechMs + 1500);
    std::vector<KilledRound> kills;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        }
        AppProcess &app = *desktop.app();
        // The main window of a new launch takes the focus when it appears: the field takes it back.
        ASSERT_TRUE(waitUntil([&] { return field.bringToFront(3s); }, 40s));
        const QStringList before = waitingJournals();
        const qsizetype from = app.lineCount();
        keys.press(Keyboard::rightControl);
        ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("Audio capture started")), 10s, from)) << app.transcript().toStdString();

        QProcess player;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
        player.setProcessEnvironment(environment);
        // A short latency: the null sink then passes the phrase on as it plays instead of
        // seconds ahead or behind. Long enough, though, that a player a loaded machine holds
        // back for a moment does not run dry and stretch the phrase with silence; the moment
        // of the kill is taken from the stream's own time below.
        player.start(QStringLiteral("paplay"), {QStringLiteral("--verbose"), QStringLiteral("--latency-msec=150"),
                                                QStringLiteral("--device=") + QLatin1String(Speaker::sinkName), wav});
        ASSERT_TRUE(player.waitForStarted(5000));
        // The phrase starts when the sound server starts the stream, not when the player's
        // process does: on a loaded machine its connection alone can take most of a second.
        QByteArray said;
        ASSERT_TRUE(waitUntil(
            [&] {
                said += player.readAllStandardError();
                return said.contains("Stream started");
            },
            10s))
            << said.toStdString();
        const qint64 playedFrom = monotonicMs();
        KilledRound kill;
        kill.afterMs = moment(random);
        bool held = true;
        // The key goes up when the phrase ends, as a person lets go; the kill comes at its moment.
        waitUntil(
            [&] {
                if (held && player.state() == QProcess::NotRunning) {
                    keys.release(Keyboard::rightControl);
                    held = false;
                }
                return monotonicMs() - playedFrom >= kill.afterMs;
            },
            60s);
        kill.afterMs = monotonicMs() - playedFrom;
        // Where the phrase stood: on a loaded machine the player's stream stalls now and
        // then, so the clock since its start runs ahead of the sound. The player reports the
        // stream's time every 50 ms; while it plays, the last report is the phrase's moment.
        said += player.readAllStandardError();
        if (held && player.state() == QProcess::Running) {
            static const QRegularExpression streamTime(QStringLiteral("Time: ([0-9]+\\.[0-9]+) sec"));
            std::optional<qint64> reported;
            for (auto it = streamTime.globalMatch(QString::fromLatin1(said)); it.hasNext();)
                reported = qint64(it.next().captured(1).toDouble() * 1000);
            if (reported)
                kill.afterMs = std::min(kill.afterMs, *reported + 50);
        }
        app.kill();
        kill.duringSpeech = held;
        if (held)
            keys.release(Keyboard::rightControl);
        player.kill();
        player.waitForFinished(5000);
        if (kill.duringSpeech) {
            QStringList added = waitingJournals();
            added.removeIf([&](const QString &id) { return before.contains(id); });
            ASSERT_EQ(added.size(), 1) << "the killed recording left no journal";
            kill.requestID = added.first();
        }
        std::cout << "kill " << round << " at " << kill.afterMs << " ms" << (kill.duringSpeech ? " while speaking" : " after the key") << std::endl;
        kills.push_back(kill);
    }

    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    const auto notesBefore = storedTranscripts(DictationDesktop::owner());
    // Every kill during speech is a saved dictation whose audio reaches to the kill.
    const auto recovered = [&] {
        const QStringList pending = drafts.pending();
        return std::all_of(kills.begin(), kills.end(), [&](const KilledRound &k) { return !k.duringSpeech || pending.contains(k.requestID); });
    };
    if (!waitUntil(recovered, 30s)) {
        for (const KilledRound &k : kills)
            if (k.duringSpeech && !drafts.pending().contains(k.requestID))
                ADD_FAILURE() << "not recovered: " << k.requestID.toStdString() << " killed at " << k.afterMs << " ms, journal left "
                              << waitingJournals().contains(k.requestID) << ", resolved " << drafts.isResolved(k.requestID);
        FAIL() << app.transcript(80).toStdString();
    }
    for (const KilledRound &kill : kills) {
        if (!kill.duringSpeech)
            continue;
        SCOPED_TRACE(kill.requestID.toStdString());
        const QByteArray audio = test::TestEnvironment::readFile(CloudRetryStore(DictationDesktop::owner()).fileURL(kill.requestID, QStringLiteral("wav")));
        const std::vector<double> recovered = phraseEnvelope(audio);
        double match = 0;
        const auto end = endInSource(source, recovered, &match);
        ASSERT_TRUE(end) << "the recovered audio does not match the phrase: " << audio.size() << " bytes, " << recovered.size()
                         << " frames against " << source.size() << ", best match " << match;
        const qint64 lost = std::min(kill.afterMs, speechMs) - *end;
        std::cout << "recovered up to " << *end << " ms of the phrase, killed at " << kill.afterMs << " ms: lost " << lost << " ms"
                  << std::endl;
        EXPECT_LE(lost, 300);
    }
    // None that was finished is offered again: no waiting draft's note is in the history.
    drafts.poll();
    const QStringList waiting = drafts.pending();
    for (const QString &id : waiting) {
        const auto draft = drafts.draft(id);
        ASSERT_TRUE(draft);
        if (!draft->recognizedTranscript)
            continue;
        for (const auto &note : notesBefore)
            EXPECT_NE(note.id.toLower(), draft->recognizedTranscript->id.toLower()) << "a finished dictation waits again: " << id.toStdString();
    }
    ASSERT_FALSE(waiting.isEmpty());
    // The count the entry shows is the store's as it stands: a draft the launch found already
    // made text, or one the automatic retry took up, leaves it meanwhile.
    const auto entry = [&] { return QStringLiteral("Ожидают обработки: %1").arg(drafts.pending().size()); };
    QStringList shown;
    ASSERT_TRUE(waitUntil([&] { return (shown = accessibleTexts(pid)).contains(entry()); }, 20s))
        << entry().toStdString() << "\n" << shown.join(QStringLiteral(" | ")).toStdString();

    // "Обработать все", with the pointer, as a person clicks it.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return drafts.pending().isEmpty() || clickAccessible(pid, entry()); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return drafts.pending().isEmpty() || clickAccessible(pid, QStringLiteral("Обработать все")); }, 10s))
        << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return drafts.pending().isEmpty(); }, 120s))
        << "still waiting: " << drafts.pending().join(u' ').toStdString() << "\n"
        << app.transcript(60).toStdString();
    // One note per dictation: none lost, none twice.
    const auto notes = storedTranscripts(DictationDesktop::owner());
    QSet<QString> ids;
    for (const auto &note : notes)
        ids.insert(note.id.toLower());
    EXPECT_EQ(ids.size(), qsizetype(notes.size()));
    EXPECT_EQ(notes.size(), std::size_t(kKills));
}
