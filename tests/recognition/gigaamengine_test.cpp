// The recognition service running the GigaAM network itself, on the small random model of
// the engine's fixtures, and the budget of a request.
#include "coroutinetest.h"
#include "diagnosticlogger.h"
#include "enginerecognizers.h"
#include "localrecognitionservice.h"
#include "randommodel.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <gigaam/tensorlayer.h>
#include <gigaam/tensorlayer.h>
#include <speech/texts.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace vesko;
using vesko::test::runTask;
using E = LocalRecognitionEngine;

namespace {

gigaam::GigaAMHyperParams smallParams() { return gigaam::test::smallModelParams(); }

// A canonical 16 kHz mono 16-bit WAV with a noisy tone.
void writeWav(const QString &path, double seconds)
{
    // 16000 samples a second, so 2.0 s gives 32000 samples or 64000 bytes of data.
    const int n = int(seconds * 16000);
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    // WAV numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    // A fixed seed, so each run writes the same file.
    QRandomGenerator random(7);
    // The tone reaches 8000 and the noise lies between -1000 and 999, so the sum stays well inside
    // 16 bits.
    for (int i = 0; i < n; ++i)
        out << qint16(8000 * std::sin(i * 0.05) + random.bounded(2000) - 1000);
    QByteArray header;
    QDataStream h(&header, QIODevice::WriteOnly);
    h.setByteOrder(QDataStream::LittleEndian);
    // Raw writes, because streaming a C string with << would put its length in front of the tag.
    h.writeRawData("RIFF", 4);
    // The size field leaves out its own 8-byte chunk header: 44 header bytes less 8 is 36, which
    // gives 64036 for two seconds.
    h << quint32(36 + pcm.size());
    h.writeRawData("WAVEfmt ", 8);
    // Chunk size 16, format 1 (integer PCM), one channel, 16000 Hz, 32000 bytes a second, 2 bytes
    // a frame, 16 bits a sample.
    h << quint32(16) << quint16(1) << quint16(1) << quint32(16000) << quint32(32000) << quint16(2) << quint16(16);
    h.writeRawData("data", 4);
    h << quint32(pcm.size());
    vesko::test::TestEnvironment::writeFile(path, header + pcm);
}

// The fixture's clip, on which the small network emits tokens, as a 32-bit float WAV.
void writeFixtureClip(const QString &path)
{
    // The source tree is found through VESKO_SOURCE_DIR, which must be set for the tests that read
    // fixtures.
    gigaam::GigaAMTensorStore fixture(std::filesystem::path(qEnvironmentVariable("VESKO_SOURCE_DIR").toStdString())
                                      / "tests/gigaam/fixtures/small_model/expected.safetensors");
    const gigaam::Tensor audio = fixture.array("audio");
    // Takes the samples as they lie in memory, 4 bytes each; QByteArray copies them here.
    QByteArray data(reinterpret_cast<const char *>(audio.data()), qsizetype(audio.size()) * 4);
    QByteArray header;
    QDataStream h(&header, QIODevice::WriteOnly);
    h.setByteOrder(QDataStream::LittleEndian);
    h.writeRawData("RIFF", 4);
    h << quint32(36 + data.size());
    h.writeRawData("WAVEfmt ", 8);
    // Format 3 is floating point; with 4 bytes a sample the rate becomes 64000 bytes a second.
    h << quint32(16) << quint16(3) << quint16(1) << quint32(16000) << quint32(64000) << quint16(4) << quint16(32);
    h.writeRawData("data", 4);
    h << quint32(data.size());
    vesko::test::TestEnvironment::writeFile(path, header + data);
}

// Gives each test a service with both GigaAM engines installed from the same fixture files. The
// service works through pointers to the factory and the clock, so they are declared before it and
// destroyed after it.
class GigaAMEngine : public vesko::test::IsolatedTest {
protected:
    GigaAMRecognizerFactory factory{smallParams()};
    VirtualClock clock;
    std::unique_ptr<LocalRecognitionService> service;

