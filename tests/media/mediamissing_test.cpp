// Without the media module every caller fails as it does when the service behind it is
// unavailable, with the module's typed error underneath; what needs no FFmpeg goes on.
#include "mediafiles.h"

#include "audiocaptureerror.h"
#include "audiofiledecoder.h"
#include "audiosharejob.h"
#include "coroutinetest.h"
#include "filestoreerror.h"

#include <dictation/pipeline/recordingstore.h>
#include <media/mediamodule.h>
#include <speech/audio.h>

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace vesko;
using namespace vesko::test;

namespace {

/// The first library of this process whose file name starts with `name`.
std::filesystem::path mappedLibrary(const QString &name)
{
    for (const QString &line : QString::fromUtf8(TestEnvironment::readFile(QStringLiteral("/proc/self/maps"))).split(QLatin1Char('\n'))) {
        const QString path = line.section(QLatin1Char(' '), -1);
        if (path.section(QLatin1Char('/'), -1).startsWith(name))
            return path.toStdString();
    }
    return {};
}

class MissingModule : public IsolatedTest {
protected:
    void TearDown() override { vesko::media::chosenModulePath().clear(); }
};

TEST_F(MissingModule, EveryCallerFailsAsWithoutItsServiceAndWhatNeedsNoFFmpegGoesOn)
{
    const QString m4a = mediaFile(env, test::media::Kind::m4a);
    const QString wav = mediaFile(env, test::media::Kind::wav);
    vesko::media::chosenModulePath() = nativePath(env.root()) / "no-such-folder/libvesko-media.so";
    EXPECT_THROW(vesko::media::module(), vesko::media::ModuleUnavailable);

    // The engines' loader reads WAV without it.
    EXPECT_FALSE(speech::AudioLoader::load(nativePath(wav), 16000).samples.empty());
    // Import and conversion: the file cannot be read, as with a decoder that refuses it.
    std::size_t samples = 0;
    EXPECT_EQ(decodeAudioFileMono16k(m4a, AudioStreamChoice::best, {}, [&](const float *, std::size_t n) { samples += n; }),
              AudioDecodeOutcome::unreadable);
    EXPECT_EQ(samples, 0u);
    // The upload's AAC: a failed write, so the upload keeps its other forms.
    try {
        RecordingStore::encodeAAC(wav, env.root() + QStringLiteral("/out.m4a"));
        ADD_FAILURE() << "encoded without the module";
    } catch (const FileStoreError &e) {
        EXPECT_EQ(e.code(), FileStoreError::fileWriteUnknown);
    }
    // The share: the conversion fails with the module's error, the job shows it failed and
    // leaves no folder.
    std::atomic<bool> cancelled{false};
    try {
        AudioShareJob::convertToM4A(wav, env.root() + QStringLiteral("/share.m4a"), [](double) {}, cancelled);
        ADD_FAILURE() << "converted without the module";
    } catch (const AudioNativeError &e) {
        EXPECT_EQ(e.domain(), QStringLiteral("VeskoMedia"));
    }
    AudioShareJob job;
    bool ready = false;
    job.start(wav, QStringLiteral("Заметка"), QDateTime::currentDateTimeUtc(), QStringLiteral("Запись"), [&](const QString &) { ready = true; });
    ASSERT_TRUE(spinUntil([&] { return job.failed(); }));
    EXPECT_FALSE(ready);
    EXPECT_TRUE(QDir(AudioShareJob::shareRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(MissingModule, ALibraryThatIsNotThisBuildsModuleIsRefused)
{
    const std::filesystem::path other = mappedLibrary(QStringLiteral("libsndfile.so"));
    ASSERT_FALSE(other.empty());
    vesko::media::chosenModulePath() = other;
    try {
        vesko::media::module();
        ADD_FAILURE() << "took " << other << " for the module";
    } catch (const vesko::media::ModuleUnavailable &e) {
        EXPECT_NE(std::string(e.what()).find("not the one of this build"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(vesko::media::isLoaded());
}

TEST_F(MissingModule, TheBuildsModuleIsTakenAgainOnceItIsThere)
{
    vesko::media::chosenModulePath() = nativePath(env.root()) / "libvesko-media.so";
    EXPECT_THROW(vesko::media::module(), vesko::media::ModuleUnavailable);
    vesko::media::chosenModulePath().clear();
    std::size_t samples = 0;
    EXPECT_EQ(decodeAudioFileMono16k(mediaFile(env, test::media::Kind::m4a), AudioStreamChoice::best, {},
                                     [&](const float *, std::size_t n) { samples += n; }),
              AudioDecodeOutcome::decoded);
    EXPECT_GT(samples, 0u);
    EXPECT_TRUE(vesko::media::isLoaded());
}

} // namespace
