// A conversation from stop to a readable dialogue, recognition included: ten minutes (the
// argument gives other minutes) of a two-track capture in 3 s chunks (mixed, microphone and
// call; the two sides take turns), sealed, through the application's processing pipeline on
// the GigaAM engine of the local recognition service with 8 compute threads (--threads N
// gives others). The model is the end-to-end harness's full-size one with random weights, made
// to give the bench's audio the token rate of speech: its work per second of audio is the real
// model's, its words are not. Prints the time from the start of the final pass to the
// dialogue, the peak resident memory over it, where the time went (the run's steps, the
// session's opening, each handful of pieces, the speech detector, the cuts, the record's
// save) and what it made. With --speakers (a speaker pack's folder, or the published encoder
// file "resemblyzer/pretrained.pt", converted as the installation converts it) the call side is
// diarized and voice prints taken, as in the application with its pack installed. The speech
// detector does not take the bench's tones for speech, so the diarizer would find no windows
// to embed: with --loudness it is given the speech of the track's loudness instead (the
// detector still runs, for its time), as a recording of real speech would give it work.
//
//   e2e_conversation_processing [MINUTES] [--threads N] [--speakers FOLDER|FILE [--loudness]]
#include "benchchunks.h"
#include "desktopharness.h"
#include "fmapeak.h"
#include "speakingmodel.h"

#include <conversations/processing/conversationmodels.h>
#include <conversations/processing/conversationprocessing.h>
#include <conversations/records/conversationlibrary.h>
#include <installationmanifest.h>
#include <gigaam/tensorlayer.h>
#include <recognition/gigaamrecognizers.h>
#include <recognition/localrecognitionengine.h>
#include <recognition/localrecognitionservice.h>
#include <recognition/machineconditions.h>
#include <speaker/speaker.h>
#include <support/serialexecutor.h>
#include <support/clock.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <string>

using namespace vesko;
using bench::kChunkFrames;
using bench::peakMiB;
using bench::resetPeak;
using bench::writeCaf;
using Samples = ConversationAudio::Samples;

namespace {

// Tokens a second of a speaking track (about a word a second with the random vocabulary).
constexpr double kTokensPerSecond = 3.3;

/// Seconds of CPU time the process has used, every thread's.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// A voice-like signal over [from, to) seconds of one chunk: a gliding pitch with syllables.
Samples voicedSpans(std::initializer_list<std::pair<double, double>> loud, double pitch)
{
    Samples samples(kChunkFrames, 0.0f);
    for (const auto &[from, to] : loud)
        for (auto i = std::size_t(from * 16000); i < std::size_t(to * 16000); ++i) {
            const double t = double(i) / 16000;
            const double f = pitch * (1 + 0.1 * std::sin(2 * M_PI * 3 * t));
            const double voice = std::sin(2 * M_PI * f * t) + 0.5 * std::sin(4 * M_PI * f * t) + 0.25 * std::sin(6 * M_PI * f * t);
            samples[i] = float(0.2 * voice * std::sin(M_PI * double(i % 3200) / 3200));
        }
    return samples;
}

double msSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

/// The application's recognition, with the time of the session's opening and of each handful
/// of pieces it is handed.
class TimedRecognition final : public ConversationRecognition {
public:
    struct Handful {
        qsizetype pieces = 0;
        double audioSeconds = 0, ms = 0;
        double encoderGflop = 0; ///< the encoder's work on the pieces (one window each)
    };

