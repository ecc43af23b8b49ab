// The Linux recorder of the guest preview on the test desktop's sound server: a tone source
// becomes a canonical 16 kHz mono WAV with a loud meter, silence a quiet one.
#include <dictation/pipeline/recordingstore.h>
#include <onboarding/preview/betapreviewmodel.h>
#include <onboarding/preview/previewrecorder.h>

#include <coroutinetest.h>
#include <testenvironment.h>

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesko {
namespace {

// The sound server is found through the session's runtime folder, so this test keeps the
// desktop's environment and writes into a temporary folder of its own.
class PreviewRecorderDesktopTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file(const char *name) const { return dir.path() + u'/' + QString::fromLatin1(name); }
    static void useSource(const char *name)
    {
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QString::fromLatin1(name)});
    }
    /// Records for `seconds` at least (the recorder's time is the time since it started) and
    /// until the file holds that much of the sound server's audio (16 kHz mono, 16 bits), which
    /// a loaded machine gets later; reports the time and the meter over it all.
    std::pair<double, float> record(const QString &path, double seconds)
    {
        auto recorder = preview::makeSystemPreviewRecorder();
        QElapsedTimer running;
        running.start();
        EXPECT_TRUE(recorder->record(path));
        EXPECT_TRUE(test::spinUntil([&] {
            return running.elapsed() >= qint64(seconds * 1000) && QFileInfo(path).size() >= 44 + qint64(seconds * 32000);
        })) << "the file never held " << seconds << " s of audio";
        recorder->updateMeters();
        const auto meter = std::make_pair(recorder->currentTime(), recorder->averagePower());
        recorder->stop();
        recorder->stop();
        return meter;
    }
};

TEST_F(PreviewRecorderDesktopTest, AToneLandsAsCanonicalWavWithALoudMeter)
{
    useSource("vesko_sine");
    const QString path = file("tone.wav");
    const auto [time, power] = record(path, 0.5);
    EXPECT_GT(time, 0.2);
    EXPECT_GT(BetaPreviewModel::levelForPower(power), 0.5) << power;
    const QByteArray bytes = test::TestEnvironment::readFile(path);
    EXPECT_TRUE(RecordingStore::isCanonicalWAV(bytes));
    EXPECT_GT(bytes.size(), 44 + 6400);
    EXPECT_EQ(BetaPreviewModel::preparedUploadAudio(path), bytes);
}

TEST_F(PreviewRecorderDesktopTest, SilenceGivesAQuietMeter)
{
    useSource("vesko_speaker.monitor");
    const auto [time, power] = record(file("quiet.wav"), 0.3);
    EXPECT_GT(time, 0.1);
    EXPECT_DOUBLE_EQ(BetaPreviewModel::levelForPower(power), 0.0) << power;
}

TEST_F(PreviewRecorderDesktopTest, AnUnwritablePathDoesNotStart)
{
    auto recorder = preview::makeSystemPreviewRecorder();
    EXPECT_FALSE(recorder->record(file("missing/folder/x.wav")));
}

} // namespace
} // namespace vesko