    void SetUp() override
    {
        // Under the default root: an installed GigaAM takes the conversations there.
        LocalRecognitionService::Dependencies deps;
        deps.clock = &clock;
        deps.recognizers = &factory;
        service = std::make_unique<LocalRecognitionService>(std::move(deps));
        const QString fixtures = qEnvironmentVariable("VESKO_SOURCE_DIR") + QStringLiteral("/tests/gigaam/fixtures/small_model");
        // The two engines have folders of their own but identical contents, so differences in
        // their results come from the recognizers and not from the weights.
        for (E engine : {E::gigaam, E::gigaamCoreML}) {
            const QString folder = service->root() + QLatin1Char('/') + localengine::modelFolderName(engine);
            QDir().mkpath(folder);
            for (const QString &name : QDir(fixtures).entryList(QDir::Files))
                QFile::copy(fixtures + QLatin1Char('/') + name, folder + QLatin1Char('/') + name);
            // Comes after the copies, when the folder is complete. With the Core ML engine's
            // manifest in place, conversations choose GigaAM.
            InstallationChecks(service->root()).writeInstallationManifest(engine);
        }
    }
};

} // namespace

TEST_F(GigaAMEngine, TranscribesAFileAndAClipOnTheRealNetwork)
{
    const QString wav = env.root() + QStringLiteral("/speech.wav");
    writeWav(wav, 2.0);
    const QString text = runTask(service->transcribe(wav, E::gigaam, QStringLiteral("ru"), std::nullopt), std::chrono::seconds(60));
    // The weights are random, so there is no expected text to compare with; what can be checked is
    // that the service trims it.
    EXPECT_EQ(text, text.trimmed());
    EXPECT_EQ(service->loadedEngine(), E::gigaam);

    // The clip below is sent between the begin and the end of a session, under the same
    // conversation id.
    runTask(service->beginConversationSession(QStringLiteral("C")), std::chrono::seconds(60));
    // One second at 16 kHz.
    std::vector<float> samples(16000);
    for (int i = 0; i < 16000; ++i)
        samples[i] = 0.3f * std::sin(i * 0.05f);
    const auto words = runTask(service->transcribeConversationClip(samples, QStringLiteral("C")), std::chrono::seconds(60));
    // Checks the order of the times alone. The random network may find no word in a plain tone,
    // and an empty list passes.
    for (const auto &w : words)
        EXPECT_LE(w.start, w.end);
    service->endConversationSession(QStringLiteral("C"));
}

namespace {

/// The system clock, but the uptime's nth reading (a request's checks read it) cancels a source.
class CancellingClock final : public Clock {
public:
    // Replaced by a fresh source for each cancelled run, as a cancelled one cannot be used again.
    CancellationSource source;
    // Mutable because uptimeNow() is const, atomic because several lanes read the clock at once.
    mutable std::atomic<int> readings{0};
    // At 0 the clock just counts: the first reading is already number 1, so 0 is not matched.
    int cancelAt = 0;

    QDateTime wallNow() const override { return Clock::system().wallNow(); }
    Duration continuousNow() const override { return Clock::system().continuousNow(); }
    Duration uptimeNow() const override
    {
        // The increment and the comparison use one atomic result, so exactly one reading gets the
        // chosen number, whichever lane makes it.
        if (++readings == cancelAt)
            source.cancel();
        return Clock::system().uptimeNow();
    }
    TimerId schedule(Duration delay, QObject *context, std::function<void()> callback) override
    {
        return Clock::system().schedule(delay, context, std::move(callback));
    }
    void cancel(TimerId id) override { Clock::system().cancel(id); }
};

/// The fixture's clip (the small network emits tokens for it) cut and repeated into clips of
/// 0.5 to 25 s.
std::vector<std::vector<float>> conversationClips()
{
    gigaam::GigaAMTensorStore fixture(std::filesystem::path(qEnvironmentVariable("VESKO_SOURCE_DIR").toStdString())
                                      / "tests/gigaam/fixtures/small_model/expected.safetensors");
    const gigaam::Tensor audio = fixture.array("audio");
    std::vector<std::vector<float>> clips;
    // Lengths are mixed on purpose: short clips sit next to long ones, so answers put in order of
    // completion would not match the clips' order.
    for (const int seconds : {3, 18, 1, 7, 25, 12, 6, 9}) {
        // The entry 1 is halved to 8000 samples, the 0.5 s clip; 25 gives 400000.
        std::vector<float> clip(std::size_t(seconds * 16000) / (seconds == 1 ? 2 : 1));
        // The index wraps at the end of the fixture's audio, so a longer clip repeats it and a
        // shorter one is its beginning.
        for (std::size_t i = 0; i < clip.size(); ++i)
            clip[i] = audio.data()[i % std::size_t(audio.size())];
        clips.push_back(std::move(clip));
    }
    return clips;
}

} // namespace