    explicit TimedRecognition(std::shared_ptr<ConversationRecognition> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<> begin(QString id, CancellationToken token) override
    {
        QElapsedTimer timer;
        timer.start();
        co_await m_inner->begin(std::move(id), std::move(token));
        beginMs += msSince(timer);
    }
    QCoro::Task<QList<ConversationWord>> transcribe(Samples samples, QString id, CancellationToken token) override
    {
        return m_inner->transcribe(std::move(samples), std::move(id), std::move(token));
    }
    QCoro::Task<QList<QList<ConversationWord>>> transcribeEach(QList<Samples> pieces, QString id, CancellationToken token) override
    {
        Handful handful{pieces.size(), 0, 0};
        for (const Samples &piece : std::as_const(pieces)) {
            handful.audioSeconds += double(piece.size()) / 16000;
            handful.encoderGflop += fmapeak::encoderGflop(int64_t(piece.size()) / 160 + 1); // 10 ms feature frames
        }
        QElapsedTimer timer;
        timer.start();
        QList<QList<ConversationWord>> words = co_await m_inner->transcribeEach(std::move(pieces), std::move(id), std::move(token));
        handful.ms = msSince(timer);
        handfuls.push_back(handful);
        co_return words;
    }
    void end(const QString &id) override { m_inner->end(id); }

    double beginMs = 0;
    std::vector<Handful> handfuls;

private:
    std::shared_ptr<ConversationRecognition> m_inner;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int minutes = 10, threads = 8;
    QString speakerPack;
    bool loudness = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::max(1, QByteArray(argv[++i]).toInt());
        else if (!std::strcmp(argv[i], "--speakers") && i + 1 < argc)
            speakerPack = QFileInfo(QFile::decodeName(argv[++i])).absoluteFilePath();
        else if (!std::strcmp(argv[i], "--loudness"))
            loudness = true;
        else
            minutes = std::max(1, QByteArray(argv[i]).toInt());
    }
    const int chunks = minutes * 20;
    QTemporaryDir root;
    // The engine rule looks for an installed model under the user's data folder: this run's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.path()));
    const QString folder = root.path() + QStringLiteral("/conversation");
    const QString models = localengine::defaultModelRoot();
    QString error;
    if (!e2e::installRandomLocalModel(models, &error)) {
        std::fprintf(stderr, "no model: %s\n", qPrintable(error));
        return 1;
    }
    gigaam::ComputePool::shared().setThreadCount(threads);
    {
        // Calibrated on 18 s of the microphone side as the final pass hands it over (its pauses
        // shortened), encoded as the recogniser encodes it: the words of those 18 s.
        const Samples chunk = voicedSpans({{0.2, 1.4}}, 130);
        std::vector<float> spoken;
        for (int i = 0; i < 6; ++i)
            spoken.insert(spoken.end(), chunk.begin(), chunk.end());
        std::vector<float> piece;
        for (const ConversationAudio::Piece &stretch : ConversationAudio::speechChunksWithoutPauses(spoken, 18, 6).value(0))
            piece.insert(piece.end(), spoken.begin() + stretch.start, spoken.begin() + stretch.end);
        const std::filesystem::path model = InstallationChecks(models).modelFolder(LocalRecognitionEngine::gigaamCoreML).toStdString();
        try {
            gigaam::GigaAMEncoderOutput encoded;
            {
                const gigaam::MelSpectrogramProcessor frontend(gigaam::MelSpectrogramConfig{}, model);
                const gigaam::MelFeatures mel = frontend.features(piece);
                gigaam::GigaAMTensorStore store(*gigaam::ModelBundle(model).weightsURL());
                const gigaam::GigaAMEncoder encoder(store, gigaam::GigaAMHyperParams{}.layerCount);
                encoded = encoder.encode(mel.values.data(), 64, mel.frameCount, mel.frameCount);
            }
            const float start = gigaam::test::makeRandomModelSpeak(model, encoded, double(spoken.size()) / 16000, kTokensPerSecond);
            std::printf("%-48s %9.3f         (%.1f tokens/s of a track, %.1f s of its 18 s recognised)\n", "blank head start",
                        double(start), kTokensPerSecond, double(piece.size()) / 16000);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cannot calibrate the model: %s\n", e.what());
            return 1;
        }
    }
    QDir().mkpath(folder);
    if (!writeCaf(folder + QStringLiteral("/mic.source"), voicedSpans({{0.2, 1.4}}, 130)) ||
        !writeCaf(folder + QStringLiteral("/call.source"), voicedSpans({{1.6, 2.8}}, 210)) ||
        !writeCaf(folder + QStringLiteral("/chunk.source"), [] {
            Samples mixed = voicedSpans({{0.2, 1.4}}, 130);
            const Samples call = voicedSpans({{1.6, 2.8}}, 210);
            for (std::size_t i = 0; i < mixed.size(); ++i)
                mixed[i] += call[i];
            return mixed;
        }()))
        return 1;
    const std::optional<QList<ConversationClip>> linked = bench::linkChunks(folder, chunks);
    if (!linked)
        return 1;
    const QList<ConversationClip> clips = *linked;

