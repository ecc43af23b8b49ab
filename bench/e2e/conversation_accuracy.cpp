// A recorded conversation from stop to a readable dialogue on the real model: the folder that
// bench/recognition/make-conversation makes (the recorder's chunk files of both sides and the
// mix, with the reference turns in turns.tsv) through the application's processing pipeline
// and its local recognition service, the model installed by the application's downloader
// when missing. The model is loaded first, as a recording's session has it by the stop.
// Prints the time from the stop to the dialogue with the thread count, the transcript's WER
// against what was said (both sides, then each side, also without the number words), the
// turns found against the turns said, and the peak resident memory. With --speakers (a speaker pack's folder) the call side is
// diarized, and a call of several voices (turns.tsv's voice column) is scored by
// diarization error rate and the share of its turns given the right speaker.
//
//   e2e_conversation_accuracy FOLDER [--threads 8] [--models DATA_FOLDER] [--speakers PACK] [--verbose]
#include "../benchmemory.h"
#include "benchchunks.h"
#include "../recognition/benchrecognition.h"
#include "transcriptscore.h"
#include "../speaker/diarizationscore.h"

#include <conversations/processing/conversationmodels.h>
#include <conversations/processing/conversationprocessing.h>
#include <recognition/localrecognitionservice.h>
#include <recognition/standardlocalrecognition.h>
#include <support/serialexecutor.h>
#include <support/clock.h>
#include <tensor/tensor.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>

using namespace vesko;

namespace {

struct SaidTurn {
    int side = 0; // 0 the microphone, 1 the call
    double start = 0;
    double end = 0;
    QString text;
    QString voice; ///< "mic", "call", "call2" …; the side's name when turns.tsv has no voices
};

/// turns.tsv: a header, then side ("mic" or "call"), start, end and text, tab-separated.
std::optional<QList<SaidTurn>> readSaidTurns(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<SaidTurn> turns;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = QString::fromUtf8(lines[i]).split(QLatin1Char('\t'));
        if (fields.size() < 4)
            continue;
        if (fields[0] != QLatin1String("mic") && fields[0] != QLatin1String("call"))
            return std::nullopt;
        turns.append({fields[0] == QLatin1String("mic") ? 0 : 1, fields[1].toDouble(), fields[2].toDouble(), fields[3],
                      fields.size() >= 5 ? fields[4] : fields[0]});
    }
    return turns;
}

/// The chunk files of `source` linked (or copied) into `folder`, with the mix's clips.
std::optional<QList<ConversationClip>> linkRecording(const QString &source, const QString &folder)
{
    QList<ConversationClip> clips;
    const QStringList names = QDir(source).entryList({QStringLiteral("*.caf"), QStringLiteral("output.json")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString from = source + QLatin1Char('/') + name;
        const QString to = folder + QLatin1Char('/') + name;
        // Hard links where they can be: the audio reader refuses symbolic ones.
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 && !QFile::copy(from, to))
            return std::nullopt;
    }
    double start = 0;
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String("chunk-")))
            continue;
        const QString url = folder + QLatin1Char('/') + name;
        SF_INFO info{};
        SNDFILE *file = sf_open(QFile::encodeName(url).constData(), SFM_READ, &info);
        if (!file)
            return std::nullopt;
        sf_close(file);
        const double end = start + double(info.frames) / 16000;
        clips.append({url, int(clips.size()), start, end, info.frames});
        start = end;
    }
    return clips;
}

QString joined(const QList<SaidTurn> &turns, std::optional<int> side)
{
    QStringList texts;
    for (const SaidTurn &turn : turns)
        if (!side || turn.side == *side)
            texts << turn.text;
    return texts.join(QLatin1Char(' '));
}

/// Whether a found turn is of the side: the microphone is speaker 0 alone, the call any other.
bool ofSide(const ConversationTurn &turn, int side)
{
    if (side == 0)
        return turn.speakers == QList<int>{0};
    return !turn.speakers.isEmpty() && !turn.speakers.contains(0);
}

QString joined(const QList<ConversationTurn> &turns, std::optional<int> side)
{
    QStringList texts;
    for (const ConversationTurn &turn : turns)
        if (!side || ofSide(turn, *side))
            texts << turn.text;
    return texts.join(QLatin1Char(' '));
}

