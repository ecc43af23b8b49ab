// Conversation processing on a virtual clock: the run over a scripted feed of small CAF chunks
// with a scripted recogniser, the final pass with two tracks and with a mix alone, and the
// capture controller over a fake recorder.
#include "conversationcapturecontrol.h"
#include "conversationprocessing.h"
#include "coroutinetest.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <audio/audiocaptureerror.h>
#include <conversations/records/conversationerror.h>
#include <recognition/localrecognitionengine.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <speaker/speaker.h>
#include <support/serialexecutor.h>
#include <sndfile.h>
#include <torchfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>
#include <random>
#include <semaphore>
#include <set>
#include <thread>

using namespace vesko;

namespace vesko::processingtest {

using Samples = ConversationAudio::Samples;

// --- fixtures of the run -------------------------------------------------------------------------

void writeCaf(const QString &path, const Samples &samples)
{
    // Zeroed first, so no field that sf_open looks at holds garbage. Float samples reach the disk
    // as they are in memory, without the rounding of a 16-bit format.
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // ASSERT_NE needs a void function and returns from this helper alone: after a failed open the
    // calling test goes on, with the failure recorded.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The count is in frames; with one channel a frame is one sample, so samples.size() fits.
    sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
}

/// A tone over [from, to) seconds of a track of `seconds`.
Samples tone(double seconds, std::initializer_list<std::pair<double, double>> loud, float amplitude = 0.3f)
{
    // The track starts as silence. A stretch reaching past its end is cut by the min below, not an
    // error, and overlapping stretches overwrite one another instead of adding up.
    Samples samples(std::size_t(seconds * 16000), 0.0f);
    for (const auto &[from, to] : loud)
        for (auto i = std::size_t(from * 16000); i < std::min(samples.size(), std::size_t(to * 16000)); ++i)
            samples[i] = amplitude * float(std::sin(2 * M_PI * 300 * double(i) / 16000));
    return samples;
}

// `from` must not lie past the end of the track; `count` may. The last 3 s slice of a 10 s track
// starts at sample 144000 and holds the remaining 16000.
Samples slice(const Samples &track, std::size_t from, std::size_t count)
{
    return Samples(track.begin() + std::ptrdiff_t(from), track.begin() + std::ptrdiff_t(std::min(track.size(), from + count)));
}

/// One word "да" per loud stretch of the samples (0.1 s steps), timed from the first sample.
QList<ConversationWord> loudWords(const Samples &samples)
{
    QList<ConversationWord> words;
    // 1600 samples are 0.1 s at 16 kHz, so word times are multiples of 0.1 s, apart from an end at
    // the very last sample.
    const std::size_t step = 1600;
    double start = -1; // no loud stretch open
    for (std::size_t at = 0; at < samples.size(); at += step) {
        double sum = 0;
        // The last window may be shorter than the step. It holds at least one sample, because `at`
        // is below the size, so the division by its length is defined.
        const std::size_t end = std::min(samples.size(), at + step);
        for (std::size_t i = at; i < end; ++i)
            sum += double(samples[i]) * samples[i];
        // Root mean square of the window. A tone of amplitude 0.3 gives about 0.21 and one of 0.15
        // about 0.11, both over 0.05; silence gives 0.
        const bool loud = std::sqrt(sum / double(end - at)) > 0.05;
        if (loud && start < 0)
            start = double(at) / 16000;
        // The word ends where the first quiet window begins. A tone over 1-3 s opens at 16000 /
        // 16000 = 1 and closes at 48000 / 16000 = 3, one word in all.
        if (!loud && start >= 0) {
            words.append({QStringLiteral("да"), start, double(at) / 16000});
            start = -1;
        }
    }
    // A stretch still loud at the last sample has no quiet window to close it, so it ends with the
    // samples.
    if (start >= 0)
        words.append({QStringLiteral("да"), start, double(samples.size()) / 16000});
    return words;
}

// A recogniser whose words follow from loudness, so a test can work out the expected dialogue from
// the tones it wrote. It also records its calls and fails as many times as it is told to.
class ScriptedRecognition final : public ConversationRecognition {
public:
    // How many of the coming begin calls are refused as busy. It is used up by counting down, so a
    // test sets it again for another run.
    int busyBegins = 0;
    // How many of the coming transcribe calls fail. The side-by-side path of transcribeEach goes
    // past transcribe, so it neither uses this up nor adds to transcribedAt.
    int failingTranscriptions = 0;
    // `begun` takes accepted sessions alone, a refused begin leaves no entry; `ended` takes the id
    // of every end call.
    QStringList begun, ended;
    QList<Duration> transcribedAt;
    // Not owned. The fixture sets it in SetUp, and transcribe reads it without a check, so it must
    // be set before the first run.
    Clock *clock = nullptr;

    QCoro::Task<> begin(QString id, CancellationToken) override
    {
        if (busyBegins > 0) {
            --busyBegins;
            throw LocalRecognitionError(LocalRecognitionError::Code::busy);
        }
        // Reached after the busy refusals are used up, so four refusals and a success leave a
        // single entry.
        begun.append(id);
        // This makes the function a coroutine: the exception above is kept in the task and comes
        // out where the task is awaited, not at the call.
        co_return;
    }
    QCoro::Task<QList<ConversationWord>> transcribe(Samples samples, QString, CancellationToken) override
    {
        // Noted before the failure check, so failed attempts count too; the back-off test measures
        // the gaps between them.
        transcribedAt.append(clock->uptimeNow());
        if (failingTranscriptions > 0) {
            --failingTranscriptions;
            throw LocalRecognitionError(LocalRecognitionError::Code::deviceTooHot);
        }
        co_return loudWords(samples);
    }
    void end(const QString &id) override { ended.append(id); }

    /// transcribeEach recognises a handful's pieces on threads of their own, the last first.
    bool sideBySide = false;
    // The size of each handful, in call order. It is appended before duringHandful runs, so the
    // hook already sees its own handful counted.
    QList<qsizetype> handfuls;
    // Called inside transcribeEach before any piece is recognised; a test uses it to cancel at
    // that very point.
    std::function<void()> duringHandful;