    SystemMachineConditions machine;
    GigaAMRecognizerFactory recognizers;
    LocalRecognitionService::Dependencies dependencies;
    dependencies.root = models;
    dependencies.clock = &Clock::system();
    dependencies.recognizers = &recognizers;
    dependencies.machine = &machine;
    LocalRecognitionService service(std::move(dependencies));
    auto local = std::make_shared<LocalConversationRecognition>();
    local->attach(&service);
    auto recognition = std::make_shared<TimedRecognition>(local);
    auto services = std::make_shared<ConversationProcessingServices>();
    services->recognition = recognition;
    services->worker = std::make_shared<SerialExecutor>(QStringLiteral("conversation bench worker"));
    if (QFileInfo(speakerPack).isFile()) {
        const QString pack = root.path() + QStringLiteral("/speakers");
        try {
            std::ifstream in(QFile::encodeName(speakerPack).toStdString(), std::ios::binary);
            speaker::installSpeakerEncoder(std::string(std::istreambuf_iterator<char>(in), {}), QFile::encodeName(pack).toStdString());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cannot convert %s: %s\n", qPrintable(speakerPack), e.what());
            return 1;
        }
        speakerPack = pack;
    }
    if (!speakerPack.isEmpty())
        services->speakerPack = [speakerPack] { return std::optional<QString>(speakerPack); };
    // The application's speech detector, timed (it runs on the worker, once a diarized track).
    double speechMs = 0;
    services->speech = [&speechMs, loudness](const Samples &track) {
        QElapsedTimer timer;
        timer.start();
        std::vector<float> speech = speechActivity(track);
        speechMs += msSince(timer);
        return loudness ? loudnessSpeechActivity(track) : speech;
    };

