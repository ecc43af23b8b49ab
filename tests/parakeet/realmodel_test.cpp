// The published network, fetched once per run into the build folder (the CTest fixture), installed
// and run on phrases that a speech synthesizer speaks: Russian by Festival's Russian voice,
// English by eSpeak NG, and a dictation longer than one window.
#include "reference.h"

#include <parakeet/parakeet.h>
#include <speech/audio.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

using namespace parakeet;
using namespace parakeettest;

namespace {

// An unset variable gives an empty path instead of a string built from a null pointer, so the
// caller can test it with empty().
std::filesystem::path fromEnvironment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

// The words of a text as they are compared: lower case, «ё» as «е», no punctuation.
std::vector<std::string> comparedWords(const std::string &text)
{
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < text.size();) {
        // Unsigned, because isalnum and tolower are undefined for negative values, which a plain
        // char holds for bytes from 0x80 up.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // Anything in ASCII but letters and digits ends a word, so a hyphenated name counts as
            // two words. Exchanging the word for an empty one means that a comma followed by a
            // space adds no empty word.
            if (std::isalnum(c))
                word += static_cast<char>(std::tolower(c));
            else if (!word.empty())
                words.push_back(std::exchange(word, {}));
            ++i;
            continue;
        }
        // Two-byte Cyrillic: А–Я to а–я, Ё and ё to е.
        const auto d = static_cast<unsigned char>(text[i + 1]);
        // The change of case is done on the code point, as it can change both bytes: Р is D0 A0,
        // or 0x420, and becomes 0x440, which is D1 80.
        uint32_t cp = ((c & 0x1Fu) << 6) | (d & 0x3Fu);
        if (cp >= 0x410 && cp <= 0x42F)
            cp += 0x20;
        if (cp == 0x401 || cp == 0x451)
            cp = 0x435;
        word += static_cast<char>(0xC0 | (cp >> 6));
        word += static_cast<char>(0x80 | (cp & 0x3F));
        i += 2;
    }
    // A text that ends in a letter has no separator to close its last word.
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Levenshtein distance over whole words, where an insertion, a deletion and a substitution cost 1
// each. One row is kept: before step i, d[j] is the distance from the first i - 1 words of a to
// the first j of b. If a is empty the result is the size of b.
size_t editDistance(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    std::vector<size_t> d(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        d[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the diagonal cell, the old d[j - 1], which the row has already overwritten by the
        // time d[j] needs it.
        size_t previous = d[0];
        d[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t current = d[j];
            d[j] = std::min({d[j] + 1, d[j - 1] + 1, previous + (a[i - 1] == b[j - 1] ? 0 : 1)});
            previous = current;
        }
    }
    return d[b.size()];
}

struct Phrase {
    const char *voice; // "festival-ru" or "espeak-en"
    const char *text;
};

// Writes the phrase to a file and has the voice's program read it into a WAV file. n keeps the
// files of different phrases apart in the shared folder. A failed command marks the test as failed
// but still returns the path, since ASSERT can't be used in a function that returns a value.
std::filesystem::path speak(const std::filesystem::path &dir, const Phrase &p, int n)
{
    const std::filesystem::path text = dir / ("phrase" + std::to_string(n) + ".txt"),
                                wav = dir / ("phrase" + std::to_string(n) + ".wav");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the command starts.
    std::ofstream(text) << p.text << "\n";
    const std::string command = std::string(p.voice) == "festival-ru"
        ? "text2wave -eval '(voice_msu_ru_nsh_clunits)' -o '" + wav.string() + "' '" + text.string() + "' 2>/dev/null"
        : "espeak-ng -v en-us -s 160 -w '" + wav.string() + "' -f '" + text.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return wav;
}

} // namespace

