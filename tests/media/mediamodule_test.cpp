// Where the media module is looked for, and that a process opens it only for a file that
// needs FFmpeg.
#include "audiofiledecoder.h"
#include "mediafiles.h"

#include <media/mediamodule.h>
#include <speech/audio.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

TEST(MediaModule, NothingOpensItUntilAFileNeedsFFmpeg)
{
    // First in its process: nothing before it has decoded.
    TestEnvironment env;
    EXPECT_FALSE(vesko::media::isLoaded());
    EXPECT_FALSE(mapped(QStringLiteral("libvesko-media.so")));
    // libsndfile reads WAV without the module, and the engines' loader never opens it.
    EXPECT_FALSE(speech::AudioLoader::load(nativePath(mediaFile(env, test::media::Kind::wav)), 16000).samples.empty());
    EXPECT_THROW(speech::AudioLoader::load(nativePath(mediaFile(env, test::media::Kind::m4a)), 16000), std::runtime_error);
    EXPECT_FALSE(vesko::media::isLoaded());
    EXPECT_FALSE(mapped(QStringLiteral("libvesko-media.so")));
    // AAC needs FFmpeg: the module is opened then, and decodes it.
    std::size_t samples = 0;
    EXPECT_EQ(decodeAudioFileMono16k(mediaFile(env, test::media::Kind::m4a), AudioStreamChoice::best, {},
                                     [&](const float *, std::size_t n) { samples += n; }),
              AudioDecodeOutcome::decoded);
    EXPECT_GT(samples, 0u);
    EXPECT_TRUE(vesko::media::isLoaded());
    EXPECT_TRUE(mapped(QStringLiteral("libvesko-media.so")));
}

TEST(MediaModule, TheBuildsProgramsTakeTheBuildsModuleAndAnyOtherTheOneInstalledBesideIt)
{
    const std::filesystem::path build = qEnvironmentVariable("VESKO_BINARY_DIR").toStdString();
    const std::filesystem::path built = build / "src/media/libvesko-media.so";
    EXPECT_TRUE(std::filesystem::exists(built));
    EXPECT_EQ(vesko::media::modulePath(build / "tests/media_tests"), built);
    EXPECT_EQ(vesko::media::modulePath(build / "src/app/vesko"), built);

    for (const std::filesystem::path &program : {std::filesystem::path("/opt/vesko/bin/vesko"), std::filesystem::path(build.string() + "-copy/bin/vesko"),
                                                 build.parent_path() / "bin/vesko"}) {
        const std::filesystem::path path = vesko::media::modulePath(program).lexically_normal();
        EXPECT_EQ(path.filename(), "libvesko-media.so") << program;
        EXPECT_EQ(path.parent_path().filename(), "vesko") << program;
        // <prefix>/bin/vesko finds <prefix>/<libdir>/vesko/libvesko-media.so.
        const std::string prefix = program.parent_path().parent_path().string() + "/";
        EXPECT_EQ(path.string().rfind(prefix, 0), 0u) << path << " for " << program;
        EXPECT_NE(path, built) << program;
    }
}

} // namespace
