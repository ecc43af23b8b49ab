// Long dictations cut in their pauses, and the quiet margins of the engines, on spoken sets
// (make-speech folders: DIR/NAME.wav and DIR/NAME.txt).
//
// --long: the clips are joined (0.7 s apart) into dictations of about a minute, and each is
// given again with 40 s of silence in its middle; both go through the application's own
// recognizer of the engine (its speech cuts included), and the one with the silence also through
// that recognizer without a speech-activity detector (fixed windows), each dictation's least
// time of --repeats runs taken in turn with the others, one line each:
//   <engine> <plain|silence40|silence40-windows> dictations=N audio_s=... time_s=... rtf=... wer=<percent>
// --margins LEAD,TAIL ...: every clip through the engine itself with that many seconds of
// silence before and after it (--trim LEAD,TAIL first keeps that many seconds before the clip's
// first sound and after its last), one line per pair:
//   <engine> lead=... tail=... wer=<percent> clips_with_extra_words=N
//
//   speechcuts_bench DIR --engine parakeet|whisper --model FOLDER [--language ru] [--threads N]
//                    [--clips N] [--long [--repeats 3]] [--trim 0.1,0.22] [--margins 0,0 0,0.5 ...]
#include "enginerecognizers.h"
#include "transcriptscore.h"

#include <parakeet/parakeet.h>
#include <speech/audio.h>
#include <tensor/tensor.h>
#include <whisper/whisper.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vesko;

namespace {

struct Clip {
    QString reference;
    std::vector<float> samples;
};

std::vector<Clip> readSet(const QString &dir)
{
    std::vector<Clip> clips;
    for (const QString &name : QDir(dir).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name)) {
        const QString base = dir + QLatin1Char('/') + name.chopped(4);
        QFile text(base + QStringLiteral(".txt"));
        if (!text.open(QIODevice::ReadOnly))
            continue;
        clips.push_back({QString::fromUtf8(text.readAll()).simplified(),
                         speech::AudioLoader::load((base + QStringLiteral(".wav")).toStdString(), 16000).samples});
    }
    return clips;
}

bool writeWav(const QString &path, const std::vector<float> &samples)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const bool ok = sf_writef_float(file, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
    sf_close(file);
    return ok;
}

struct Dictation {
    QString reference;
    std::vector<float> plain, withSilence;
};

/// Clips joined into dictations of about 60 s; the silence goes in at the clip boundary nearest the middle.
std::vector<Dictation> dictationsOf(const std::vector<Clip> &clips)
{
    std::vector<Dictation> out;
    const std::vector<float> gap(11200, 0.0f);
    std::vector<const Clip *> group;
    size_t length = 0;
    const auto flush = [&] {
        Dictation d;
        size_t middle = 0;
        for (const Clip *c : group) {
            d.reference += (d.reference.isEmpty() ? QString() : QStringLiteral(" ")) + c->reference;
            if (!d.plain.empty())
                d.plain.insert(d.plain.end(), gap.begin(), gap.end());
            if (d.plain.size() < length / 2)
                middle = d.plain.size() + c->samples.size();
            d.plain.insert(d.plain.end(), c->samples.begin(), c->samples.end());
        }
        d.withSilence = d.plain;
        d.withSilence.insert(d.withSilence.begin() + static_cast<std::ptrdiff_t>(middle), 40 * 16000, 0.0f);
        out.push_back(std::move(d));
        group.clear();
        length = 0;
    };
    for (const Clip &c : clips) {
        group.push_back(&c);
        length += c.samples.size() + gap.size();
        if (length >= 60 * 16000)
            flush();
    }
    if (length >= 30 * 16000)
        flush();
    return out;
}

/// The clip with `lead` and `tail` seconds kept before its first and after its last sound (a 10 ms
/// stretch louder than a whisper); negative: as it is.
std::vector<float> trimmed(const std::vector<float> &s, double lead, double tail)
{
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i + 160 <= static_cast<int64_t>(s.size()); i += 160) {
        double energy = 0;
        for (int64_t k = i; k < i + 160; ++k)
            energy += static_cast<double>(s[static_cast<size_t>(k)]) * s[static_cast<size_t>(k)];
        if (std::sqrt(energy / 160) > 0.01) {
            if (first < 0)
                first = i;
            last = i + 160;
        }
    }
    if (first < 0)
        return s;
    const int64_t n = static_cast<int64_t>(s.size());
    const int64_t from = lead < 0 ? 0 : std::max<int64_t>(0, first - static_cast<int64_t>(lead * 16000));
    const int64_t to = tail < 0 ? n : std::min(n, last + static_cast<int64_t>(tail * 16000));
    return std::vector<float>(s.begin() + from, s.begin() + to);
}

