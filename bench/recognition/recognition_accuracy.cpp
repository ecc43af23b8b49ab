// How well the on-device engines hear a set of recordings: every DIR/NAME.wav (any rate, mono
// or stereo) against the words said in DIR/NAME.txt, through the application's own local
// recognition (its service, downloads and engines). A missing model is downloaded and
// installed by the application's downloader into the models folder (progress on stderr).
// One line per engine:
//   <engine raw value> wer=<percent> cer=<percent> rtf=<real-time factor> rss_mb=<peak>
// RTF is the recognition time over the audio's length, the model loaded beforehand; the peak
// resident memory is the process's from the engine's load to its last file.
//
//   recognition_accuracy DIR [--engines gigaam,parakeet] [--threads 8] [--models FOLDER]
//                            [--language ru] [--verbose]
#include "../benchmemory.h"
#include "benchrecognition.h"
#include "transcriptscore.h"

#include <audiofiledecoder.h>
#include <standardlocalrecognition.h>
#include <clock.h>
#include <tensor/tensor.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QCoroTask>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace vesko;

namespace {

// Measures speech recognition engines against reference texts. The options are parsed first, then
// the process is pointed at its models folder, and only after that are the recordings converted to
// WAV files in a temporary folder and the recognition service built. The engines run one after
// another over the same list of recordings, each loaded afresh, with errors and times summed and
// turned into rates at the end. Result lines go to stdout, progress and complaints to stderr. The
// converted files last only as long as the temporary folder held by main.
struct Recording {
    QString name;
    QString reference;
    QString canonical; // 16 kHz mono 16-bit WAV, as a dictation hands it over
    double seconds = 0;
};

/// Decodes `source` with the application's decoder and writes it as a canonical WAV.
bool writeCanonical(const QString &source, const QString &target, double *seconds, QString *error)
{
    std::vector<float> samples;
    // The decoder delivers the samples in pieces, which are gathered here into one buffer.
    const AudioDecodeOutcome outcome = decodeAudioFileMono16k(
        source, AudioStreamChoice::first, {}, [&](const float *data, std::size_t count) { samples.insert(samples.end(), data, data + count); });
    // Audio that decodes to no samples is refused too, so every recording kept has a length above
    // zero and the real-time factor can divide by the sum.
    if (outcome != AudioDecodeOutcome::decoded || samples.empty()) {
        *error = QStringLiteral("cannot read the audio");
        return false;
    }
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(target).constData(), SFM_WRITE, &info);
    // A failed open leaves no handle to ask, so libsndfile's error is read through a null one.
    if (!file) {
        *error = QString::fromUtf8(sf_strerror(nullptr));
        return false;
    }
    // Clipped, not wrapped, where a voice overshoots.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // With one channel a frame is one sample, so the two counts can be compared directly. A short
    // write is a failure, but the file is still closed before returning.
    const bool written = sf_writef_float(file, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
    sf_close(file);
    *seconds = double(samples.size()) / 16000;
    if (!written)
        *error = QStringLiteral("cannot write %1").arg(target);
    return written;
}

// One Cyrillic character is enough. Digits, spaces and punctuation belong to no particular script
// and do not count.
bool hasCyrillic(const QString &text)
{
    for (const QChar c : text)
        if (c.script() == QChar::Script_Cyrillic)
            return true;
    return false;
}

// Empty or zero means not given: main then settles the language from the references, run picks the
// engines for that language, and the compute pool keeps its own thread count.
struct Options {
    QString folder;
    QString models;
    QString language;
    std::vector<LocalRecognitionEngine> engines;
    int threads = 0;
    bool verbose = false;
};

// Returns nothing after printing the reason, which main turns into exit code 2. For --help or an
// unknown option QCommandLineParser::process() ends the process itself, so those cases do not come
// back here.
std::optional<Options> parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Word and character error rates of the on-device engines over DIR/NAME.wav "
                                                    "with their references DIR/NAME.txt."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Folder of NAME.wav recordings and NAME.txt references."));
    const QCommandLineOption engines(QStringLiteral("engines"), QStringLiteral("Engine raw values, comma-separated (default: every "
                                                                               "on-device engine for the language)."),
                                     QStringLiteral("list"));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("Compute threads (default: the engines' own)."),
                                     QStringLiteral("N"));
    const QCommandLineOption models(QStringLiteral("models"), QStringLiteral("Data folder the models are installed under (default: "
                                                                             "recognition-models in the build folder)."),
                                    QStringLiteral("folder"));
    const QCommandLineOption language(QStringLiteral("language"), QStringLiteral("Language code (default: ru for Cyrillic "
                                                                                 "references, else en)."),
                                      QStringLiteral("code"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Every recording's text that differs, on stderr."));
    parser.addOptions({engines, threads, models, language, verbose});
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return std::nullopt;
    }
    Options o;
    o.folder = parser.positionalArguments().front();
    o.models = parser.value(models);
    o.language = parser.value(language);
    o.verbose = parser.isSet(verbose);
    // Checked only when given, so an absent option leaves 0, a value the range below refuses from
    // the user.
    if (parser.isSet(threads)) {
        bool ok = false;
        o.threads = parser.value(threads).toInt(&ok);
        if (!ok || o.threads < 1 || o.threads > 256) {
            std::fprintf(stderr, "--threads wants a count from 1 to 256\n");
            return std::nullopt;
        }
    }
    // Without --engines the value is empty, the loop does not run and the list stays empty. Empty
    // parts are dropped, so "gigaam,,parakeet" names two engines, while a name given twice is kept
    // twice and measured twice.
    for (const QString &raw : parser.value(engines).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::optional<LocalRecognitionEngine> engine = localengine::fromRawValue(raw.trimmed());
        // A known engine without a model is refused like an unknown name, and one bad name ends
        // the whole run before anything is installed.
        if (!engine || !localengine::hasModel(*engine)) {
            std::fprintf(stderr, "no on-device engine \"%s\"\n", qPrintable(raw));
            return std::nullopt;
        }
        o.engines.push_back(*engine);
    }
    return o;
}