// The clips of a handful, recognised side by side on the engine's lanes, give each clip's
// words as it gives them alone, in the clips' order.
TEST_F(GigaAMEngine, AHandfulOfClipsSideBySideGivesEachClipsOwnWords)
{
    // The pool is shared by the whole process, so the thread count is remembered here and put back
    // at the end.
    gigaam::ComputePool &pool = gigaam::ComputePool::shared();
    const int threads = pool.threadCount();
    pool.setThreadCount(8); // two lanes of four threads
    runTask(service->beginConversationSession(QStringLiteral("C")), std::chrono::seconds(60));
    const std::vector<std::vector<float>> clips = conversationClips();
    std::vector<std::vector<GigaAMTimedWord>> alone;
    std::size_t words = 0;
    // Each clip by itself first, as the reference for the run side by side.
    for (const auto &clip : clips) {
        alone.push_back(runTask(service->transcribeConversationClip(clip, QStringLiteral("C")), std::chrono::seconds(60)));
        words += alone.back().size();
    }
    // Without a single word, the comparison below would be between empty lists and prove nothing.
    ASSERT_GT(words, 0u);
    const auto handful = runTask(service->transcribeConversationClips(clips, QStringLiteral("C")), std::chrono::seconds(60));
    // Compares the words with their times, clip by clip, so a swapped clip or a shifted time
    // fails.
    EXPECT_EQ(handful, alone);
    EXPECT_FALSE(service->isBusy());
    service->endConversationSession(QStringLiteral("C"));
    pool.setThreadCount(threads);
}

// Cancelled while its lanes run, a handful ends as cancelled, whatever the lane that sees it,
// and leaves the service free and the engine whole for the next.
TEST_F(GigaAMEngine, AHandfulCancelledMidwayEndsCancelledAndTheNextIsWhole)
{
    gigaam::ComputePool &pool = gigaam::ComputePool::shared();
    const int threads = pool.threadCount();
    pool.setThreadCount(8);
    CancellingClock cancelling;
    // The counting clock goes to the recognizers while the service keeps the virtual one, so the
    // readings counted are those made on the recognizers' side.
    GigaAMRecognizerFactory recognizers(smallParams(), &cancelling);
    LocalRecognitionService::Dependencies deps;
    // The same root, so this second service finds the models SetUp() installed.
    deps.root = service->root();
    deps.clock = &clock;
    deps.recognizers = &recognizers;
    LocalRecognitionService own(std::move(deps));
    runTask(own.beginConversationSession(QStringLiteral("C")), std::chrono::seconds(60));
    const std::vector<std::vector<float>> clips = conversationClips();
    // A complete run with cancelAt still 0. It gives both the expected result and the number of
    // readings from which the cancelling points are taken.
    const auto whole = runTask(own.transcribeConversationClips(clips, QStringLiteral("C")), std::chrono::seconds(60));
    const int checks = cancelling.readings;
    // Keeps the three points apart and short of the end: with 21 readings they would be 2, 7 and
    // 10.
    ASSERT_GT(checks, 20);

    for (const int at : {2, checks / 3, checks / 2}) {
        SCOPED_TRACE(at);
        cancelling.source = CancellationSource();
        // Counting starts anew, so that cancelAt refers to readings of this run.
        cancelling.readings = 0;
        cancelling.cancelAt = at;
        bool cancelled = false;
        try {
            runTask(own.transcribeConversationClips(clips, QStringLiteral("C"), cancelling.source.token()), std::chrono::seconds(60));
        } catch (const CancelledError &) {
            cancelled = true;
        }
        EXPECT_TRUE(cancelled);
        // A run that noticed the cancellation only when finished would have made about as many
        // readings as the complete one.
        EXPECT_LT(cancelling.readings, checks) << "the lanes stopped before the end";
        EXPECT_FALSE(own.isBusy());
        // Turns the trigger off before the follow-up run, which also gets no token of the
        // cancelled source.
        cancelling.cancelAt = 0;
        // The same recognizer is used again, so state left over from the stopped lanes would show
        // as a different result.
        EXPECT_EQ(runTask(own.transcribeConversationClips(clips, QStringLiteral("C")), std::chrono::seconds(60)), whole);
    }
    own.endConversationSession(QStringLiteral("C"));
    pool.setThreadCount(threads);
}

