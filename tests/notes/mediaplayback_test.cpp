// The note player over the desktop's media player: a generated WAV is heard on the test
// desktop's speaker; a file that is not audio fails at once.
#include "noteplayback.h"

#include "coroutinetest.h"
#include "sinkrecorder.h"

#include <algorithm>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko;
using namespace vesko::notes;
using namespace vesko::test;

namespace {

void writeTone(const QString &path, double frequency, double seconds)
{
    const int rate = 16'000;
    const int frames = int(rate * seconds);
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < frames; ++i)
        out << qint16(std::lround(12'000 * std::sin(2 * M_PI * frequency * i / rate)));
    QByteArray wav;
    QDataStream header(&wav, QIODevice::WriteOnly);
    header.setByteOrder(QDataStream::LittleEndian);
    header.writeRawData("RIFF", 4);
    header << quint32(36 + pcm.size());
    header.writeRawData("WAVEfmt ", 8);
    header << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    header.writeRawData("data", 4);
    header << quint32(pcm.size());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav + pcm);
}

// Not an isolated home: the recorder and the player reach the desktop's sound server.
class MediaPlayback : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file(const char *name) const { return dir.path() + QLatin1Char('/') + QLatin1String(name); }
};

TEST_F(MediaPlayback, AGeneratedWavIsHeard)
{
    const QString path = file("tone.wav");
    writeTone(path, 440, 1.0);
    SinkRecorder recorder;
    ASSERT_TRUE(recorder.started()) << "parec recorded nothing: is the null sink there?";
    NotePlayback playback;
    playback.setPath(path);
    playback.toggle();
    ASSERT_TRUE(playback.errorText().isEmpty());
    EXPECT_NEAR(playback.duration(), 1.0, 1e-6);
    std::vector<float> heard;
    // A fresh stream on the test desktop's sink may play its first few hundredths of a second and
    // then stall: wait for 0.3 s of tone in all, and look for it wherever it was played.
    const auto loudSamples = [](const std::vector<float> &h) {
        return std::count_if(h.begin(), h.end(), [](float x) { return std::abs(x) > 0.05f; });
    };
    const bool loud = recorder.recordUntil(heard, [&](const std::vector<float> &h) { return loudSamples(h) > 48'000 * 3 / 10 * 8 / 10; });
    ASSERT_TRUE(loud) << "nothing heard";
    double strongest = 0;
    for (size_t from = 0; from + 4800 <= heard.size(); from += 1200)
        strongest = std::max(strongest, toneAmplitude(heard, from, 4800, 440));
    EXPECT_GT(strongest, 0.1) << "heard, but not the 440 Hz tone";
    // It plays to its end and returns to the start.
    ASSERT_TRUE(spinUntil([&] { return playback.state() == NotePlayback::State::idle; }, std::chrono::seconds(10)))
        << int(playback.state()) << " " << playback.position() << " " << (playback.player() ? playback.player()->isPlaying() : -1);
    EXPECT_EQ(playback.position(), 0);
}

TEST_F(MediaPlayback, AFileThatIsNotAudioFailsAtOnce)
{
    const QString path = file("note.wav");
    QFile junk(path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("это не звук");
    junk.close();
    NotePlayback playback;
    playback.setPath(path);
    playback.toggle();
    EXPECT_EQ(playback.errorText(), QStringLiteral("Не удалось воспроизвести аудио"));
    EXPECT_EQ(playback.state(), NotePlayback::State::idle);
    playback.setPath(file("missing.wav"));
    playback.toggle();
    EXPECT_EQ(playback.state(), NotePlayback::State::idle);
}

} // namespace