/// The number of the words of a text in the normal form.
qsizetype wordCount(const QString &text) { return bench::transcriptWords(text).size(); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvantelisoft.vesko.*.info=false"));
    QStringList args = app.arguments().mid(1);
    QString dir, engineName = QStringLiteral("parakeet"), model, language = QStringLiteral("auto");
    bool longDictations = false;
    std::pair<double, double> trim{-1, -1};
    int clipLimit = 0;
    int repeats = 3;
    std::vector<std::pair<double, double>> margins;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == u"--engine" && i + 1 < args.size())
            engineName = args[++i];
        else if (a == u"--model" && i + 1 < args.size())
            model = args[++i];
        else if (a == u"--language" && i + 1 < args.size())
            language = args[++i];
        else if (a == u"--threads" && i + 1 < args.size())
            tensor::ComputePool::shared().setThreadCount(std::max(1, args[++i].toInt()));
        else if (a == u"--trim" && i + 1 < args.size()) {
            const QStringList pair = args[++i].split(u',');
            trim = {pair.value(0).toDouble(), pair.value(1).toDouble()};
        } else if (a == u"--clips" && i + 1 < args.size())
            clipLimit = args[++i].toInt();
        else if (a == u"--repeats" && i + 1 < args.size())
            repeats = std::max(1, args[++i].toInt());
        else if (a == u"--long")
            longDictations = true;
        else if (a == u"--margins") {
            while (i + 1 < args.size() && !args[i + 1].startsWith(u"--")) {
                const QStringList pair = args[++i].split(u',');
                margins.push_back({pair.value(0).toDouble(), pair.value(1).toDouble()});
            }
        } else
            dir = a;
    }
    const bool whisperEngine = engineName == u"whisper";
    if (dir.isEmpty() || model.isEmpty() || (!whisperEngine && engineName != u"parakeet")) {
        std::fprintf(stderr, "usage: speechcuts_bench DIR --engine parakeet|whisper --model FOLDER [--long] [--margins L,T ...]\n");
        return 2;
    }
    try {
        std::vector<Clip> clips = readSet(dir);
        if (clipLimit > 0 && clips.size() > static_cast<size_t>(clipLimit))
            clips.resize(static_cast<size_t>(clipLimit));
        for (Clip &c : clips)
            c.samples = trimmed(c.samples, trim.first, trim.second);
        std::fprintf(stderr, "%zu clips, %d threads, %s\n", clips.size(), tensor::ComputePool::shared().threadCount(),
                     tensor::kernelDescription().c_str());

        if (!margins.empty()) {
            std::unique_ptr<parakeet::Recognizer> p;
            std::unique_ptr<whisper::Recognizer> w;
            if (whisperEngine)
                w = std::make_unique<whisper::Recognizer>(model.toStdString());
            else
                p = std::make_unique<parakeet::Recognizer>(model.toStdString());
            whisper::Options options;
            if (language != u"auto")
                options.language = language.toStdString();
            for (const auto &[lead, tail] : margins) {
                bench::TranscriptScore score;
                int extra = 0;
                for (const Clip &c : clips) {
                    std::vector<float> heard(static_cast<size_t>(lead * 16000), 0.0f);
                    heard.insert(heard.end(), c.samples.begin(), c.samples.end());
                    heard.resize(heard.size() + static_cast<size_t>(tail * 16000), 0.0f);
                    const QString text = QString::fromStdString(w ? w->transcribe(heard, options).text : p->transcribe(heard).text);
                    score.add(c.reference, text);
                    extra += wordCount(text) > wordCount(c.reference);
                }
                std::printf("%s lead=%.2f tail=%.2f wer=%.2f clips_with_extra_words=%d\n", qPrintable(engineName), lead, tail,
                            100 * score.wordErrorRate(), extra);
                std::fflush(stdout);
            }
        }

        if (longDictations) {
            EngineRecognizerFactory factory;
            const std::unique_ptr<LocalRecognizer> recognizer =
                factory.create(whisperEngine ? LocalRecognitionEngine::whisperKit : LocalRecognitionEngine::parakeet, model);
            EngineRecognizerFactory withoutDetector({}, nullptr, {});
            const std::unique_ptr<LocalRecognizer> windowed =
                withoutDetector.create(whisperEngine ? LocalRecognitionEngine::whisperKit : LocalRecognitionEngine::parakeet, model);
            std::fprintf(stderr, "speech cuts: %s, without the detector: %s\n", recognizer->usesSpeechCuts() ? "true" : "false",
                         windowed->usesSpeechCuts() ? "true" : "false");
            QTemporaryDir scratch;
            const std::vector<Dictation> dictations = dictationsOf(clips);
            // Each dictation with and without its silence in turn, `repeats` times: the least
            // time of each counts, so that a busy moment of the machine falls on neither alone.
            struct Variant {
                bench::TranscriptScore score;
                double audio = 0, seconds = 0;
            } variants[3];
            for (size_t i = 0; i < dictations.size(); ++i) {
                for (int silence = 0; silence < 2; ++silence) {
                    const std::vector<float> &samples = silence ? dictations[i].withSilence : dictations[i].plain;
                    const QString wav = scratch.filePath(QStringLiteral("dictation-%1-%2.wav").arg(i).arg(silence));
                    if (!writeWav(wav, samples))
                        throw std::runtime_error("cannot write " + wav.toStdString());
                    variants[silence].audio += static_cast<double>(samples.size()) / 16000;
                }
                variants[2].audio += static_cast<double>(dictations[i].withSilence.size()) / 16000;
                double least[3] = {1e30, 1e30, 1e30};
                QString texts[3];
                for (int r = 0; r < repeats; ++r)
                    for (int v = 0; v < 3; ++v) {
                        QElapsedTimer timer;
                        timer.start();
                        texts[v] = (v == 2 ? windowed : recognizer)
                                       ->transcribeSpeech(scratch.filePath(QStringLiteral("dictation-%1-%2.wav").arg(i).arg(v ? 1 : 0)),
                                                          language, std::nullopt, {});
                        least[v] = std::min(least[v], static_cast<double>(timer.nsecsElapsed()) / 1e9);
                    }
                for (int v = 0; v < 3; ++v) {
                    variants[v].seconds += least[v];
                    variants[v].score.add(dictations[i].reference, texts[v]);
                }
            }
            const char *names[] = {"plain", "silence40", "silence40-windows"};
            for (int i = 0; i < 3; ++i) {
                const Variant &v = variants[i];
                std::printf("%s %s dictations=%zu audio_s=%.1f time_s=%.2f rtf=%.4f wer=%.2f\n", qPrintable(engineName), names[i],
                            dictations.size(), v.audio, v.seconds, v.seconds / v.audio, 100 * v.score.wordErrorRate());
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "speechcuts_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