TEST_F(GigaAMEngine, TheGigaAMFactoryMakesGigaAMOnlyAndTheEnginesFactoryEveryEngine)
{
    // Refused because of the engine asked for, hence the service's own error type. The engines'
    // factory below does know both engines and fails on the folder, with the tensor layer's error.
    EXPECT_THROW(factory.create(E::parakeet, QStringLiteral("/nowhere")), LocalRecognitionError);
    EXPECT_THROW(factory.create(E::whisperKit, QStringLiteral("/nowhere")), LocalRecognitionError);
    // The engines' own recognizers open only a folder their installation converted.
    EngineRecognizerFactory engines(smallParams());
    EXPECT_THROW(engines.create(E::parakeet, env.root() + QStringLiteral("/nowhere")), tensor::EngineError);
    EXPECT_THROW(engines.create(E::whisperKit, env.root() + QStringLiteral("/nowhere")), tensor::EngineError);
    EXPECT_TRUE(engines.create(E::gigaam, service->root() + QLatin1Char('/') + localengine::modelFolderName(E::gigaam)));
}

TEST_F(GigaAMEngine, BothEnginesRunTheOneRecognizerAndTheCoreMLEngineDropsFillers)
{
    const QString wav = env.root() + QStringLiteral("/speech.wav");
    // The fixture's clip and not the tone, because this test needs tokens to come out.
    writeFixtureClip(wav);
    // Every piece a hesitation: the "Core ML" engine's dictation texts are empty, the other's
    // are not.
    for (E engine : {E::gigaam, E::gigaamCoreML}) {
        const QString folder = service->root() + QLatin1Char('/') + localengine::modelFolderName(engine);
        QStringList pieces;
        // Even entries are "▁Ээ," and odd ones "▁э", so whatever token the network picks reads as
        // a hesitation, with or without capital and comma.
        for (int i = 0; i < 16; ++i)
            pieces << (i % 2 ? QStringLiteral("\"▁э\"") : QStringLiteral("\"▁Ээ,\""));
        vesko::test::TestEnvironment::writeFile(folder + QStringLiteral("/tokenizer_vocab.json"),
                                                 "{\"pieces\": [" + pieces.join(u',').toUtf8() + "], \"unk_id\": 0}");
    }
    // Created after the vocabulary was rewritten, and straight from the factory, so the text is
    // seen before the service handles it.
    auto hesitant = factory.create(E::gigaam, service->root() + QLatin1Char('/') + localengine::modelFolderName(E::gigaam));
    const QString spoken = hesitant->transcribeFile(wav, std::nullopt, {});
    // Shows that the clip does yield hesitations; otherwise the empty text below could simply mean
    // that nothing was recognized.
    ASSERT_TRUE(spoken.contains(u'э')) << spoken.toStdString();
    auto cleaned = factory.create(E::gigaamCoreML, service->root() + QLatin1Char('/') + localengine::modelFolderName(E::gigaamCoreML));
    EXPECT_EQ(cleaned->transcribeFile(wav, std::nullopt, {}), QString());
}

