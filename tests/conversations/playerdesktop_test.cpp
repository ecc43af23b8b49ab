// The conversation player over the system's media player on the test desktop: a generated
// recording loads with its length, plays, seeks and ends by itself. Waits are on conditions.
#include "conversationplayer.h"
#include "coroutinetest.h"
#include "testenvironment.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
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

} // namespace vesko::playerdesktoptest