    QCoro::Task<QList<QList<ConversationWord>>> transcribeEach(QList<Samples> pieces, QString id, CancellationToken token) override
    {
        handfuls.append(pieces.size());
        if (duringHandful)
            duringHandful();
        // The base class's version serves as the reference for the side-by-side one: the two must
        // lead to the same dialogue.
        if (!sideBySide) {
            auto inTurn = ConversationRecognition::transcribeEach(std::move(pieces), id, token);
            co_return co_await std::move(inTurn);
        }
        // One slot per piece, made before the threads start. Each thread writes its own slot and
        // the vector does not grow, so no lock is needed.
        std::vector<QList<ConversationWord>> words(std::size_t(pieces.size()));
        std::vector<std::thread> threads;
        // The test comes before the decrement, which lets an unsigned index count down to 0: three
        // pieces start as 2, 1, 0.
        for (std::size_t i = words.size(); i-- > 0;)
            threads.emplace_back([&words, &pieces, i] { words[i] = loudWords(pieces[qsizetype(i)]); });
        // The threads hold references to `words` and `pieces`, so they must be done before either
        // goes out of scope; destroying an unjoined std::thread would also end the program.
        for (std::thread &thread : threads)
            thread.join();
        // As the engine's lanes do: a cancelled handful ends with the cancellation.
        token.throwIfCancelled();
        // Slot i holds the words of piece i, so the caller gets input order whichever thread
        // finished first.
        co_return QList<QList<ConversationWord>>(words.begin(), words.end());
    }
};

// What a run handed over through its callbacks and how it ended. With no error and not cancelled,
// it returned normally.
struct Outcome {
    QStringList statuses;
    // The numbers as the run sends them: in the tests below 1 comes when live text pauses after
    // failures or at the limit, 0 when a pass succeeds again, and 2 when a bad chunk stops live
    // text.
    QList<int> liveStates;
    QList<ConversationUpdate> updates;
    std::optional<QString> error;
    // Kept apart from `error`, so a test can tell a cancelled run from a failed one.
    bool cancelled = false;

    QList<ConversationUpdate> live() const
    {
        QList<ConversationUpdate> list;
        for (const auto &u : updates)
            if (!u.final)
                list.append(u);
        return list;
    }
    // The first update marked final, or none when the run ended before its final pass. `final` is
    // a keyword only in certain places, so it can name a method.
    std::optional<ConversationUpdate> final() const
    {
        for (const auto &u : updates)
            if (u.final)
                return u;
        return std::nullopt;
    }
};

// The tests set these fields, write a capture and call process, which may run several times in one
// test. The fields, the folder and the clock carry over between runs, so a test that loops resets
// what it needs to.
class Processing : public vesko::test::IsolatedTest {
public:
    // Declared before `recognition`, which keeps a pointer to it. Members are destroyed in reverse
    // order, so the fixture lets go of its recogniser first.
    VirtualClock clock;
    QString folder;
    std::shared_ptr<ScriptedRecognition> recognition = std::make_shared<ScriptedRecognition>();
    // writeCapture appends here without clearing. A test that writes a second capture empties the
    // list first, or the feed would name old clips as well.
    QList<ConversationClip> clips;
    std::optional<double> sealAt; ///< seconds after the start; none: sealed from the start
    // Seconds after the start and the error text; from that time on the feed carries the error.
    std::optional<std::pair<double, QString>> failAt;
    QList<ConversationVoice> previousVoices;
    std::optional<int> speakerHint;
    std::optional<QString> speakerPack; ///< the speaker pack's folder: speakers are diarized
    // process takes its token from here at the start of a run, so after a cancelled run a test
    // puts in a new source.
    CancellationSource cancel;

    void SetUp() override
    {
        folder = env.root() + QStringLiteral("/conversation");
        QDir().mkpath(folder);
        recognition->clock = &clock;
    }

    /// Chunks of `seconds` each of the mix and, when given, of the two tracks.
    void writeCapture(const Samples &mic, const Samples &call, double chunk = 3, bool tracks = true)
    {
        // A 10 s capture in 3 s chunks becomes 0-3, 3-6, 6-9 and 9-10 s. The microphone's length
        // decides, and `call` must be at least as long, since the mix reads both at the same
        // index.
        const auto per = std::size_t(chunk * 16000);
        for (std::size_t at = 0, index = 0; at < mic.size(); at += per, ++index) {
            const Samples m = slice(mic, at, per), c = slice(call, at, per);
            Samples mix(m.size());
            // Two loud sides could add up to more than 1; the clamp keeps the mix within full
            // scale.
            for (std::size_t i = 0; i < m.size(); ++i)
                mix[i] = std::clamp(m[i] + c[i], -1.0f, 1.0f);
            const QString name = QString::asprintf("%s/chunk-%04d.caf", qPrintable(folder), int(index));
            writeCaf(name, mix);
            if (tracks) {
                writeCaf(QString::asprintf("%s/mic-%04d.caf", qPrintable(folder), int(index)), m);
                writeCaf(QString::asprintf("%s/call-%04d.caf", qPrintable(folder), int(index)), c);
            }
            // The frame count must equal what the file holds: a test that shifts it by one sees
            // the live text stop.
            clips.append(ConversationClip{name, int(index), double(at) / 16000, double(at + m.size()) / 16000, qint64(m.size())});
        }
    }

    // Made anew for each run, with its own worker, while the recogniser and the clock are shared
    // with the fixture, so the tests can look at them afterwards.
    std::shared_ptr<ConversationProcessingServices> services()
    {
        auto s = std::make_shared<ConversationProcessingServices>();
        s->recognition = recognition;
        s->clock = &clock;
        s->worker = std::make_shared<SerialExecutor>(QStringLiteral("processing test worker"));
        if (speakerPack) {
            // Inside the lambda `folder` is the pack's folder, copied in, and hides the fixture's
            // member of that name, the conversation's folder.
            s->speakerPack = [folder = *speakerPack] { return std::optional<QString>(folder); };
            // The buzz of these tracks is loud, not speech to the detector.
            s->speech = loudnessSpeechActivity;
        }
        return s;
    }