TEST_F(GigaAMEngine, TheEnginesHonourBudgetsAndCancellation)
{
    const QString wav = env.root() + QStringLiteral("/speech.wav");
    writeWav(wav, 2.0);
    auto coreML = factory.create(E::gigaamCoreML, service->root() + QLatin1Char('/') + localengine::modelFolderName(E::gigaamCoreML));
    auto mlx = factory.create(E::gigaam, service->root() + QLatin1Char('/') + localengine::modelFolderName(E::gigaam));
    // The plain text serves as reference: the Core ML engine must give the same text with the
    // fillers removed, and a budget that is not used up must not alter it.
    const QString text = mlx->transcribeFile(wav, std::nullopt, {});
    EXPECT_EQ(coreML->transcribeFile(wav, std::nullopt, {}), QString::fromStdString(gigaam::removingFillers(text.toStdString())));
    EXPECT_EQ(coreML->transcribeFile(wav, 90.0, {}), coreML->transcribeFile(wav, std::nullopt, {}));
    // Zero and negative budgets are spent before the work starts, so both end with the deadline
    // error and not with a partial text.
    EXPECT_THROW(coreML->transcribeFile(wav, 0.0, {}), LocalInferenceDeadline);
    EXPECT_THROW(mlx->transcribeFile(wav, -5.0, {}), LocalInferenceDeadline);
    CancellationSource cancelled;
    // Cancelled before the call, so the error must come although the 90 s budget is untouched.
    cancelled.cancel();
    EXPECT_THROW(coreML->transcribeSamples(std::vector<float>(16000, 0.1f), 90.0, cancelled.token()), CancelledError);
    // Audio that cannot be opened is reported as the engine's own error, apart from deadline and
    // cancellation.
    EXPECT_THROW(coreML->transcribeFile(QStringLiteral("/nonexistent/a.wav"), std::nullopt, {}), gigaam::GigaAMError);

    const QString served = runTask(service->transcribe(wav, E::gigaamCoreML, QStringLiteral("ru"), std::nullopt),
                                   std::chrono::seconds(60));
    EXPECT_EQ(served, served.trimmed());
    EXPECT_EQ(service->loadedEngine(), E::gigaamCoreML);
}

TEST(InferenceBudget, CancellationFirstThenTheDeadlineOnTheUptimeClock)
{
    VirtualClock clock;
    CancellationSource source;
    // Budgets count from their construction, so all five start at the same virtual moment. The
    // first two share a source; the others get a token that nothing cancels.
    const InferenceBudget none(clock, std::nullopt, source.token());
    const InferenceBudget ninety(clock, 90.0, source.token());
    const InferenceBudget zero(clock, 0.0, {});
    const InferenceBudget negative(clock, -5.0, {});
    const InferenceBudget endless(clock, std::numeric_limits<double>::infinity(), {});
    EXPECT_NO_THROW(none.check());
    EXPECT_NO_THROW(ninety.check());
    EXPECT_THROW(zero.check(), LocalInferenceDeadline) << "a budget of 0 fails at the first check";
    EXPECT_THROW(negative.check(), LocalInferenceDeadline) << "a negative budget counts as 0";
    clock.advance(std::chrono::seconds(89));
    EXPECT_NO_THROW(ninety.check());
    // Exactly 90 s have now passed: the limit itself already counts as exceeded.
    clock.advance(std::chrono::seconds(1));
    EXPECT_THROW(ninety.check(), LocalInferenceDeadline);
    // An infinite budget must behave like none at all, even after ten more hours.
    clock.advance(std::chrono::hours(10));
    EXPECT_NO_THROW(none.check()) << "no budget, no deadline";
    EXPECT_NO_THROW(endless.check());
    // By now the 90 s budget has also run out, so its check has two errors to choose from.
    source.cancel();
    EXPECT_THROW(none.check(), CancelledError);
    EXPECT_THROW(ninety.check(), CancelledError) << "cancellation wins over the deadline";
}