/// Said turns that a found turn of the same side covers for at least half of their length.
int turnsFound(const QList<SaidTurn> &said, const QList<ConversationTurn> &found)
{
    int count = 0;
    for (const SaidTurn &turn : said) {
        for (const ConversationTurn &candidate : found) {
            const double overlap = std::min(turn.end, candidate.end) - std::max(turn.start, candidate.start);
            if (ofSide(candidate, turn.side) && overlap >= 0.5 * (turn.end - turn.start)) {
                ++count;
                break;
            }
        }
    }
    return count;
}

QCoro::Task<> loadModel(LocalRecognitionService &service, LocalRecognitionEngine engine)
{
    co_await bench::installIfMissing(service, engine);
    co_await service.prepare(engine);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A made conversation through the processing pipeline on the real model."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("What bench/recognition/make-conversation made."));
    const QCommandLineOption threadsOption(QStringLiteral("threads"), QStringLiteral("Compute threads (default 8)."), QStringLiteral("N"),
                                           QStringLiteral("8"));
    const QCommandLineOption modelsOption(QStringLiteral("models"), QStringLiteral("Data folder the models are installed under "
                                                                                   "(default: recognition-models in the build folder)."),
                                          QStringLiteral("folder"));
    const QCommandLineOption speakersOption(QStringLiteral("speakers"), QStringLiteral("A speaker pack's folder: the call is diarized."),
                                            QStringLiteral("folder"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Prints the turns found, with their times."));
    parser.addOptions({threadsOption, modelsOption, speakersOption, verboseOption});
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }
    const QString source = QFileInfo(parser.positionalArguments().front()).absoluteFilePath();
    const int threads = parser.value(threadsOption).toInt();
    if (threads < 1 || threads > 256) {
        std::fprintf(stderr, "--threads wants a count from 1 to 256\n");
        return 2;
    }
    const std::optional<QList<SaidTurn>> said = readSaidTurns(source + QStringLiteral("/turns.tsv"));
    if (!said || said->isEmpty()) {
        std::fprintf(stderr, "no turns in %s/turns.tsv\n", qPrintable(source));
        return 2;
    }
    // The application keeps its models under its data folder: this one, not the user's.
    if (bench::useModelsFolder(parser.value(modelsOption)).isEmpty()) {
        std::fprintf(stderr, "cannot make the models folder %s\n", qPrintable(parser.value(modelsOption)));
        return 2;
    }
    tensor::ComputePool::shared().setThreadCount(threads);

    // The pipeline writes the assembled tracks beside the chunks: a copy of the folder each run.
    QTemporaryDir work(source + QStringLiteral("/run-XXXXXX"));
    const QString folder = work.path() + QStringLiteral("/conversation");
    QDir().mkpath(folder);
    const std::optional<QList<ConversationClip>> clips = linkRecording(source, folder);
    if (!work.isValid() || !clips || clips->isEmpty()) {
        std::fprintf(stderr, "cannot read the chunk files of %s\n", qPrintable(source));
        return 2;
    }
    const double minutes = clips->back().end / 60;

    StandardLocalRecognition local(Clock::system());
    LocalRecognitionService &service = local.service();
    const LocalRecognitionEngine engine = localengine::engineForLanguage(u"ru").value_or(LocalRecognitionEngine::gigaamCoreML);
    {
        std::exception_ptr failure;
        bool ready = false;
        auto preparing = bench::runToEnd(loadModel(service, engine), failure, ready);
        while (!ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (failure) {
            std::fprintf(stderr, "no model for %s: %s\n", qPrintable(localengine::rawValue(engine)), qPrintable(bench::failureText(failure)));
            return 1;
        }
    }

    auto recognition = std::make_shared<LocalConversationRecognition>();
    recognition->attach(&service);
    auto services = std::make_shared<ConversationProcessingServices>();
    services->recognition = recognition;
    services->worker = std::make_shared<SerialExecutor>(QStringLiteral("conversation bench worker"));
    if (parser.isSet(speakersOption))
        services->speakerPack = [pack = QFileInfo(parser.value(speakersOption)).absoluteFilePath()] { return std::optional<QString>(pack); };

    bench::resetPeak();
    const bench::StoppedRun outcome =
        bench::runStoppedCapture(conversationPipeline(services), QStringLiteral("3c1d5e7a-9b2f-4c6d-8e0a-1f2b3c4d5e6f"), folder, *clips);
    if (outcome.failure) {
        std::fprintf(stderr, "the run failed: %s\n", qPrintable(bench::failureText(outcome.failure)));
        return 2;
    }
    const ConversationUpdate &kept = outcome.final;
    const double finishedAt = outcome.finishedMs;
    const double peak = bench::peakMiB();

    bench::TranscriptScore all;
    all.add(joined(*said, std::nullopt), joined(kept.turns, std::nullopt));
    bench::TranscriptScore mic;
    mic.add(joined(*said, 0), joined(kept.turns, 0));
    bench::TranscriptScore call;
    call.add(joined(*said, 1), joined(kept.turns, 1));
    // The same without the number words, which Parakeet writes in digits or in words.
    bench::TranscriptScore micWords, callWords;
    micWords.add(bench::withoutNumberWords(joined(*said, 0)), bench::withoutNumberWords(joined(kept.turns, 0)));
    callWords.add(bench::withoutNumberWords(joined(*said, 1)), bench::withoutNumberWords(joined(kept.turns, 1)));
    std::printf("engine %s, %.1f min of audio, %d threads\n", qPrintable(localengine::rawValue(engine)), minutes, threads);
    std::printf("%-48s %9.0f ms    target <= 30000 ms on 8 threads\n", "stop to a readable dialogue", finishedAt);
    bench::printStatuses(outcome);
    std::printf("%-48s %9.2f %%     target <= 12 %% (CER %.2f %%)\n", "transcript WER", 100 * all.wordErrorRate(),
                100 * all.characterErrorRate());
    std::printf("%-48s %9.2f %%     (%zu words said; %.2f %% of the %zu that are not numbers)\n", "  microphone side WER",
                100 * mic.wordErrorRate(), mic.referenceWords(), 100 * micWords.wordErrorRate(), micWords.referenceWords());
    std::printf("%-48s %9.2f %%     (%zu words said; %.2f %% of the %zu that are not numbers)\n", "  call side WER",
                100 * call.wordErrorRate(), call.referenceWords(), 100 * callWords.wordErrorRate(), callWords.referenceWords());
    if (parser.isSet(verboseOption))
        for (const ConversationTurn &turn : std::as_const(kept.turns))
            std::printf("  %s %8.2f %8.2f  %s\n", ofSide(turn, 0) ? "mic " : "call", turn.start, turn.end, qPrintable(turn.text));
    std::printf("%-48s %9lld       %lld said, %d of them found with their side\n", "turns found",
                static_cast<long long>(kept.turns.size()), static_cast<long long>(said->size()), turnsFound(*said, kept.turns));
    if (parser.isSet(speakersOption)) {
        std::vector<bench::VoiceTurn> voices;
        for (const SaidTurn &turn : *said)
            if (turn.side == 1)
                voices.push_back({turn.voice.toStdString(), turn.start, turn.end});
        std::vector<bench::FoundSpan> found;
        for (const ConversationVoice &voice : kept.voices)
            if (voice.speaker != 0)
                found.push_back({voice.speaker, voice.start, voice.end});
        for (const double collar : {0.0, 0.25}) {
            const bench::DiarizationScore score = bench::scoreDiarization(voices, found, collar);
            std::printf("%-48s %9.1f %%     collar %.2f s: missed %.1f s, false alarm %.1f s, confused %.1f s of %.1f s\n",
                        "  call side diarization error rate", 100 * score.errorRate(), collar, score.missed, score.falseAlarm,
                        score.confused, score.said);
            if (collar == 0)
                std::printf("%-48s %6d/%-3d     %d speakers found for %d voices, %zu prints\n", "  call turns given the right speaker",
                            score.rightTurns, score.turns, score.speakers, score.voices, kept.prints.size());
        }
    }
    std::printf("%-48s %9.0f MiB\n", "peak resident memory", peak);
    return kept.turns.isEmpty() ? 3 : 0;
}
