// The note player's states against a scripted playback on a virtual clock, and the share anchor.
#include "noteplayback.h"

#include "coroutinetest.h"
#include "virtualclock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::notes;
using namespace vesko::test;

namespace {

// A playback without sound or time of its own: the position moves only when a test or a seek sets
// it. pause() and stop() clear the running flag but keep the position, and finished is emitted
// only by reachEnd().
class ScriptedPlayback : public TranscriptPlayback {
public:
    bool refuseStart = false;
    bool running = false;
    double length = 12.0;
    double at = 0;
    float speed = 1;
    int plays = 0;
    bool play() override
    {
        ++plays;
        if (refuseStart)
            return false;
        running = true;
        return true;
    }
    void pause() override { running = false; }
    void stop() override { running = false; }
    bool isPlaying() const override { return running; }
    double duration() const override { return length; }
    double position() const override { return at; }
    void seek(double seconds) override { at = seconds; }
    void setRate(float rate) override { speed = rate; }
    void reachEnd()
    {
        // The position and the running flag are set before the signal, so a slot that reads the
        // playback from finished already finds it stopped at its end.
        at = length;
        running = false;
        Q_EMIT finished(true);
    }
};

class NotePlaybackTest : public ::testing::Test {
protected:
    // The returned function captures the fixture and reads its switches at each open, so a test
    // can change them between presses. Opens are counted before the refusal: an attempt that
    // returns null counts too.
    NotePlayback::Factory factory()
    {
        return [this](const QString &path) -> std::unique_ptr<TranscriptPlayback> {
            ++opens;
            if (!openable)
                return nullptr;
            auto made = std::make_unique<ScriptedPlayback>();
            made->refuseStart = refuseStart;
            made->length = length;
            // A plain pointer taken before ownership passes to the caller. It may be used only
            // while the note player keeps this playback, and it moves to the new one at the next
            // successful open.
            last = made.get();
            return made;
        };
    }
    // Runs the event loop for five short passes, so that work queued by the end of a playback, and
    // work which that queues in turn, is done before the checks.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }

    VirtualClock clock;
    bool openable = true;
    bool refuseStart = false;
    double length = 12.0;
    int opens = 0;
    ScriptedPlayback *last = nullptr;
};

TEST_F(NotePlaybackTest, BeforeTheFirstPlayTheRecordedDurationShows)
{
    NotePlayback playback(factory(), clock);
    playback.setMilliseconds(83'400);
    EXPECT_EQ(playback.elapsedText(), QStringLiteral("0:00"));
    EXPECT_EQ(playback.totalText(), QStringLiteral("1:23"));
    EXPECT_DOUBLE_EQ(playback.totalSeconds(), 83.4);
    // A recorded duration of zero reads as 0.1 s, so the total stays above zero.
    playback.setMilliseconds(0);
    EXPECT_DOUBLE_EQ(playback.totalSeconds(), 0.1);
    EXPECT_EQ(playback.state(), NotePlayback::State::idle);
    // From the first start the file's own length counts, also after the end.
    playback.setMilliseconds(83'400);
    playback.toggle();
    EXPECT_DOUBLE_EQ(playback.totalSeconds(), 12.0);
    last->reachEnd();
    settle();
    EXPECT_DOUBLE_EQ(playback.totalSeconds(), 12.0);
}

TEST_F(NotePlaybackTest, ARefusedOpenAndARefusedStart)
{
    openable = false;
    NotePlayback playback(factory(), clock);
    playback.toggle();
    EXPECT_EQ(playback.errorText(), QStringLiteral("Не удалось воспроизвести аудио"));
    EXPECT_EQ(playback.state(), NotePlayback::State::idle);
    EXPECT_FALSE(playback.playing());

    openable = true;
    refuseStart = true;
    playback.toggle();
    EXPECT_EQ(playback.state(), NotePlayback::State::paused); // the player stays for the next press
    EXPECT_EQ(playback.errorText(), QStringLiteral("Не удалось воспроизвести аудио"));
    last->refuseStart = false;
    playback.toggle();
    // The first open returned null and the second gave a player that refused to start. The third
    // press starts that same player, so the count stays at 2.
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(playback.state(), NotePlayback::State::playing);
    EXPECT_TRUE(playback.errorText().isEmpty());
}

TEST_F(NotePlaybackTest, TicksFollowThePlayerAndTheEndReturnsToTheStart)
{
    NotePlayback playback(factory(), clock);
    playback.toggle();
    last->at = 1.2;
    // The scripted position changes without a signal, so the note player learns of 1.2 only from
    // its own tick on the virtual clock.
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(playback.position(), 1.2);
    // The tick leaves a held slider alone.
    playback.setSeekPressed(true);
    last->at = 2.0;
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_DOUBLE_EQ(playback.position(), 1.2);
    playback.setSeekPressed(false);
    // Paused: the position stays, the tick stops, play resumes there.
    playback.toggle();
    EXPECT_EQ(playback.state(), NotePlayback::State::paused);
    last->at = 2.0;
    playback.setPosition(2.0);
    clock.advance(std::chrono::seconds(1));
    playback.toggle();
    EXPECT_DOUBLE_EQ(last->at, 2.0);
    // The end, seen by the tick before the player's own report.
    last->at = 12.0;
    // Stopped at its full length without emitting finished: only the tick can notice this end.
    last->running = false;
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(playback.state(), NotePlayback::State::idle);
    EXPECT_EQ(playback.elapsedText(), QStringLiteral("0:00"));
    // The next press makes a new player from the start.
    playback.toggle();
    // A second open and a position of 0 show that the finished player is not reused and that its
    // last position is not carried over.
    EXPECT_EQ(opens, 2);
    EXPECT_DOUBLE_EQ(last->at, 0);
    last->reachEnd();
    settle();
    EXPECT_EQ(playback.state(), NotePlayback::State::idle);
}

TEST_F(NotePlaybackTest, SeekBeforePlayAndBeyondTheEnd)
{
    length = 40;
    NotePlayback playback(factory(), clock);
    // The recorded duration, 45 s, is longer than the file, 40 s. Position 30 fits both and is
    // kept for the first start. Position 44 fits only the recorded one, so the start is held to
    // 0.01 s before the file's end, 39.99.
    playback.setMilliseconds(45'000);
    playback.setPosition(30);
    EXPECT_EQ(playback.state(), NotePlayback::State::idle);
    playback.toggle();
    EXPECT_DOUBLE_EQ(last->at, 30);
    playback.stop();
    playback.setPosition(44);
    playback.toggle();
    EXPECT_NEAR(last->at, 39.99, 1e-9);
}

TEST_F(NotePlaybackTest, SpeedTogglesAndHiding)
{
    NotePlayback playback(factory(), clock);
    // The request is a number whose change means a press: 5 sets the baseline, 6 starts the
    // playback, and 7 later resumes it after the pause.
    playback.setToggleRequest(5); // the first value does nothing
    EXPECT_EQ(playback.state(), NotePlayback::State::idle);
    // Set while no playback exists yet, so the rate has to be kept and applied when one is opened.
    // The later change to 2.0 reaches the running playback directly.
    playback.setRate(1.5f);
    playback.setToggleRequest(6);
    EXPECT_EQ(playback.state(), NotePlayback::State::playing);
    EXPECT_EQ(last->speed, 1.5f);
    EXPECT_EQ(playback.speedText(), QStringLiteral("1.5×"));
    playback.setRate(2.0f);
    EXPECT_EQ(last->speed, 2.0f);

    // A static call, so the player is reached without being named. It pauses and does not toggle,
    // which is why the second call leaves the state as it is.
    NotePlayback::announceMainWindowHidden();
    EXPECT_EQ(playback.state(), NotePlayback::State::paused);
    NotePlayback::announceMainWindowHidden(); // hiding while paused changes nothing
    EXPECT_EQ(playback.state(), NotePlayback::State::paused);
    playback.setToggleRequest(7);
    EXPECT_EQ(playback.state(), NotePlayback::State::playing);
    // A fresh note player starts at 1×.
    NotePlayback other(factory(), clock);
    EXPECT_EQ(other.rate(), 1.0f);
}

} // namespace

