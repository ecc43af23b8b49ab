// The transcript audio player: its two states and stale end reports.

#include "player/transcriptaudioplayer.h"

#include "testenvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

class FakePlayback : public TranscriptPlayback {
public:
    explicit FakePlayback(std::vector<FakePlayback *> &made)
    {
        made.push_back(this);
    }
    bool play() override
    {
        ++plays;
        return true;
    }
    void pause() override {}
    void stop() override { ++stops; }
    bool isPlaying() const override { return plays > 0; }
    double duration() const override { return 1; }
    double position() const override { return 0; }
    void seek(double) override {}
    void setRate(float) override {}
    void finish() { Q_EMIT finished(true); }
    int plays = 0;
    int stops = 0;
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

TEST(TranscriptAudioPlayer, StatesAndStaleEndReports)
{
    std::vector<FakePlayback *> made;
    TranscriptAudioPlayer player([&](const QString &path) -> std::unique_ptr<TranscriptPlayback> {
        if (path == "missing")
            return nullptr;
        return std::make_unique<FakePlayback>(made);
    });
    // Stopping while idle still starts a new revision.
    QUuid revision = player.revision();
    player.stop();
    EXPECT_NE(player.revision(), revision);
    EXPECT_FALSE(player.isPlaying());

    EXPECT_FALSE(player.play("missing"));
    EXPECT_FALSE(player.isPlaying());

    ASSERT_TRUE(player.play("a.wav"));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(made.back()->plays, 1);
    FakePlayback *first = made.back();
    ASSERT_TRUE(player.play("b.wav"));
    EXPECT_EQ(first->stops, 1);
    FakePlayback *second = made.back();

    // The replaced player's late report leaves the current playback alone.
    revision = player.revision();
    first->finish();
    settle();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.revision(), revision);
    EXPECT_EQ(player.player(), second);

    second->finish();
    settle();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.player(), nullptr);
    EXPECT_NE(player.revision(), revision);

    EXPECT_TRUE(player.toggle("c.wav"));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FALSE(player.toggle("c.wav"));
    EXPECT_FALSE(player.isPlaying());
    settle();
}

TEST(TranscriptAudioPlayer, AMissingRecordingIsNotPlayed)
{
    TestEnvironment env;
    EXPECT_EQ(makeMediaPlayback(env.root() + "/missing.wav"), nullptr);
    TranscriptAudioPlayer player;
    EXPECT_FALSE(player.play(env.root() + "/missing.wav"));
    EXPECT_FALSE(player.isPlaying());
}

} // namespace
