// The conversation player over the system's media player on the test desktop: a generated
// recording loads with its length, plays, seeks and ends by itself. Waits are on conditions.
#include "conversationplayer.h"
#include "coroutinetest.h"
#include "testenvironment.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace vesko;

namespace vesko::playerdesktoptest {

QString writeWav(const QString &path, double seconds)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<short> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = short(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return {};
    sf_writef_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    return path;
}

class PlayerDesktop : public vesko::test::IsolatedTest {};

TEST_F(PlayerDesktop, ARecordingPlaysSeeksAndEnds)
{
    const QString wav = writeWav(env.root() + QStringLiteral("/audio.wav"), 2.0);
    ASSERT_FALSE(wav.isEmpty());
    ConversationPlayer player;
    player.load(wav);
    ASSERT_TRUE(player.ready()) << player.error().value_or(QString()).toStdString();
    EXPECT_NEAR(player.duration(), 2.0, 0.001) << "the length is the file's own";

    player.play();
    ASSERT_TRUE(player.playing()) << player.error().value_or(QString()).toStdString();
    EXPECT_TRUE(vesko::test::spinUntil([&] { return player.clock().time() > 0.1; }, std::chrono::seconds(20)))
        << "the position moves while it plays";
    player.pause();
    EXPECT_FALSE(player.playing());

    player.seek(1.5);
    EXPECT_NEAR(player.clock().time(), 1.5, 0.05);
    player.play();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !player.playing(); }, std::chrono::seconds(20))) << "the end stops it";
    EXPECT_FALSE(player.error());
    // The media player reports the end or rewinds, depending on its back end; never a middle.
    const double after = player.clock().time();
    EXPECT_TRUE(after == 0 || after >= 1.9) << after;

    // Played again after the end, it starts from the beginning.
    player.play();
    EXPECT_TRUE(player.playing());
    EXPECT_LT(player.clock().time(), 1.0);
    player.unload();

    ConversationPlayer missing;
    missing.load(env.root() + QStringLiteral("/missing.wav"));
    EXPECT_FALSE(missing.ready());
    EXPECT_EQ(missing.error(), ConversationPlayer::openFailedMessage());
}

// The length shown and sought in is the file's own; a file whose length is unknown (an Ogg cut
// short before its last page), empty or no audio at all does not load.
TEST_F(PlayerDesktop, OnlyAFileWithAKnownLengthLoads)
{
    const QString wav = writeWav(env.root() + QStringLiteral("/audio.wav"), 2.0);
    ASSERT_FALSE(wav.isEmpty());
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    const QString ogg = env.root() + QStringLiteral("/whole.ogg");
    {
        SNDFILE *file = sf_open(QFile::encodeName(ogg).constData(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> samples(16000 * 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(0.3 * std::sin(2 * M_PI * 440 * double(i) / 16000));
        sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
        sf_close(file);
    }
    const QByteArray whole = vesko::test::TestEnvironment::readFile(ogg);
    const QString cut = env.root() + QStringLiteral("/cut.ogg");
    vesko::test::TestEnvironment::writeFile(cut, whole.left(whole.size() * 9 / 10));
    const QString text = env.root() + QStringLiteral("/text.wav");
    vesko::test::TestEnvironment::writeFile(text, "это не запись");
    const QString empty = writeWav(env.root() + QStringLiteral("/empty.wav"), 0);

    struct Case {
        const char *name;
        QString file;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"wav", wav, 2.0}, {"ogg", ogg, 2.0}, {"cut ogg", cut, std::nullopt}, {"text", text, std::nullopt}, {"empty", empty, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto seconds = ConversationPlayer::fileDuration(c.file);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << seconds.value_or(-1);
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 0.001);
        }
    }
}

} // namespace vesko::playerdesktoptest