    // Runs the pipeline to its end on this thread, moving the virtual clock from deadline to
    // deadline, so minutes of waiting take little real time. Exceptions are turned into fields of
    // the outcome.
    Outcome process()
    {
        Outcome outcome;
        // sealAt, failAt and the clip times count from here, not from the clock's zero, so a
        // second run in the same test starts its schedule afresh.
        const Duration start = clock.uptimeNow();
        ConversationPipelineRun run;
        run.id = QStringLiteral("6f9e0c1a-2b3c-4d5e-8f70-8192a3b4c5d6");
        run.folder = folder;
        run.voices = previousVoices;
        run.speakerHint = speakerHint;
        run.token = cancel.token();
        run.feed = [this, start] {
            const double now = toSeconds(clock.uptimeNow() - start);
            ConversationFeed feed;
            // Clips appear once their end has passed. Without sealAt the feed names none and is
            // sealed at once; the final pass then has the chunks in the folder to work from.
            for (const auto &clip : std::as_const(clips))
                if (sealAt && clip.end <= now)
                    feed.closed.append(clip);
            feed.sealed = !sealAt || now >= *sealAt;
            if (failAt && now >= failAt->first)
                feed.error = failAt->second;
            return feed;
        };
        // The callbacks finish without suspending, so the lists hold the calls in the order the
        // run made them.
        run.status = [&outcome](QString text) -> QCoro::Task<> {
            outcome.statuses.append(text);
            co_return;
        };
        run.liveState = [&outcome](int state) -> QCoro::Task<> {
            outcome.liveStates.append(state);
            co_return;
        };
        run.update = [&outcome](ConversationUpdate update) -> QCoro::Task<> {
            outcome.updates.append(update);
            co_return;
        };
        // Kept in a local that lives as long as the task, since a coroutine may go on reading the
        // captures of the callable that made it.
        const ConversationPipeline pipeline = conversationPipeline(services());
        std::exception_ptr error;
        bool done = false;
        auto task = vesko::test::detail::captureVoid(pipeline(std::move(run)), error, done);
        // Real time, unlike `clock`: a run that hangs fails the test after 60 s instead of
        // blocking it.
        QElapsedTimer watchdog;
        watchdog.start();
        while (!done && watchdog.elapsed() < 60000) {
            // Lets through what is queued for this thread, such as work coming back from the
            // worker, for up to about 2 ms at a time.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            // The clock moves when a timer is waiting and jumps straight to its deadline. While no
            // timer is pending, virtual time stands still, however long the real work takes. The
            // max keeps a deadline already passed from turning the clock back.
            if (!done && clock.pendingTimers() > 0)
                clock.advance(std::max(Duration(0), clock.nextDeadline() - clock.uptimeNow()));
        }
        EXPECT_TRUE(done) << "the run did not end";
        if (error) {
            // The specific types come before std::exception, since the first handler that matches
            // wins; after it, a cancellation derived from it would be recorded as an error.
            // Recognition errors are kept by the name of their code, such as "busy".
            try {
                std::rethrow_exception(error);
            } catch (const ConversationError &e) {
                outcome.error = e.message();
            } catch (const LocalRecognitionError &e) {
                outcome.error = QString::fromUtf8(LocalRecognitionError::name(e.code()));
            } catch (const CancelledError &) {
                outcome.cancelled = true;
            } catch (const std::exception &e) {
                outcome.error = QString::fromUtf8(e.what());
            }
        }
        return outcome;
    }
};

// Looks in the voice stretches, not in the words. A stretch includes its start and excludes its
// end, the first match wins, and -1 means nobody speaks at that time.
int speakerOfWordAt(const ConversationUpdate &update, double time)
{
    for (const auto &voice : update.voices)
        if (voice.start <= time && time < voice.end)
            return voice.speaker;
    return -1;
}

// Counts turns that belong to this speaker alone; the words of a turn shared by several speakers
// count for none of them.
int wordsOfSpeaker(const ConversationUpdate &update, int speaker)
{
    int count = 0;
    for (const auto &turn : update.turns)
        if (turn.speakers == QList<int>{speaker})
            count += turn.wordCount;
    return count;
}

// --- the run -------------------------------------------------------------------------------------

TEST_F(Processing, SealedFeedGoesStraightToTheFinalPass)
{
    // sealAt is unset, so there is no live phase: the first feed is already sealed.
    writeCapture(tone(9, {{1, 3}, {5, 7}}), Samples(9 * 16000, 0.0f));
    const Outcome outcome = process();
    // The text is streamed only when the check fails, which is when the optional holds a value, so
    // the dereference is valid.
    ASSERT_FALSE(outcome.error) << outcome.error->toStdString();
    ASSERT_FALSE(outcome.statuses.isEmpty());
    EXPECT_EQ(outcome.statuses.first(), ConversationProcessingTexts::collecting());
    EXPECT_EQ(outcome.statuses.mid(1), QStringList({ConversationProcessingTexts::recognising(),
                                                    ConversationProcessingTexts::findingSpeakers()}));
    EXPECT_TRUE(outcome.live().isEmpty());
    ASSERT_TRUE(outcome.final());
    EXPECT_NEAR(outcome.final()->duration, 9, 0.01);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/audio.wav")));
    // The session of this run was opened once and closed; no voice prints were made.
    EXPECT_EQ(recognition->begun.size(), 1);
    // value(0) gives an empty string for an empty list, so a run that opened no session fails here
    // rather than reading past the end.
    EXPECT_EQ(recognition->ended, QStringList({recognition->begun.value(0)}));
    EXPECT_TRUE(outcome.final()->prints.empty());
}

TEST_F(Processing, LivePassesFollowTheChunksAndTheLouderTrack)
{
    // The microphone speaks at 1-2 s of every chunk, the call quietly at 2-2.5 s.
    Samples mic = tone(12, {{1, 2}, {4, 5}, {7, 8}, {10, 11}});
    Samples call = tone(12, {{2.2, 2.6}, {5.2, 5.6}, {8.2, 8.6}, {11.2, 11.6}}, 0.15f);
    writeCapture(mic, call);
    // One second after the last chunk closes at 12 s, which leaves room for its live pass before
    // the feed is sealed.
    sealAt = 13;
    const Outcome outcome = process();
    ASSERT_FALSE(outcome.error) << outcome.error->toStdString();
    const auto live = outcome.live();
    // 3 s chunks: one live pass per chunk (3, 6, 9, 12 s of audio).
    ASSERT_EQ(live.size(), 4);
    for (qsizetype i = 0; i < live.size(); ++i) {
        // A live pass covers the audio from the beginning, not just the new chunk: 3, 6, 9 and 12
        // s.
        EXPECT_NEAR(live[i].duration, 3.0 * double(i + 1), 0.01);
        EXPECT_EQ(live[i].order, QList<int>({0, 1}));
        EXPECT_EQ(live[i].me, 0);
        EXPECT_TRUE(live[i].prints.empty());
    }
    // 1.5 s lies in the microphone's 1-2 s, and 11.4 s in the call's 11.2-11.6 s.
    EXPECT_EQ(speakerOfWordAt(live.last(), 1.5), 0);
    EXPECT_EQ(speakerOfWordAt(live.last(), 11.4), 1);
    EXPECT_EQ(outcome.statuses.first(), ConversationProcessingTexts::refiningLive());
    EXPECT_TRUE(outcome.liveStates.isEmpty());
    ASSERT_TRUE(outcome.final());
}

TEST_F(Processing, LiveStateTable)
{
    struct Case {
        const char *name;
        std::function<void(Processing &)> arrange;
        // The states expected in order; {2} also shows that the stop is reported once, though more
        // chunks follow.
        QList<int> states;
        bool live;  ///< at least one live update
        bool final; ///< a final update
        std::optional<QString> error;
    };
    const QString broken = QStringLiteral("Звук звонка пропал");
    // The position of the bad chunk decides `live`. With the second or third chunk bad, the
    // earlier ones have already given updates; with the first bad there are none.
    const Case cases[] = {
        {"a chunk one frame short stops the live text, the final pass still runs",
         [](Processing &p) { p.clips[1].frames += 1; }, {2}, true, true, std::nullopt},
        {"a feed error ends the run with its text while the live text is stopped",
         [broken](Processing &p) {
             p.clips[0].frames -= 1;
             p.failAt = std::make_pair(7.0, broken);
         },
         {2}, false, false, broken},
        {"a chunk of another rate stops the live text",
         [](Processing &p) {
             // The file holds 24000 frames at 8000 Hz, still 3 s, and the clip's count is set to
             // match below. That leaves the rate as the one thing wrong with this chunk.
             SF_INFO info{};
             info.samplerate = 8000;
             info.channels = 1;
             info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
             const Samples half(24000, 0.1f);
             SNDFILE *f = sf_open(QFile::encodeName(p.clips[2].url).constData(), SFM_WRITE, &info);
             sf_writef_float(f, half.data(), sf_count_t(half.size()));
             sf_close(f);
             p.clips[2].frames = 24000;
         },
         {2}, true, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so no chunk or assembled track of the case before is taken for
        // this one's.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        clips.clear();
        failAt.reset();
        writeCapture(tone(12, {{1, 2}, {4, 5}, {7, 8}, {10, 11}}), Samples(12 * 16000, 0.0f));
        sealAt = 13;
        // After writeCapture, because the cases change the clips and files it has just made.
        c.arrange(*this);
        const Outcome outcome = process();
        EXPECT_EQ(outcome.liveStates, c.states);
        EXPECT_EQ(!outcome.live().isEmpty(), c.live);
        EXPECT_TRUE(outcome.statuses.contains(ConversationProcessingTexts::livePaused()));
        // A case with neither an error nor a final update expected makes no claim about how its
        // run ends; the rate case is one.
        if (c.error) {
            EXPECT_EQ(outcome.error, c.error);
        } else if (c.final) {
            EXPECT_FALSE(outcome.error);
            EXPECT_TRUE(outcome.final());
        }
    }
}

TEST_F(Processing, AMissingCallChunkKeepsTheRestInMixedMode)
{
    // The call is silent over 3-6 s, the chunk whose call file is removed, so no word of it is
    // lost. It speaks again at 8.2 s, where both track files exist.
    writeCapture(tone(12, {{1, 2}, {4, 5}, {7, 8}, {10, 11}}), tone(12, {{2.2, 2.6}, {8.2, 8.6}}, 0.15f));
    QFile::remove(folder + QStringLiteral("/call-0001.caf"));
    sealAt = 13;
    const Outcome outcome = process();
    ASSERT_FALSE(outcome.error);
    const auto live = outcome.live();
    ASSERT_EQ(live.size(), 4);
    EXPECT_EQ(live[0].me, 0) << "the first chunk still had both tracks";
    // The third and fourth chunks have both tracks again, yet the run stays with the mix: one
    // speaker, and nobody marked as the user.
    for (qsizetype i = 1; i < live.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(live[i].me, std::nullopt);
        EXPECT_EQ(live[i].order, QList<int>({0}));
    }
}

TEST_F(Processing, FailedLivePassesBackOffAndASuccessResets)
{
    // 90 s of chunks; the first three live transcriptions fail.
    Samples mic(90 * 16000, 0.0f);
    // One loud second in the middle of every 3 s, so each of the 30 chunks has a word to find.
    for (int s = 0; s < 90; s += 3)
        for (auto i = std::size_t((s + 1) * 16000); i < std::size_t((s + 2) * 16000); ++i)
            mic[i] = 0.3f * float(std::sin(double(i)));
    // No track files: the live passes have the mix alone.
    writeCapture(mic, Samples(mic.size(), 0.0f), 3, false);
    recognition->failingTranscriptions = 3;
    sealAt = 100;
    const Outcome outcome = process();
    ASSERT_FALSE(outcome.error);
    // Three failures, the success after them and at least one pass more.
    ASSERT_GE(recognition->transcribedAt.size(), 5);
    // Seconds since the first attempt, on the virtual clock.
    const auto at = [&](int i) { return toSeconds(recognition->transcribedAt[i] - recognition->transcribedAt[0]); };
    // Chunks close every 3 s, so a retry comes with the first chunk after the wait.
    EXPECT_GE(at(1), 10);
    // The wait of 10 s, up to 3 s until a chunk closes, and half a second to spare. After a
    // failure at 3 s the wait ends at 13 s and the next chunk closes at 15 s, a gap of about 12.
    EXPECT_LT(at(1), 13.5);
    EXPECT_GE(at(2) - at(1), 20);
    EXPECT_LT(at(2) - at(1), 23.5);
    EXPECT_GE(at(3) - at(2), 40);
    EXPECT_LT(at(3) - at(2), 43.5);
    // Three failures in a row report the pause once, and the first success reports the return.
    EXPECT_EQ(outcome.liveStates, QList<int>({1, 0}));
    EXPECT_EQ(outcome.statuses.count(ConversationProcessingTexts::livePaused()), 1);
}

TEST_F(Processing, LivePassesStopAtTheTwoHourLimit)
{
    // A capture of 7,200 s and then 3, 3 and 0.5 s: passes at 7,200, 7,203 and 7,206 s of
    // audio; at 7,206.5 s the live text pauses (the limit's error is no failure of the run).
    // The chunks are 1 kHz files, so the test writes little; the run holds 16 kHz in memory.
    const auto write = [this](int index, std::size_t frames) {
        SF_INFO info{};
        info.samplerate = 1000;
        info.channels = 1;
        info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
        const QString name = QString::asprintf("%s/chunk-%04d.caf", qPrintable(folder), index);
        SNDFILE *file = sf_open(QFile::encodeName(name).constData(), SFM_WRITE, &info);
        // Inside a lambda this returns from the lambda alone; the test itself goes on.
        ASSERT_NE(file, nullptr);
        const std::vector<short> silence(frames, 0);
        sf_writef_short(file, silence.data(), sf_count_t(frames));
        sf_close(file);
        // The run reads no clip times: here they only pace the feed, a clip a second.
        clips.append(ConversationClip{name, index, double(index), double(index + 1), qint64(frames)});
    };
    // 7,200,000 frames at 1000 Hz are 7,200 s, so the first live pass already covers two hours.
    write(0, 7'200'000);
    write(1, 3000);
    write(2, 3000);
    write(3, 500);
    // Far beyond the error at 6 s, so the feed is not sealed before the run ends and no final pass
    // starts.
    sealAt = 100;
    failAt = std::make_pair(6.0, QStringLiteral("Запись остановлена"));
    const Outcome outcome = process();
    EXPECT_EQ(outcome.error, QStringLiteral("Запись остановлена"));
    QList<double> durations;
    for (const auto &update : outcome.live())
        durations.append(update.duration);
    // The chunk that brings the audio to 7,206.5 s gives no update.
    EXPECT_EQ(durations, QList<double>({7200, 7203, 7206}));
    EXPECT_EQ(outcome.liveStates, QList<int>({1}));
    EXPECT_EQ(outcome.statuses.count(ConversationProcessingTexts::livePaused()), 1);
    EXPECT_EQ(outcome.statuses.last(), ConversationProcessingTexts::livePaused());
    EXPECT_FALSE(outcome.final());
}

TEST_F(Processing, BusySpeakerModelsAtTheStop)
{
    // Four refusals leave the fifth attempt to succeed; with five the run gives up with the
    // recogniser's own error.
    for (const auto &[busy, succeeds] : {std::pair{4, true}, std::pair{5, false}}) {
        SCOPED_TRACE(busy);
        clips.clear();
        writeCapture(tone(6, {{1, 3}}), Samples(6 * 16000, 0.0f));
        recognition->busyBegins = busy;
        recognition->begun.clear();
        // The clock runs on from one turn of the loop to the next, so the time is taken as a
        // difference. It is 8 s in both turns: no pause follows the fifth attempt, even when that
        // fails.
        const Duration before = clock.uptimeNow();
        const Outcome outcome = process();
        EXPECT_EQ(outcome.final().has_value(), succeeds);
        if (!succeeds) {
            EXPECT_EQ(outcome.error, QStringLiteral("busy"));
        } else {
            EXPECT_FALSE(outcome.error);
        }
        // Four pauses of 2 s before the fifth attempt.
        EXPECT_NEAR(toSeconds(clock.uptimeNow() - before), 8, 0.01);
    }
}

// --- the final pass ------------------------------------------------------------------------------

TEST_F(Processing, EchoOfTheCallIsRemovedUnlessOnHeadphones)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> output;
        int micWords;
    };
    const Case cases[] = {
        {"headphones keep every microphone word", QByteArray(R"({"output":"headphones"})"), 2},
        {"speakers remove the echo", QByteArray(R"({"output":"speakers"})"), 1},
        {"no file removes the echo", std::nullopt, 1},
        {"an unreadable file removes the echo", QByteArray("{"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the output.json of the case before; the "no file" case depends on that.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        clips.clear();
        // The microphone speaks at 1-2 s and 6-7 s; the call at 1.5-2.7 s (the same word 0.5 s on).
        writeCapture(tone(9, {{1, 2}, {6, 7}}), tone(9, {{1.5, 2.7}}, 0.3f));
        if (c.output)
            vesko::test::TestEnvironment::writeFile(folder + QStringLiteral("/output.json"), *c.output);
        const Outcome outcome = process();
        ASSERT_TRUE(outcome.final());
        // The microphone's word at 1-2 s overlaps the call's and goes as echo; the one at 6-7 s
        // has nothing near it in the call and stays. So 2 words become 1.
        EXPECT_EQ(wordsOfSpeaker(*outcome.final(), 0), c.micWords);
        // The call's own word stays in all four cases: the removal touches the microphone's side
        // alone.
        EXPECT_EQ(wordsOfSpeaker(*outcome.final(), 1), 1);
    }
}

// Two tracks: the sides are the speakers; a silent call: the mix, one speaker per region.
TEST_F(Processing, TheSidesAreTheSpeakers)
{
    for (const bool twoTrack : {false, true}) {
        SCOPED_TRACE(twoTrack);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        clips.clear();
        // The silent call is still written as track files full of zeros, so it is the content of
        // the track, not a missing file, that makes the run use the mix.
        writeCapture(tone(10, {{5, 8}}), twoTrack ? tone(10, {{0.5, 3.5}}) : Samples(10 * 16000, 0.0f));
        const Outcome outcome = process();
        ASSERT_FALSE(outcome.error);
        ASSERT_TRUE(outcome.final());
        const auto update = *outcome.final();
        EXPECT_TRUE(update.prints.empty());
        if (twoTrack) {
            EXPECT_EQ(update.me, 0);
            EXPECT_EQ(update.order, QList<int>({0, 1}));
            EXPECT_EQ(speakerOfWordAt(update, 6), 0);
            EXPECT_EQ(speakerOfWordAt(update, 2), 1);
        } else {
            // In a mix nothing tells which voice is the user's, so `me` stays empty and the one
            // speaker is 0.
            EXPECT_EQ(update.me, std::nullopt);
            EXPECT_EQ(update.order, QList<int>({0}));
            EXPECT_EQ(speakerOfWordAt(update, 6), 0);
        }
    }
}

/// A voice-like buzz at `pitch` over [from, to) seconds, added into `track`.
void addVoice(Samples &track, double from, double to, double pitch)
{
    // The pitch and its third harmonic at half strength, so the peak is at most 0.2 * 1.5 = 0.3.
    // It adds to what the track holds, unlike `tone`, which overwrites.
    for (auto i = std::size_t(from * 16000); i < std::min(track.size(), std::size_t(to * 16000)); ++i) {
        const double t = double(i) / 16000;
        track[i] += 0.2f * float(std::sin(2 * M_PI * pitch * t) + 0.5 * std::sin(2 * M_PI * 3 * pitch * t));
    }
}

// With the speaker pack the call side is split into its voices (the user stays 0, a given
// count includes the user) and each speaker gets a print; a damaged pack leaves the sides as
// the speakers, without prints, and the run goes on.
TEST_F(Processing, TheSpeakerPackSplitsTheCallIntoItsVoices)
{
    const QString pack = env.root() + QStringLiteral("/speakers");
    speaker::installSpeakerEncoder(speaker::test::torchFile(speaker::test::smallEncoder(2, 8)), pack.toStdString());
    Samples mic(std::size_t(24 * 16000), 0.0f), call = mic;
    // The user at 1-5 s, then two call voices of clearly different pitch at 6-13 and 14-22 s. The
    // sides do not overlap in time, so nothing here counts as echo.
    addVoice(mic, 1, 5, 180);
    addVoice(call, 6, 13, 110);
    addVoice(call, 14, 22, 290);
    writeCapture(mic, call);
    speakerPack = pack;
    ConversationRecord saved; // the last run's dialogue, as a record keeps it
    // 3 allows two voices on the call, 2 allows one, and without a hint the run settles the number
    // itself.
    for (const std::optional<int> hint : {std::optional<int>(3), std::optional<int>(2), std::optional<int>()}) {
        SCOPED_TRACE(hint ? *hint : -1);
        speakerHint = hint;
        const Outcome outcome = process();
        ASSERT_FALSE(outcome.error) << outcome.error->toStdString();
        ASSERT_TRUE(outcome.final());
        const auto update = *outcome.final();
        EXPECT_EQ(update.me, 0);
        EXPECT_EQ(speakerOfWordAt(update, 3), 0);
        std::set<int> callSpeakers;
        // The user stops at 5 s and the call starts at 6 s, so a stretch starting from 5.5 s on
        // belongs to the call.
        for (const auto &voice : update.voices)
            if (voice.start >= 5.5)
                callSpeakers.insert(voice.speaker);
        ASSERT_FALSE(callSpeakers.empty());
        // The set is sorted, so its first entry is the lowest number; at 1 or more, no call voice
        // has taken the user's 0.
        EXPECT_GE(*callSpeakers.begin(), 1);
        if (hint) {
            EXPECT_LE(int(callSpeakers.size()), *hint - 1);
        }
        EXPECT_TRUE(outcome.statuses.contains(ConversationProcessingTexts::rememberingVoices()));
        ASSERT_TRUE(update.prints.count(0));
        EXPECT_EQ(update.prints.at(0).size(), 128);
        for (const int who : callSpeakers) {
            // A print is not required for each call speaker, but one that exists must have the
            // full 128 values.
            if (update.prints.count(who)) {
                EXPECT_EQ(update.prints.at(who).size(), 128);
            }
        }
        // Overwritten in each round, so the record ends with the turns of the run without a hint.
        saved.turns = update.turns;
    }
    // The prints of the saved record come from its folder again: the user's from the microphone.
    const auto relearned = recordVoicePrints(pack, folder, saved, 0);
    ASSERT_TRUE(relearned);
    ASSERT_TRUE(relearned->count(0));
    EXPECT_EQ(relearned->at(0).size(), 128);
    // Truncated: refused when it loads, and the run is as without the pack.
    const QString file = pack + QLatin1Char('/') + QLatin1String(speaker::speakerEncoderFile);
    // Cut in half on disk after the good runs; the calls below have to load the pack again to
    // notice.
    QFile::resize(file, QFileInfo(file).size() / 2);
    speakerHint.reset();
    EXPECT_FALSE(recordVoicePrints(pack, folder, saved, 0)) << "no printer, no prints";
    const Outcome outcome = process();
    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.final());
    EXPECT_TRUE(outcome.final()->prints.empty());
    EXPECT_EQ(outcome.final()->order, QList<int>({0, 1}));
    // 10 s lies in the first call voice. With the pack refused the whole call side is speaker 1
    // again.
    EXPECT_EQ(speakerOfWordAt(*outcome.final(), 10), 1);
}

namespace {

/// Nine minutes of a call: the microphone speaks 1.5 s of every 6 s, the call 1.5 s later
/// (with their pauses shortened, about 21 pieces of the two tracks).
std::pair<Samples, Samples> longCall()
{
    const double seconds = 540;
    Samples mic(std::size_t(seconds * 16000), 0.0f), call = mic;
    // 540 / 6 gives 90 rounds, the last starting at 534 s. The bound keeps the copies below inside
    // the tracks.
    for (double at = 0; at + 6 <= seconds; at += 6) {
        const Samples m = tone(6, {{1, 2.5}}), c = tone(6, {{3.5, 4.8}}, 0.25f);
        std::copy(m.begin(), m.end(), mic.begin() + std::ptrdiff_t(at * 16000));
        std::copy(c.begin(), c.end(), call.begin() + std::ptrdiff_t(at * 16000));
    }
    return {mic, call};
}

} // namespace

// The final pass hands the pieces over in handfuls; recognised side by side (out of turn, on
// other threads), they give the very dialogue of pieces recognised one after another.
TEST_F(Processing, PiecesRecognisedSideBySideGiveTheDialogueOfPiecesInTurn)
{
    const auto [mic, call] = longCall();
    // Written once, before the loop: both runs work on the same files, so a difference in the
    // dialogue can come only from the way the pieces are recognised.
    writeCapture(mic, call);
    std::optional<ConversationUpdate> inTurn;
    for (const bool sideBySide : {false, true}) {
        SCOPED_TRACE(sideBySide);
        recognition->sideBySide = sideBySide;
        // Cleared so that the count below belongs to this run alone.
        recognition->handfuls.clear();
        const Outcome outcome = process();
        ASSERT_FALSE(outcome.error) << outcome.error->toStdString();
        ASSERT_TRUE(outcome.final());
        EXPECT_GT(recognition->handfuls.size(), 1) << "more pieces than one handful";
        EXPECT_EQ(outcome.statuses, QStringList({ConversationProcessingTexts::collecting(), ConversationProcessingTexts::recognising(),
                                                 ConversationProcessingTexts::findingSpeakers()}));
        const ConversationUpdate update = *outcome.final();
        // Each side speaks 90 times, so the bound is loose. It is there so that the comparison
        // below is not between two empty dialogues.
        EXPECT_GT(wordsOfSpeaker(update, 0), 20);
        EXPECT_GT(wordsOfSpeaker(update, 1), 20);
        // The first round recognises in turn and becomes the reference; the second is compared
        // with it.
        if (!inTurn) {
            inTurn = update;
            continue;
        }
        // Exact equality, not nearness: the order in which pieces finish must not shift even a
        // word's time.
        EXPECT_EQ(update.words, inTurn->words);
        EXPECT_EQ(update.turns, inTurn->turns);
        EXPECT_EQ(update.voices, inTurn->voices);
        EXPECT_EQ(update.order, inTurn->order);
        EXPECT_EQ(update.me, inTurn->me);
        EXPECT_EQ(update.duration, inTurn->duration);
    }
}

// Cancelled while a handful is recognised, the run ends cancelled: no dialogue is handed over,
// the speakers are never looked for, the session is closed, and the folder holds what a whole
// run leaves (the assembled tracks) and nothing else.
TEST_F(Processing, CancelledDuringTheFinalPassHandsOverNothing)
{
    const auto [mic, call] = longCall();
    writeCapture(mic, call);
    recognition->sideBySide = true;
    // A whole run without a cancellation. Its outcome is not needed, only the files it leaves,
    // which are listed next.
    process();
    // Hidden files are listed too, so a leftover temporary file with a dotted name would show.
    const QStringList whole = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const bool sideBySide : {false, true}) {
        SCOPED_TRACE(sideBySide);
        recognition->sideBySide = sideBySide;
        recognition->handfuls.clear();
        recognition->ended.clear();
        // The first round has cancelled the old source; with it the second would start already
        // cancelled.
        cancel = CancellationSource();
        // Cancels in the first handful, which transcribeEach has counted before it calls the hook.
        // The audio is long enough for more than one handful, so a run that ignored the
        // cancellation would go on to a second.
        recognition->duringHandful = [this] {
            if (recognition->handfuls.size() == 1)
                cancel.cancel();
        };
        const Outcome outcome = process();
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_FALSE(outcome.error);
        EXPECT_TRUE(outcome.updates.isEmpty());
        EXPECT_EQ(outcome.statuses, QStringList({ConversationProcessingTexts::collecting(), ConversationProcessingTexts::recognising()}));
        EXPECT_EQ(recognition->handfuls.size(), 1) << "no handful after the cancellation";
        EXPECT_EQ(recognition->ended.size(), 1);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), whole);
    }
}