// A model folder whose manifest is no JSON, or not the network's, fails as a folder the engine
// cannot read (the damaged-model case of the views), not as a parser's own error.
TEST_F(GigaAMEngine, AnUnreadableManifestIsAModelTheEngineCannotRead)
{
    const QString folder = service->root() + QLatin1Char('/') + localengine::modelFolderName(E::gigaamCoreML);
    // The first text lacks its closing brace and fails in parsing; the second is valid JSON with a
    // number where a file name belongs. Both have to arrive as the same error type.
    for (const QByteArray &manifest : {QByteArray("{\"layers\": \"many\""), QByteArray("{\"weights_file\": 7}")}) {
        SCOPED_TRACE(manifest.toStdString());
        // Overwrites the manifest the network is read from.
        vesko::test::TestEnvironment::writeFile(folder + QStringLiteral("/manifest.json"), manifest);
        EXPECT_THROW(factory.create(E::gigaamCoreML, folder), gigaam::GigaAMError);
    }
}

// The speech-activity detector each recognizer makes: the program's own model cuts dictations in
// their pauses and the service says so; a damaged or truncated model is refused, said once, and
// the recognizers then cut fixed windows and still recognise.
TEST_F(GigaAMEngine, ADamagedSpeechModelLeavesFixedWindowsAndIsSaidOnce)
{
    QStringList lines;
    // Added before the first load, so that the line about the working detector is the first one
    // collected.
    const int observer = DiagnosticLogger::shared().addObserver([&](DiagnosticLogger::Level level, const QString &category, const QString &message) {
        if (category == u"LocalRecognition" && (message.startsWith(u"gigaam:") || level == DiagnosticLogger::Level::Warn))
            lines.append(message);
    });
    const QString wav = env.root() + QStringLiteral("/speech.wav");
    writeFixtureClip(wav);
    runTask(service->prepare(E::gigaamCoreML), std::chrono::seconds(60));
    // Text obtained with the working detector, the reference for the services without it.
    const QString cut = runTask(service->transcribe(wav, E::gigaamCoreML, QStringLiteral("ru"), std::nullopt), std::chrono::seconds(60));

    const std::span<const uint8_t> model = speechactivity::builtinModel();
    std::vector<uint8_t> damaged(model.begin(), model.end());
    // One flipped bit leaves the length unchanged, so the damage can be noticed only from the
    // contents. The truncated copy covers the other case with its first 4096 bytes.
    damaged[700000] ^= 1;
    const std::vector<uint8_t> truncated(model.begin(), model.begin() + 4096);
    const QString folder = service->root() + QLatin1Char('/') + localengine::modelFolderName(E::gigaamCoreML);
    const std::vector<uint8_t> *refusedFiles[] = {&damaged, &truncated};
    for (const std::vector<uint8_t> *file : refusedFiles) {
        // The span does not own the bytes; the two vectors live outside the loop and so outlast
        // each factory.
        GigaAMRecognizerFactory refused(smallParams(), nullptr, std::span<const uint8_t>(file->data(), file->size()));
        // Creation succeeds without the detector: a refused speech model must not make the
        // recognizer unusable.
        EXPECT_FALSE(refused.create(E::gigaamCoreML, folder)->usesSpeechCuts());
        LocalRecognitionService::Dependencies deps;
        deps.root = service->root();
        deps.clock = &clock;
        deps.recognizers = &refused;
        LocalRecognitionService without(std::move(deps));
        // Loading through the service is what logs the speechCuts line. The direct create() above
        // adds none, which is why two files give exactly two "false" lines.
        runTask(without.prepare(E::gigaamCoreML), std::chrono::seconds(60));
        // The clip is shorter than a window: the same text either way.
        EXPECT_EQ(runTask(without.transcribe(wav, E::gigaamCoreML, QStringLiteral("ru"), std::nullopt), std::chrono::seconds(60)), cut);
    }
    // The observer writes to the local list, so it must be gone before the list is. The create()
    // below is no longer recorded.
    DiagnosticLogger::shared().removeObserver(observer);
    EXPECT_TRUE(factory.create(E::gigaamCoreML, folder)->usesSpeechCuts());
    // One "true" line and two "false" lines make three, and the check also guards the access to
    // the first element.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], u"gigaam:speechCuts=true");
    EXPECT_EQ(lines.count(u"gigaam:speechCuts=false"), 2);
    // Four recognizers were made with a refused model, two directly and two through services, yet
    // the notice appears a single time.
    EXPECT_EQ(lines.filter(u"speechActivity:unavailable").size(), 1) << "said once a process";
}
