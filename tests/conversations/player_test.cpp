// The conversation player over a fake playback on a virtual clock: turn segments within the
// recording, replay from the start after the end, cues, seeking, the shared speed, loading
// the same file again, and the end of the recording.
#include "changesignals.h"
#include "conversationplayer.h"
#include "virtualclock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vesko;

namespace vesko::playertest {

// State shared by every playback the factory makes, so position, speed and the end callback can be
// read and set from the test while the player owns the playback. The callback is kept in order
// that a test can end the recording itself.
struct FakeMedia {
    double duration = 10;
    double position = 0;
    bool playing = false;
    bool refuses = false;
    float rate = 0;
    int opened = 0;
    std::function<void()> ended;
};

class FakePlayback final : public ConversationPlayback {
public:
    explicit FakePlayback(FakeMedia &media) : m(media) {}
    double duration() const override { return m.duration; }
    double position() const override { return m.position; }
    void setPosition(double seconds) override { m.position = seconds; }
    void setRate(float rate) override { m.rate = rate; }
    bool play() override
    {
        // A refused start also leaves the media stopped, so advance() does not move its position.
        m.playing = !m.refuses;
        return !m.refuses;
    }
    void pause() override { m.playing = false; }
    void onEnded(std::function<void()> ended) override { m.ended = std::move(ended); }
    FakeMedia &m;
};

class Player : public ::testing::Test {
public:
    // Member order matters: the player uses the clock and the media, so it comes last and is
    // destroyed first.
    VirtualClock clock;
    FakeMedia media;
    ConversationPlayer player{[this](const QString &file) -> std::unique_ptr<ConversationPlayback> {
                                  // A null playback stands for a file that cannot be opened, and
                                  // it is not counted in opened.
                                  if (file.endsWith(QStringLiteral("missing.wav")))
                                      return nullptr;
                                  ++media.opened;
                                  return std::make_unique<FakePlayback>(media);
                              },
                              &clock};
    ConversationTurn turn(int id, double start, double end)
    {
        ConversationTurn t;
        t.id = id;
        t.start = start;
        t.end = end;
        return t;
    }
    /// Plays on: the media moves with the clock.
    void advance(double seconds)
    {
        // Time moves in steps of 50 ms. The quotient is rounded because 0.3 / 0.05 comes out just
        // below 6 in floating point, and a plain cast would lose a step.
        for (int i = 0; i < int(std::round(seconds / 0.05)); ++i) {
            // The media moves before the clock, so a timer that fires in this step already sees
            // the new position. A paused media stays put while time goes on.
            if (media.playing)
                media.position = std::min(media.position + 0.05, media.duration);
            clock.advance(std::chrono::milliseconds(50));
            QCoreApplication::processEvents();
        }
    }
};

TEST_F(Player, TurnSegmentsStayWithinTheRecording)
{
    player.load(QStringLiteral("/c/audio.wav"));
    ASSERT_TRUE(player.ready());
    // Playback of a turn starts 0.12 s early. Here that would be 0.05 - 0.12 = -0.07, so it is
    // held at 0; the turn at 9.0 below shows the full lead with 8.88.
    player.play(turn(1, 0.05, 1.0));
    EXPECT_EQ(media.position, 0) << "not before the start";
    EXPECT_TRUE(player.isPlaying(turn(1, 0.05, 1.0)));
    EXPECT_FALSE(player.isPlaying(std::nullopt));
    // The segment ends at 1.0 + 0.18 = 1.18 s, and the first step past that is 1.2 s. The
    // tolerance of 0.06 allows for about one step.
    advance(1.3);
    EXPECT_FALSE(player.playing()) << "paused at the turn's end + 0.18 s";
    EXPECT_NEAR(player.clock().time(), 1.2, 0.06);

    player.play(turn(2, 9.0, 9.9));
    EXPECT_NEAR(media.position, 8.88, 1e-9);
    // The tail would reach 9.9 + 0.18 = 10.08 s, past the 10 s recording, so the end is held at
    // 10. From 8.88 that takes 1.12 s.
    advance(1.5);
    EXPECT_FALSE(player.playing()) << "the segment ends with the recording, never after it";
    EXPECT_NEAR(player.clock().time(), 10, 1e-9);

    // Just short of the end already counts as the end, or play() would sound for only 0.01 s.
    media.position = 9.99;
    player.play();
    EXPECT_EQ(media.position, 0) << "after the end the whole recording starts again";
    EXPECT_EQ(player.playingTurn(), std::nullopt);
}

TEST_F(Player, CuesSeekingAndTheEnd)
{
    player.load(QStringLiteral("/c/audio.wav"));
    int published = 0;
    QObject::connect(&player, &ConversationPlayer::activeCuesChanged, [&] { ++published; });
    player.setCues({{1, 0, 5}, {2, 4, 9}});
    // At 4.5 s both cues are active, as they overlap from 4 to 5. A cue's end is not part of it,
    // so at exactly 5 only the second remains.
    player.seek(4.5);
    EXPECT_EQ(player.activeCues(), (QSet<int>{1, 2}));
    player.seek(5);
    EXPECT_EQ(player.activeCues(), (QSet<int>{2}));
    const int before = published;
    player.setCues({{1, 0, 5}, {2, 4, 9}});
    EXPECT_EQ(published, before) << "an equal list publishes nothing";
    // Seeking is held within the recording: 20 becomes 10, and -3 becomes 0.
    player.seek(20);
    EXPECT_EQ(player.clock().time(), 10);
    player.seek(-3);
    EXPECT_EQ(player.clock().time(), 0);

    player.play();
    advance(0.5);
    // Plays the part of media that runs out: it is at its end and stopped before it calls back.
    // Events are then processed so that any queued handling is done before the checks.
    media.position = 10;
    media.playing = false;
    media.ended();
    QCoreApplication::processEvents();
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.clock().time(), 10);
}