// --- the capture controller ----------------------------------------------------------------------

class GatedRecorder final : public ConversationCapturing {
public:
    // Starts at 0, so a start with `wait` set blocks until the test releases it.
    std::binary_semaphore gate{0};
    std::binary_semaphore entered{0}; ///< released when a gated start has begun to wait
    // Atomic, as are the fields below, because start and stop run on the capture queue while the
    // test reads them from its own thread.
    std::atomic<bool> running{false};
    std::atomic<int> stops{0};
    std::atomic<bool> startedOnQueue{false}, stoppedOnQueue{false};
    // Thrown from start when set, after any wait and before `running` turns true, so a failed
    // start does not look like a running one.
    std::exception_ptr failure;
    bool wait = false;
    // Null until the control's factory hands it over; start and stop check it before asking
    // whether they run on it.
    std::shared_ptr<CaptureQueue> queue;

    ConversationCaptureState state() const override { return {}; }
    void schedule(std::function<void()> completion) override
    {
        stop();
        if (completion)
            completion();
    }
    void start() override
    {
        startedOnQueue = queue && queue->isCurrent();
        if (wait) {
            // Announced before blocking on the gate. The other way round, the test would wait for
            // a start that is itself waiting for the test.
            entered.release();
            gate.acquire();
        }
        if (failure)
            std::rethrow_exception(failure);
        running = true;
    }
    void stop() override
    {
        stoppedOnQueue = queue && queue->isCurrent();
        running = false;
        ++stops;
    }
};