/// The recordings of `folder` that have a reference, made canonical in `work`.
std::vector<Recording> readRecordings(const QString &folder, const QString &work)
{
    std::vector<Recording> recordings;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    for (const QFileInfo &wav : files) {
        // Only the last suffix is replaced: "talk.1.wav" is paired with "talk.1.txt".
        QFile text(wav.dir().filePath(wav.completeBaseName() + QStringLiteral(".txt")));
        if (!text.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: no reference text, left out\n", qPrintable(wav.fileName()));
            continue;
        }
        Recording r;
        r.name = wav.completeBaseName();
        // Line breaks and runs of spaces become single spaces, so a reference may be spread over
        // several lines.
        r.reference = QString::fromUtf8(text.readAll()).simplified();
        // Numbered by the recordings kept so far. If the second file fails to convert, the third
        // is written to 1.wav as well and replaces what was left there.
        r.canonical = work + QLatin1Char('/') + QString::number(recordings.size()) + QStringLiteral(".wav");
        QString error;
        if (!writeCanonical(wav.filePath(), r.canonical, &r.seconds, &error)) {
            std::fprintf(stderr, "%s: %s, left out\n", qPrintable(wav.fileName()), qPrintable(error));
            continue;
        }
        recordings.push_back(std::move(r));
    }
    return recordings;
}

// Sums over all of an engine's recordings, so longer ones weigh more: 2 s spent on 10 s of audio
// and 1 s on 2 s give 3 / 12 = 0.25, not the mean of 0.2 and 0.5.
struct EngineResult {
    bench::TranscriptScore score;
    double recognitionSeconds = 0;
    double audioSeconds = 0;
    double peakMiB = 0;
    std::size_t failures = 0;
};

// Throws when the install or the load fails, or when no recording could be recognised; otherwise
// returns the sums. The parameters are references held across suspensions, so the caller must keep
// them alive until the task ends, as run does by awaiting it at once.
QCoro::Task<EngineResult> measure(LocalRecognitionService &service, LocalRecognitionEngine engine, const Options &options,
                                  const std::vector<Recording> &recordings)
{
    const QString raw = localengine::rawValue(engine);
    co_await bench::installIfMissing(service, engine);
    // Needed although a full measurement ends with an unload: an engine whose run threw did not
    // reach that line. It also comes before the peak is reset, to keep an earlier model out of
    // this engine's memory figure.
    co_await service.unloadAll();
    bench::resetPeak();
    // Loading here, ahead of the loop, keeps the load time out of the first recording's timer.
    co_await service.prepare(engine);
    EngineResult result;
    std::size_t done = 0;
    for (const Recording &r : recordings) {
        QElapsedTimer timer;
        timer.start();
        // A recording the engine fails on counts as heard as nothing; an engine that fails on
        // every one has no figures.
        QString text;
        std::exception_ptr failure;
        try {
            text = co_await service.transcribe(r.canonical, engine, options.language, std::nullopt);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The count can equal the number of recordings only at the last one, and only if all
            // before it failed too. The error passed on is then the last one.
            if (++result.failures == recordings.size())
                std::rethrow_exception(failure);
            std::fprintf(stderr, "%s %s: %s\n", qPrintable(raw), qPrintable(r.name), qPrintable(bench::failureText(failure)));
        }
        // A failed recording adds its time and its length as well, so both sums cover the same
        // files.
        result.recognitionSeconds += double(timer.nsecsElapsed()) / 1e9;
        result.audioSeconds += r.seconds;
        result.score.add(r.reference, text);
        ++done;
        if (options.verbose) {
            // A score of its own, because result.score already holds the totals of the recordings
            // before this one.
            bench::TranscriptScore one;
            one.add(r.reference, text);
            if (one.words().total() > 0)
                std::fprintf(stderr, "%s %s: %zu of %zu words wrong\n  said:  %s\n  heard: %s\n", qPrintable(raw), qPrintable(r.name),
                             one.words().total(), one.referenceWords(), qPrintable(r.reference), qPrintable(text));
        } else if (done % 20 == 0) {
            std::fprintf(stderr, "%s: %zu of %zu recordings\n", qPrintable(raw), done, recordings.size());
        }
    }
    result.peakMiB = bench::peakMiB();
    co_await service.unloadAll();
    co_return result;
}

