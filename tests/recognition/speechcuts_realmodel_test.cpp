// A long dictation through the application's Parakeet recognizer on the published model: with
// 40 s of silence in its middle it is cut and recognised as it is without, and no word is lost
// at a cut. The phrases are spoken by Festival's Russian voice and eSpeak NG.
#include "enginerecognizers.h"
#include "transcriptscore.h"
#include "wavformat.h"

#include <parakeet/parakeet.h>
#include <speech/audio.h>
#include <speech/chunks.h>
#include <speechactivity/speechactivity.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace vesko;

namespace {

// Speaks one phrase and returns its samples at 16 kHz, or an empty vector when the speech program
// fails; the caller must check the length. The text goes through a file, so its punctuation never
// meets the shell's quoting. Both files are overwritten by the next phrase.
std::vector<float> spokenPhrase(const QTemporaryDir &dir, const std::string &voice, const std::string &text)
{
    const std::string txt = dir.filePath(QStringLiteral("phrase.txt")).toStdString(),
                      wav = dir.filePath(QStringLiteral("phrase.wav")).toStdString();
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the command reads it.
    std::ofstream(txt) << text << "\n";
    const std::string command = voice == "festival-ru"
        ? "text2wave -eval '(voice_msu_ru_nsh_clunits)' -o '" + wav + "' '" + txt + "' 2>/dev/null"
        : "espeak-ng -v en-us -s 160 -w '" + wav + "' -f '" + txt + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    return speech::AudioLoader::load(wav, 16000).samples;
}

// Writes 16-bit little-endian mono samples behind a WAV header. It returns void because
// ASSERT_TRUE needs that; a failed open ends this helper and not the calling test.
void writeDictation(const QString &path, const std::vector<float> &samples)
{
    QByteArray pcm(qsizetype(samples.size()) * 2, Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Clamping comes before scaling: 1.2 would give 39320, beyond the 16-bit range, and
        // becomes 32767 instead. A sample of 0.5 gives 16383, or 0x3FFF, stored as the bytes FF
        // 3F.
        const auto v = static_cast<int16_t>(std::clamp(samples[i], -1.0f, 1.0f) * 32767);
        pcm[qsizetype(2 * i)] = char(v & 0xFF);
        pcm[qsizetype(2 * i + 1)] = char((v >> 8) & 0xFF);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav::canonicalHeader(quint32(pcm.size())) + pcm);
}

/// Samples a recognizer hears of the chunks: each chunk up to its cut, the last whole.
int64_t heardSamples(const std::vector<float> &samples)
{
    const std::vector<float> p = speechactivity::SpeechActivity().probabilities(samples);
    int64_t n = 0;
    // A chunk may run on past its cut, and the next one covers that stretch again. Counting up to
    // the cut avoids taking it twice: a cut at 25.5 s adds 408,000 samples. The window is 30 s, or
    // 480,000 samples.
    for (const speech::Chunk &c : speech::chunks(samples, &p, speech::ChunkLimits::forWindow(30 * 16000)))
        n += c.keepSeconds ? static_cast<int64_t>(*c.keepSeconds * 16000) : static_cast<int64_t>(c.samples.size());
    return n;
}

} // namespace

TEST(SpeechCutsRealModel, FortySecondsOfSilenceCostNothingAndLoseNoWord)
{
    const std::filesystem::path published = qEnvironmentVariable("PARAKEET_PUBLISHED").toStdString(),
                                model = qEnvironmentVariable("PARAKEET_MODEL").toStdString();
    // Without both folders the test fails; it does not skip.
    ASSERT_FALSE(published.empty() || model.empty()) << "PARAKEET_PUBLISHED and PARAKEET_MODEL name the folders";
    // The model is installed once and a complete folder is used again by later runs.
    if (!parakeet::isComplete(model))
        parakeet::installModel(published, model);

    QTemporaryDir dir;
    const std::vector<std::pair<std::string, std::string>> phrases = {
        {"festival-ru", "Добрый день, сегодня мы обсудим план работы на следующую неделю."},
        {"festival-ru", "Пожалуйста, отправь мне отчёт до конца недели."},
        {"festival-ru", "Мы встретимся в кафе на углу вечером."},
        {"festival-ru", "Моя сестра живёт в Санкт-Петербурге."},
        {"festival-ru", "Сначала нужно закончить отчёт, а потом отправить его клиенту."},
        {"festival-ru", "Завтра будет тепло и солнечно, можно пойти в парк."},
        {"festival-ru", "Не забудь купить хлеб и молоко по дороге домой."},
        {"festival-ru", "Я позвоню тебе, когда приеду на вокзал."},
    };
    std::vector<float> plain, withSilence;
    QString said;
    for (size_t i = 0; i < phrases.size(); ++i) {
        const std::vector<float> samples = spokenPhrase(dir, phrases[i].first, phrases[i].second);
        // More than one second of sound is required, which also catches the empty result of a
        // failed speech program.
        ASSERT_GT(samples.size(), 16000u) << phrases[i].second;
        for (std::vector<float> *d : {&plain, &withSilence}) {
            d->insert(d->end(), samples.begin(), samples.end());
            d->resize(d->size() + 11200, 0.0f); // 0.7 s between phrases
        }
        // With eight phrases this is index 3, so the 40 s, or 640,000 samples, follow the fourth
        // phrase in one of the two recordings.
        if (i == phrases.size() / 2 - 1)
            withSilence.resize(withSilence.size() + 40 * 16000, 0.0f);
        said += QString::fromStdString(phrases[i].second) + u' ';
    }
    // Over 496,000 samples, more than the 30 s window, so even the recording without the long
    // silence has to be cut. The check after it allows one second of difference in what is heard.
    ASSERT_GT(plain.size(), 31u * 16000) << "longer than one chunk";
    // What the engine hears: the silence all but gone.
    EXPECT_LE(heardSamples(withSilence), heardSamples(plain) + 16000);

    EngineRecognizerFactory factory;
    const std::unique_ptr<LocalRecognizer> recognizer = factory.create(LocalRecognitionEngine::parakeet, QString::fromStdString(model.string()));
    // If the recognizer did not cut by speech, the comparison below would say nothing about the
    // cuts.
    ASSERT_TRUE(recognizer->usesSpeechCuts());
    std::map<std::string, QString> texts;
    for (const auto &[name, samples] : {std::pair<std::string, const std::vector<float> *>{"plain", &plain}, {"silence", &withSilence}}) {
        const QString wav = dir.filePath(QString::fromStdString(name) + QStringLiteral(".wav"));
        writeDictation(wav, *samples);
        texts[name] = recognizer->transcribeFile(wav, std::nullopt, {});
        bench::TranscriptScore score;
        score.add(said, texts[name]);
        std::cout << name << ": WER " << 100 * score.wordErrorRate() << " %: " << texts[name].toStdString() << "\n";
        // Each recording is also held against the spoken text, since two equally bad transcripts
        // would agree with each other.
        EXPECT_LE(score.wordErrorRate(), 0.12) << name;
    }
    // The same words with and without the silence: none lost or doubled at a cut.
    const bench::EditCounts between = bench::wordEdits(bench::transcriptWords(texts["plain"]), bench::transcriptWords(texts["silence"]));
    // The plain transcript is the reference, so a deletion is a word that the long silence cost,
    // and none is allowed. Up to two substituted or added words are tolerated.
    EXPECT_LE(between.total(), 2u) << texts["plain"].toStdString() << "\n" << texts["silence"].toStdString();
    EXPECT_EQ(between.deletions, 0u);
}