class CaptureControl : public vesko::test::IsolatedTest {
public:
    std::shared_ptr<GatedRecorder> recorder = std::make_shared<GatedRecorder>();
    double chunk = 0;
    QString label;
    // Declared after the fields its factory writes to, so they exist before it and outlive it. The
    // factory reads `recorder` through `this` at the time of the call, so a test may put in
    // another recorder between starts.
    ConversationCaptureControl control{Clock::system(),
                                       [this](const QString &, std::shared_ptr<ConversationCaptureLog>,
                                              std::shared_ptr<CaptureQueue> queue, double seconds) {
                                           recorder->queue = queue;
                                           chunk = seconds;
                                           label = queue->label();
                                           return recorder;
                                       }};

    // The folder is made first, so the log has a place to write. Later calls name the same folder,
    // and their lines gather in one file.
    std::shared_ptr<ConversationCaptureLog> log()
    {
        QDir().mkpath(env.root() + QStringLiteral("/c"));
        return std::make_shared<ConversationCaptureLog>(env.root() + QStringLiteral("/c"));
    }
    // Reduces a start to one string to compare: "started", "null", "cancelled", the message shown
    // to the user, or "other".
    QString outcomeOf(CancellationToken token = {})
    {
        try {
            auto started = vesko::test::runTask(control.start(env.root() + QStringLiteral("/c"), log(), token));
            return started ? QStringLiteral("started") : QStringLiteral("null");
        } catch (const CancelledError &) {
            return QStringLiteral("cancelled");
        } catch (...) {
            try {
                // The error goes through the translation first and is thrown again, so the
                // handlers see its result: a ConversationError has a message to show, and other
                // types come out as "other".
                std::rethrow_exception(conversationMicrophoneError(std::current_exception()));
            } catch (const ConversationError &e) {
                return e.message();
            } catch (...) {
                return QStringLiteral("other");
            }
        }
    }
};