QCoro::Task<int> run(const Options &options, const std::vector<Recording> &recordings)
{
    StandardLocalRecognition local(Clock::system());
    // The service belongs to local, which stays in this coroutine's frame until all engines are
    // done.
    LocalRecognitionService &service = local.service();
    std::vector<LocalRecognitionEngine> engines = options.engines;
    // Only the default list is filtered by what can be installed and by language; engines named on
    // the command line are taken as given. The order written here is the order of measuring.
    if (engines.empty()) {
        for (const LocalRecognitionEngine engine : {LocalRecognitionEngine::parakeet, LocalRecognitionEngine::whisperKit,
                                                    LocalRecognitionEngine::gigaam, LocalRecognitionEngine::gigaamCoreML})
            if (localengine::canInstall(engine) && localengine::supports(engine, options.language))
                engines.push_back(engine);
    }
    int status = 0;
    for (const LocalRecognitionEngine engine : engines) {
        const QString raw = localengine::rawValue(engine);
        std::exception_ptr failure;
        EngineResult result;
        // An engine that throws gets an error line in place of its figures, and the next one still
        // runs.
        try {
            result = co_await measure(service, engine, options, recordings);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            std::printf("%s error=\"%s\"\n", qPrintable(raw), qPrintable(bench::failureText(failure)));
            status = 1;
        } else {
            // Rates are fractions until here: 0.125 is printed as 12.50, and 30 s spent on 120 s
            // of audio as rtf=0.2500.
            std::printf("%s wer=%.2f cer=%.2f rtf=%.4f rss_mb=%.0f\n", qPrintable(raw), 100 * result.score.wordErrorRate(),
                        100 * result.score.characterErrorRate(), result.recognitionSeconds / result.audioSeconds, result.peakMiB);
            // The figures are still printed after a partial failure, but the exit code becomes 1
            // and later engines do not reset it.
            if (result.failures > 0) {
                std::fprintf(stderr, "%s: %zu of %zu recordings failed\n", qPrintable(raw), result.failures, recordings.size());
                status = 1;
            }
        }
        // Stdout is buffered in blocks when it goes to a file or pipe; flushing shows each
        // engine's line as soon as it is finished.
        std::fflush(stdout);
    }
    co_return status;
}

} // namespace

// Exit code 2 means nothing was measured because of the options, folders or recordings; 0 and 1
// come from run.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Options> parsed = parseOptions(app);
    if (!parsed)
        return 2;
    Options options = *parsed;
    // The application keeps its models under its data folder: this one, not the user's.
    if (bench::useModelsFolder(options.models).isEmpty()) {
        std::fprintf(stderr, "cannot make the models folder %s\n", qPrintable(options.models));
        return 2;
    }
    if (options.threads > 0)
        tensor::ComputePool::shared().setThreadCount(options.threads);

    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    const std::vector<Recording> recordings = readRecordings(options.folder, work.path());
    if (recordings.empty()) {
        std::fprintf(stderr, "no NAME.wav with a NAME.txt in %s\n", qPrintable(options.folder));
        return 2;
    }
    // One language goes to every recording, so a single reference with Cyrillic letters makes the
    // whole set "ru".
    if (options.language.isEmpty()) {
        options.language = QStringLiteral("en");
        for (const Recording &r : recordings)
            if (hasCyrillic(r.reference))
                options.language = QStringLiteral("ru");
    }
    double seconds = 0;
    for (const Recording &r : recordings)
        seconds += r.seconds;
    std::fprintf(stderr, "%zu recordings, %.0f s of audio, language %s, %d threads\n", recordings.size(), seconds,
                 qPrintable(options.language), tensor::ComputePool::shared().threadCount());
    // Runs the event loop until the task is finished, so the options, recordings and temporary
    // folder it uses outlive it.
    return QCoro::waitFor(run(options, recordings));
}