TEST(RealModel, InstallsThePublishedFilesAndRecognisesSpeech)
{
    const std::filesystem::path published = fromEnvironment("PARAKEET_PUBLISHED"), model = fromEnvironment("PARAKEET_MODEL");
    ASSERT_FALSE(published.empty() || model.empty()) << "PARAKEET_PUBLISHED and PARAKEET_MODEL name the folders";
    nlohmann::json assets;
    std::ifstream(fromEnvironment("VESKO_SOURCE_DIR") / "src/recognition/data/parakeet-assets.json") >> assets;
    const Source source{assets.at("repository").get<std::string>(), assets.at("revision").get<std::string>()};

    double lastFraction = 0;
    installModel(published, model, [&](double f) { lastFraction = f; }, {}, source);
    EXPECT_EQ(lastFraction, 1.0);
    // Stops the test here if the installation is incomplete, before a recognizer is made from it.
    ASSERT_TRUE(isComplete(model));
    const Recognizer recognizer(model);

    TempDir dir;
    const std::vector<Phrase> phrases = {
        {"festival-ru", "Привет, как у тебя дела?"},
        {"festival-ru", "Пожалуйста, отправь мне отчёт до конца недели."},
        {"festival-ru", "Мы встретимся в кафе на углу вечером."},
        {"festival-ru", "Моя сестра живёт в Санкт-Петербурге."},
        {"espeak-en", "Please send me the report by the end of the week."},
        {"espeak-en", "We need to fix the kitchen sink before the guests arrive."},
        {"espeak-en", "The meeting has been moved to next Monday."},
    };
    // Edits and words are summed over all phrases of a voice before dividing, so a long phrase
    // weighs more than a short one. A new entry starts at zero for both.
    std::map<std::string, std::pair<size_t, size_t>> errors; // voice: edits, words
    std::vector<float> dictation;
    std::vector<std::string> dictated;
    for (size_t i = 0; i < phrases.size(); ++i) {
        const std::filesystem::path wav = speak(dir.path(), phrases[i], static_cast<int>(i));
        const Transcript t = recognizer.transcribeFile(wav);
        const std::vector<std::string> expected = comparedWords(phrases[i].text), got = comparedWords(t.text);
        auto &[edits, words] = errors[phrases[i].voice];
        edits += editDistance(expected, got);
        words += expected.size();
        std::cout << phrases[i].voice << ": " << t.text << "\n";
        ASSERT_FALSE(t.words.empty());
        EXPECT_GE(t.words.front().start, 0.0);
        // The last word may end at most 0.2 s after the audio does.
        EXPECT_LE(t.words.back().end, static_cast<double>(speech::AudioLoader::load(wav, 16000).samples.size()) / 16000 + 0.2);
        if (std::string(phrases[i].voice) == "festival-ru") {
            // A dictation of the Russian phrases with pauses, repeated past one window.
            std::vector<float> samples = speech::AudioLoader::load(wav, 16000).samples;
            // One second of silence at 16 kHz separates the phrases.
            samples.resize(samples.size() + 16000, 0.0f);
            for (int repeat = 0; repeat < 3; ++repeat) {
                dictation.insert(dictation.end(), samples.begin(), samples.end());
                dictated.insert(dictated.end(), expected.begin(), expected.end());
            }
        }
    }
    // Word error rates of these clear phrases (no numbers, which come out as digits): the voices
    // themselves cost a few words.
    for (const auto &[voice, count] : errors) {
        const double wer = static_cast<double>(count.first) / static_cast<double>(count.second);
        std::cout << voice << ": WER " << 100 * wer << " % of " << count.second << " words\n";
        // With so few words the limit is coarse: the Russian phrases have 25 words, so 3 edits
        // pass (0.12) and 4 fail (0.16).
        EXPECT_LE(wer, 0.15) << voice;
    }
    // Guards the premise of what follows: a dictation of 40 s or less stops the test instead of
    // passing without the long case.
    ASSERT_GT(dictation.size(), 40u * 16000);
    const Transcript long_ = recognizer.transcribe(dictation);
    const double wer = static_cast<double>(editDistance(dictated, comparedWords(long_.text))) / static_cast<double>(dictated.size());
    std::cout << "dictation of " << dictation.size() / 16000 << " s: WER " << 100 * wer << " %: " << long_.text << "\n";
    EXPECT_LE(wer, 0.15);
    // Word times count from the start of the whole dictation, so they must not step back anywhere,
    // including from one window to the next.
    for (size_t i = 1; i < long_.words.size(); ++i)
        EXPECT_GE(long_.words[i].start, long_.words[i - 1].start);
    EXPECT_LE(long_.words.back().end, static_cast<double>(dictation.size()) / 16000 + 0.2);
}