TEST_F(CaptureControl, StartsOnItsOwnQueueWithThreeSecondChunks)
{
    EXPECT_EQ(outcomeOf(), QStringLiteral("started"));
    EXPECT_TRUE(recorder->running);
    EXPECT_TRUE(recorder->startedOnQueue);
    EXPECT_EQ(chunk, 3);
    EXPECT_EQ(label, QStringLiteral("vesko.conversation.capture-control"));
    EXPECT_EQ(recorder->stops, 0);
}

TEST_F(CaptureControl, CancelledMidStartLeavesNothingRunning)
{
    recorder->wait = true;
    CancellationSource source;
    std::thread release([&] {
        // Cancels once the start is under way.
        EXPECT_TRUE(recorder->entered.try_acquire_for(std::chrono::seconds(10))) << "the start never began";
        // Reached even if the wait above times out, since EXPECT does not return. The gate is then
        // released in either case, and a start held there cannot hang the test.
        source.cancel();
        recorder->gate.release();
    });
    EXPECT_EQ(outcomeOf(source.token()), QStringLiteral("cancelled"));
    release.join();
    // The recorder's start does finish once the gate opens and sets `running`; the one stop after
    // it, on the capture queue, is what clears it again.
    EXPECT_FALSE(recorder->running);
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_TRUE(recorder->stoppedOnQueue);
}

