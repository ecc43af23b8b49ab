// The recognizer over the small random network installed from its published files: windows of
// long audio, languages, stopping, files.

#include "publishedmodel.h"

#include "whisper/tokenizer.h"
#include "whisper/whisper.h"

#include <sndfile.h>

#include <gtest/gtest.h>

using namespace whisper;
using namespace whisper::test;
using tensor::EngineError;

namespace {

// Members are destroyed in reverse order, so the recognizer goes before the folder it was loaded
// from. Each instance writes and installs its own model, so the tests share no state.
struct InstalledRecognizer {
    Folder work;
    std::unique_ptr<Recognizer> recognizer;
    InstalledRecognizer()
    {
        writePublished(work / "published");
        installModel(work / "published", work / "model");
        recognizer = std::make_unique<Recognizer>(work / "model");
    }
};

void writeWav(const std::filesystem::path &path, const std::vector<float> &samples)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    // Float samples are stored unrounded, which lets FilesAsTheirSamples expect the same text from
    // the file as from the vector.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed assertion returns from this function alone; the calling test goes on without the
    // file.
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

} // namespace

TEST(WhisperRecognizer, LongAudioInWindowsWithTimedWords)
{
    InstalledRecognizer r;
    // 65 s needs more than two windows of 30 s, so times have to be carried from one window into
    // the next.
    const std::vector<float> samples = glidingTones(65.0);
    int checks = 0;
    const Transcript t = r.recognizer->transcribe(samples, {}, [&] { ++checks; });
    // The random network knows just these three languages, so detection must choose one of them,
    // whatever it hears.
    EXPECT_TRUE(t.language == "en" || t.language == "ru" || t.language == "de") << t.language;
    EXPECT_EQ(validUtf8(t.text), t.text);
    EXPECT_GT(checks, 3);
    double last = 0;
    for (const speech::TimedWord &w : t.words) {
        // Words may touch but not overlap: each start is held against the end of the word before,
        // with 1e-9 for rounding.
        EXPECT_GE(w.start, last - 1e-9);
        EXPECT_GE(w.end, w.start);
        EXPECT_LE(w.end, 65.0 + 1e-9);
        EXPECT_NE(t.text.find(w.text), std::string::npos);
        last = w.end;
    }
    // The same audio gives the same transcript.
    const Transcript again = r.recognizer->transcribe(samples);
    EXPECT_EQ(again.text, t.text);
    EXPECT_EQ(again.words, t.words);
    EXPECT_EQ(again.language, t.language);
}

TEST(WhisperRecognizer, LanguagesGivenOrDetected)
{
    InstalledRecognizer r;
    const std::vector<float> samples = glidingTones(3.0);
    Options russian;
    russian.language = "ru";
    EXPECT_EQ(r.recognizer->transcribe(samples, russian).language, "ru");
    Options unknown;
    unknown.language = "xx";
    EXPECT_EQ(engineError([&] { r.recognizer->transcribe(samples, unknown); }).kind(), EngineError::Kind::invalidArguments);
    // No audio: no text, and no language to detect.
    const Transcript none = r.recognizer->transcribe({});
    EXPECT_EQ(none.text, "");
    EXPECT_TRUE(none.words.empty());
    EXPECT_EQ(none.language, "");
    // A language given by the caller is returned even when there is no audio.
    EXPECT_EQ(r.recognizer->transcribe({}, russian).language, "ru");
}

TEST(WhisperRecognizer, AStoppedCallLeavesTheRecognizerUsable)
{
    InstalledRecognizer r;
    const std::vector<float> samples = glidingTones(35.0);
    const Transcript expected = r.recognizer->transcribe(samples);
    // A local type with no base class: it must come out of transcribe() unchanged for EXPECT_THROW
    // to accept it.
    struct Stop {};
    // The call must run the check at least 40 times on 35 s of audio, or the last round throws
    // nothing and fails.
    for (int stopAt : {1, 2, 40}) {
        SCOPED_TRACE(stopAt);
        int checks = 0;
        EXPECT_THROW(r.recognizer->transcribe(samples, {}, [&] {
            if (++checks == stopAt)
                throw Stop();
        }), Stop);
        // Anything left over from the stopped call would show here as a different transcript.
        const Transcript t = r.recognizer->transcribe(samples);
        EXPECT_EQ(t.text, expected.text);
        EXPECT_EQ(t.words, expected.words);
    }
}

TEST(WhisperRecognizer, FilesAsTheirSamples)
{
    InstalledRecognizer r;
    const std::vector<float> samples = glidingTones(4.0);
    writeWav(r.work / "a.wav", samples);
    EXPECT_EQ(r.recognizer->transcribeFile(r.work / "a.wav").text, r.recognizer->transcribe(samples).text);
    EXPECT_EQ(engineError([&] { r.recognizer->transcribeFile(r.work / "none.wav"); }).kind(), EngineError::Kind::fileNotFound);
}