TEST_F(Player, LoadingSpeedAndFailures)
{
    player.load(QStringLiteral("/c/audio.wav"));
    player.play();
    advance(0.3);
    // An equal path must not reopen the file: playback goes on and opened stays at 1.
    player.load(QStringLiteral("/c/audio.wav"));
    EXPECT_TRUE(player.playing()) << "the same file changes nothing";
    EXPECT_EQ(media.opened, 1);
    player.load(QStringLiteral("/d/audio.wav"));
    EXPECT_FALSE(player.playing()) << "another file pauses first";

    player.setRate(1.5f);
    EXPECT_EQ(media.rate, 1.5f);
    // This factory opens nothing, so the player has only the shared speed to show, and play()
    // after the failed load must do nothing.
    ConversationPlayer next([](const QString &) { return nullptr; }, &clock);
    EXPECT_EQ(next.rate(), 1.5f) << "a later player starts at the last speed";
    next.load(QStringLiteral("/c/missing.wav"));
    EXPECT_EQ(next.error(), ConversationPlayer::openFailedMessage());
    EXPECT_FALSE(next.ready());
    next.play();
    EXPECT_FALSE(next.playing());
    // The last speed outlives the player that set it, so it is put back for players made in later
    // tests.
    next.setRate(1.0f);

    media.refuses = true;
    player.play();
    EXPECT_EQ(player.error(), ConversationPlayer::playFailedMessage());
    EXPECT_FALSE(player.playing());
    // Unloading clears the error along with the file, so a failure does not carry over to the next
    // recording.
    player.unload();
    EXPECT_FALSE(player.error());
    EXPECT_FALSE(player.ready());
    EXPECT_EQ(player.duration(), 0);
}

TEST_F(Player, EachChangeAnnouncesOnlyTheValuesItChanged)
{
    // Sets a known speed first, since a new player takes the last one used; otherwise 1.5 might
    // not be a change. The steps below run in order, each from the state the one before it left.
    player.setRate(1.0f);
    // `changed` comes with every change, also of the turn that plays, which no value shows.
    vesko::test::expectAnnouncements(player, {
        {"a file", [&] { player.load(QStringLiteral("/c/audio.wav")); }, {"changed", "durationChanged", "readyChanged"}},
        {"a turn played", [&] { player.play(turn(1, 2, 4)); }, {"changed", "playingChanged"}},
        {"another turn while playing", [&] { player.play(turn(2, 5, 6)); }, {"changed"}},
        {"a faster speed", [&] { player.setRate(1.5f); }, {"changed", "rateChanged"}},
        {"the same speed", [&] { player.setRate(1.5f); }, {"changed"}},
        {"paused", [&] { player.pause(); }, {"changed", "playingChanged"}},
        {"paused again", [&] { player.pause(); }, {}},
        {"refused",
         [&] {
             // The player is already paused here, so a refused start changes the error but not the
             // playing value. Unloading in the next step then clears that error and announces it
             // again.
             media.refuses = true;
             player.play();
         },
         {"changed", "errorChanged"}},
        {"unloaded", [&] { player.unload(); }, {"changed", "durationChanged", "errorChanged", "readyChanged"}},
    });
    player.setRate(1.0f);
}

} // namespace vesko::playertest