TEST_F(CaptureControl, FailuresAreStoppedAndWorded)
{
    const QString busy = QStringLiteral("Микрофон сейчас занят другим приложением. Попробуй ещё раз чуть позже.");
    struct Case {
        const char *name;
        std::exception_ptr error;
        QString expected;
    };
    // Errors of the audio system share one text about a busy microphone, a ConversationError keeps
    // its own message, and a file error does not become a ConversationError, hence "other".
    const Case cases[] = {
        {"audio graph", std::make_exception_ptr(AudioNativeError(kAudioEngineErrorDomain, -1)), busy},
        {"status code", std::make_exception_ptr(AudioNativeError(AudioStatus::domain, AudioStatus::badDevice)), busy},
        {"input tap", std::make_exception_ptr(AudioNativeError(kAudioInputErrorDomain, 3)), busy},
        {"pulse failure", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::device_or_resource_busy))), busy},
        {"own message", std::make_exception_ptr(conversationError(QStringLiteral("Нет места"))), QStringLiteral("Нет места")},
        {"file error domain", std::make_exception_ptr(AudioNativeError::file(FileErrorCode::fileWriteOutOfSpace)), QStringLiteral("other")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so the stop count starts at 0 and must end at exactly 1.
        recorder = std::make_shared<GatedRecorder>();
        recorder->failure = c.error;
        EXPECT_EQ(outcomeOf(), c.expected);
        EXPECT_EQ(recorder->stops, 1);
        EXPECT_FALSE(recorder->running);
    }
    // Every attempt left its line in the capture log.
    const QByteArray lines = vesko::test::TestEnvironment::readFile(env.root() + QStringLiteral("/c/capture-events.jsonl"));
    // All six attempts log to the same file, so the count also shows that a later attempt does not
    // overwrite the lines of an earlier one.
    EXPECT_EQ(lines.count("\"capture_preparing\""), qsizetype(std::size(cases)));
}

} // namespace vesko::processingtest