    resetPeak();
    const double cpuAtStart = cpuSeconds();
    const bench::StoppedRun outcome =
        bench::runStoppedCapture(conversationPipeline(services), QStringLiteral("6f9e0c1a-2b3c-4d5e-8f70-8192a3b4c5d6"), folder, clips);
    if (outcome.failure) {
        try {
            std::rethrow_exception(outcome.failure);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "the run failed: %s\n", e.what());
        }
        return 2;
    }
    const ConversationUpdate &kept = outcome.final;
    const double finishedAt = outcome.finishedMs;
    const double peak = peakMiB();
    const double cpu = cpuSeconds() - cpuAtStart;
    const double busy = cpu / (outcome.totalMs / 1e3);
    std::printf("%-48s %9.0f ms    target <= 20000 ms (%d min of audio, %d threads)\n", "stop to a readable dialogue",
                finishedAt, minutes, threads);
    std::printf("%-48s %9.0f MiB   target <= 800 MiB\n", "peak resident memory", peak);
    std::printf("%-48s %9.1f       of %d (%.1f s of CPU time: what other work on the cores does not change)\n",
                "cores busy (CPU time over the time)", busy, threads, cpu);
    bench::printStatuses(outcome);
    std::printf("  %-46s %9.0f ms\n", "opening the session (the model's load)", recognition->beginMs);
    double recognisedMs = 0, recognisedSeconds = 0, gflop = 0;
    for (const TimedRecognition::Handful &handful : recognition->handfuls) {
        std::printf("  %-46s %9.0f ms    (%lld pieces, %.0f s of audio)\n", "  a handful of pieces", handful.ms,
                    static_cast<long long>(handful.pieces), handful.audioSeconds);
        recognisedMs += handful.ms;
        recognisedSeconds += handful.audioSeconds;
        gflop += handful.encoderGflop;
    }
    std::printf("  %-46s %9.0f ms    (%.0f s of the tracks' %d s, RTF %.4f of the tracks)\n", "recognition, every handful", recognisedMs,
                recognisedSeconds, 2 * minutes * 60, recognisedMs / 1e3 / (2.0 * minutes * 60));
    // The FMA peak of as many threads, measured now, in the run's conditions.
    const double peakGflops = fmapeak::onPool();
    if (peakGflops > 0)
        std::printf("  %-46s %9.0f GFLOP/s (%.0f GFLOP over the handfuls' time: %.0f %% of the %s FMA peak of %d threads, "
                    "%.0f GFLOP/s, %s)\n",
                    "  the encoders' work", gflop / (recognisedMs / 1e3), gflop, 100 * gflop / (recognisedMs / 1e3) / peakGflops,
                    fmapeak::vectorName().c_str(), threads, peakGflops, fmapeak::loadText().c_str());
    if (!speakerPack.isEmpty())
        std::printf("  %-46s %9.0f ms\n", "speech detector on the diarized track", speechMs);
    {
        // The steps the run does between the others, timed alone on the tracks it assembled.
        QElapsedTimer timer;
        timer.start();
        const std::optional<std::pair<Samples, Samples>> tracks = ConversationAudio::assembleTracks(folder);
        const double loadMs = msSince(timer);
        timer.restart();
        qsizetype pieces = 0;
        if (tracks)
            pieces = ConversationAudio::speechChunksWithoutPauses(tracks->first, 18, 6).size() +
                     ConversationAudio::speechChunksWithoutPauses(tracks->second, 18, 6).size();
        std::printf("  %-46s %9.0f ms\n", "loading the assembled tracks again", loadMs);
        std::printf("  %-46s %9.1f ms    (%lld pieces)\n", "speech cuts of both tracks", msSince(timer), static_cast<long long>(pieces));
    }
    {
        // The record's save, as the conversations model saves the final update.
        ConversationLibrary library(root.path() + QStringLiteral("/records"));
        ConversationRecord record;
        record.id = QStringLiteral("6f9e0c1a-2b3c-4d5e-8f70-8192a3b4c5d6");
        record.ownerID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        record.created = QDateTime::currentDateTimeUtc();
        record.state = ConversationRecord::State::ready;
        record.words = kept.words;
        record.voices = kept.voices;
        record.turns = kept.turns;
        record.speakerOrder = kept.order;
        record.duration = kept.duration;
        record.voicePrints = kept.prints;
        QElapsedTimer timer;
        timer.start();
        std::exception_ptr failure;
        bool saved = false;
        auto saving = bench::runToEnd(library.save(std::move(record)), failure, saved);
        while (!saved)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        std::printf("  %-46s %9.1f ms%s\n", "saving the record", msSince(timer), failure ? "    (failed)" : "");
    }
    std::printf("%-48s %lld words, %lld turns, %lld speakers, %lld prints\n", "  (what it made)", static_cast<long long>(kept.words.size()),
                static_cast<long long>(kept.turns.size()), static_cast<long long>(kept.order.size()),
                static_cast<long long>(kept.prints.size()));
    // Two builds made the same dialogue when these agree.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const ConversationWord &word : std::as_const(kept.words))
        digest.addData(QStringLiteral("%1 %2 %3\n").arg(word.text).arg(word.start, 0, 'f', 6).arg(word.end, 0, 'f', 6).toUtf8());
    for (const ConversationTurn &turn : std::as_const(kept.turns))
        digest.addData(QStringLiteral("%1 %2 %3\n").arg(turn.start, 0, 'f', 6).arg(turn.end, 0, 'f', 6).arg(turn.text).toUtf8());
    std::printf("%-48s %s\n", "  (words and turns, digest)", digest.result().toHex().left(16).constData());
    QCryptographicHash speakers(QCryptographicHash::Sha256);
    for (const ConversationVoice &voice : std::as_const(kept.voices))
        speakers.addData(QStringLiteral("%1 %2 %3\n").arg(voice.start, 0, 'f', 6).arg(voice.end, 0, 'f', 6).arg(voice.speaker).toUtf8());
    for (const ConversationTurn &turn : std::as_const(kept.turns)) {
        QStringList who;
        for (const int speaker : turn.speakers)
            who << QString::number(speaker);
        speakers.addData((who.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8());
    }
    for (const auto &[speaker, print] : kept.prints) {
        speakers.addData(QByteArray::number(speaker));
        for (const float value : print)
            speakers.addData(QByteArray::number(double(value), 'g', 9));
    }
    std::printf("%-48s %s\n", "  (voices, turns' speakers and prints, digest)", speakers.result().toHex().left(16).constData());
    return kept.turns.isEmpty() ? 3 : 0;
}
