// System volume lowering on a fake back end: the target table, lowering once, restoring,
// the crash-safe remembered value, and failures.
#include "musiccontroller.h"
#include "fakeflowservices.h"

#include "typedsettings.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::flow;

// The target is a fifth of the current volume, rounded down, then raised to at least 5 and finally
// capped at the current volume. For 24 the fifth is 4, so the floor gives 5; for 3 the floor would
// make it louder, so the cap leaves 3.
TEST(MusicControllerTest, TargetIsATenthOfTheVolumeFloorAtFiveNeverAboveCurrent)
{
    // Pairs of current volume and target. 31, 30 and 29 show the rounding, 24 and 5 the floor, 3
    // and 0 the cap.
    const std::vector<std::pair<int, int>> table{{100, 20}, {50, 10}, {31, 6}, {30, 6}, {29, 5},
                                                 {24, 5},   {5, 5},   {3, 3},  {0, 0}};
    for (const auto &[current, target] : table)
        EXPECT_EQ(MusicController::loweredTarget(current), target) << current;
}

TEST(MusicControllerTest, LowersOnceAndRestoresTheFirstValue)
{
    auto backend = std::make_shared<FakeVolumeBackend>();
    TypedSettings settings;
    MusicController music(backend, &settings);
    music.lowerVolume();
    // Lowering and restoring are queued, so the results are read only after a drain.
    music.drain();
    EXPECT_EQ(backend->volume, 10);
    // The settings hold the volume from before the lowering, which a later launch needs, not the
    // 10 now set.
    EXPECT_EQ(settings.integerValue(QString::fromLatin1(MusicController::savedVolumeKey)), 50);
    // A second lowering reads but changes nothing.
    music.lowerVolume();
    music.drain();
    EXPECT_EQ(backend->reads, 2);
    EXPECT_EQ(backend->sets, 1);
    // The second lowering read 10. Had it remembered that, the restore would leave the sound
    // quiet.
    EXPECT_EQ(music.savedVolume(), 50);
    // The user moves the volume by hand; the restore still sets the remembered value.
    backend->volume = 70;
    music.restoreVolume();
    music.drain();
    EXPECT_EQ(backend->volume, 50);
    EXPECT_FALSE(music.savedVolume());
    EXPECT_FALSE(settings.contains(QString::fromLatin1(MusicController::savedVolumeKey)));
    // Nothing remembered: a restore does nothing.
    music.restoreVolume();
    music.drain();
    // One set from the lowering and one from the first restore.
    EXPECT_EQ(backend->sets, 2);
}

// With no volume read there is no target to set, and the restore that follows has no value to put
// back.
TEST(MusicControllerTest, UnreadableVolumeRemembersNothing)
{
    auto backend = std::make_shared<FakeVolumeBackend>();
    backend->readable = false;
    MusicController music(backend);
    music.lowerVolume();
    music.restoreVolume();
    music.drain();
    EXPECT_EQ(backend->sets, 0);
    EXPECT_EQ(backend->volume, 50);
}

TEST(MusicControllerTest, TerminationRestoresAfterQueuedWork)
{
    auto backend = std::make_shared<FakeVolumeBackend>();
    MusicController music(backend);
    music.lowerVolume();
    // No drain comes before or after: the call itself must let the queued lowering finish and then
    // restore before it returns. Restoring ahead of the lowering would leave the volume at 10.
    music.restoreVolumeNow();
    EXPECT_EQ(backend->volume, 50);
    EXPECT_FALSE(music.savedVolume());
}

TEST(MusicControllerTest, AVolumeLeftLoweredByACrashIsRestoredAtTheNextLaunch)
{
    auto backend = std::make_shared<FakeVolumeBackend>();
    TypedSettings settings;
    {
        // Leaving this scope stands in for the crash: destroying the controller does not restore
        // the volume, while the back end and the settings outlive it.
        MusicController crashed(backend, &settings);
        crashed.lowerVolume();
        crashed.drain();
        // the process dies here: nothing restores
    }
    EXPECT_EQ(backend->volume, 10);
    // A new controller has lowered nothing itself, so the 50 can come only from the settings.
    MusicController next(backend, &settings);
    next.restoreAfterCrash();
    next.drain();
    EXPECT_EQ(backend->volume, 50);
    EXPECT_FALSE(settings.contains(QString::fromLatin1(MusicController::savedVolumeKey)));
    // Nothing remembered: the next launch leaves the volume alone.
    backend->volume = 33;
    MusicController third(backend, &settings);
    third.restoreAfterCrash();
    third.drain();
    EXPECT_EQ(backend->volume, 33);
}

TEST(MusicControllerTest, AFailedRestoreIsKeptForTheNextLaunch)
{
    auto backend = std::make_shared<FakeVolumeBackend>();
    TypedSettings settings;
    MusicController music(backend, &settings);
    music.lowerVolume();
    music.drain();
    backend->setFails = true;
    music.restoreVolume();
    music.drain();
    // A failed restore drops the value in memory but keeps the one in the settings, so the retry
    // falls to restoreAfterCrash of a later controller.
    EXPECT_FALSE(music.savedVolume());
    EXPECT_EQ(settings.integerValue(QString::fromLatin1(MusicController::savedVolumeKey)), 50);
    backend->setFails = false;
    MusicController next(backend, &settings);
    next.restoreAfterCrash();
    next.drain();
    EXPECT_EQ(backend->volume, 50);
}
