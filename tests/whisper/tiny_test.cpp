// whisper-tiny as published (fetched once per run into the build folder): installed, its
// published mel filters against the computed ones, and spoken phrases: English by espeak-ng,
// Russian by festival's Russian voice (whisper-tiny takes espeak-ng's Russian for French).

#include "publishedmodel.h"

#include "whisper/frontend.h"
#include "whisper/install.h"
#include "whisper/whisper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

using namespace whisper;
using namespace whisper::test;

namespace {

std::filesystem::path tinyPublished()
{
    // When the variable is unset the path is empty, and SetUpTestSuite() then looks for the
    // weights in the working directory.
    const char *folder = std::getenv("VESKO_WHISPER_TINY");
    return folder ? folder : "";
}

// A phrase spoken into a WAV file: English by espeak-ng, Russian by festival.
std::filesystem::path spoken(const Folder &work, const std::string &language, const std::string &text)
{
    // The text travels in a file, so its quotes and Cyrillic letters stay out of the shell
    // command. Files are named by language, so a second phrase in one language replaces the first.
    const std::filesystem::path wav = work / (language + ".wav"), txt = work / (language + ".txt");
    writeText(txt, text);
    const std::string command = language == "ru"
        ? "text2wave -eval '(voice_msu_ru_nsh_clunits)' -o '" + wav.string() + "' '" + txt.string() + "'"
        : "espeak-ng -v en-us -s 150 -f '" + txt.string() + "' -w '" + wav.string() + "'";
    // A missing program also gives a nonzero status. The check is not fatal, so the path is
    // returned either way.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return wav;
}

std::string lowerAscii(std::string s)
{
    // std::tolower() is undefined for negative values, hence the unsigned char for bytes above
    // 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Installing and loading happen once for the suite, and its tests share the folder and the
// recognizer.
class WhisperTiny : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(std::filesystem::exists(tinyPublished() / "model.safetensors"))
            << "whisper-tiny's files are fetched by the whisper_fetch_tiny test";
        s_work = new Folder;
        installModel(tinyPublished(), *s_work / "model", {}, {}, Source{"openai/whisper-tiny", ""});
        s_recognizer = new Recognizer(*s_work / "model");
    }
    static void TearDownTestSuite()
    {
        // The recognizer goes before its folder. Both pointers are still null if the set-up
        // assertion failed, and deleting null does nothing.
        delete s_recognizer;
        delete s_work;
    }
    static Folder *s_work;
    static Recognizer *s_recognizer;
};

Folder *WhisperTiny::s_work = nullptr;
Recognizer *WhisperTiny::s_recognizer = nullptr;

} // namespace

TEST_F(WhisperTiny, TheInstalledFolderAndTheComputedFilters)
{
    EXPECT_TRUE(isComplete(*s_work / "model"));
    const ModelDescription d = readDescription(*s_work / "model");
    // The timestamps end the vocabulary: 50364 + 1501 = 51865.
    EXPECT_EQ(d.dims.vocabulary, 51865);
    EXPECT_EQ(d.tokens.endOfText, 50257);
    EXPECT_EQ(d.tokens.noSpeech, 50362);
    EXPECT_EQ(d.tokens.timestampBegin, 50364);
    EXPECT_EQ(d.tokens.timestampCount, 1501);
    EXPECT_EQ(d.languageToken("ru"), 50263);
    EXPECT_EQ(d.languages.size(), 99u);
    // The filters the front end computes for the large models are the ones the small ones publish.
    const std::vector<float> published = publishedMelFilters(tinyPublished(), d);
    // 80 bands of 201 bins make 16080 values. The sizes are asserted first because the loop
    // indexes both arrays.
    const std::vector<float> computed = melFilters(80, 400, 16000);
    ASSERT_EQ(published.size(), computed.size());
    for (size_t i = 0; i < computed.size(); ++i)
        ASSERT_NEAR(computed[i], published[i], 1e-7) << i;
}

TEST_F(WhisperTiny, RecognisesAnEnglishPhraseAndDetectsRussian)
{
    const std::filesystem::path english = spoken(*s_work, "en", "The quick brown fox jumps over the lazy dog.");
    const Transcript t = s_recognizer->transcribeFile(english);
    EXPECT_EQ(t.language, "en");
    // Capitals and the end of the sentence are left out of the comparison, so small differences
    // there do not fail the test.
    EXPECT_NE(lowerAscii(t.text).find("quick brown fox jumps over"), std::string::npos) << t.text;
    ASSERT_FALSE(t.words.empty());
    EXPECT_EQ(lowerAscii(t.words[1].text), "quick");
    // Nine words at 150 a minute take about 3.6 s.
    EXPECT_LT(t.words.back().end, 4.0);

    const std::filesystem::path russian = spoken(*s_work, "ru", "Привет, как дела? Сегодня хорошая погода, и мы идём гулять в парк.");
    const Transcript r = s_recognizer->transcribeFile(russian);
    EXPECT_EQ(r.language, "ru");
    EXPECT_NE(r.text.find("погода"), std::string::npos) << r.text;
}
