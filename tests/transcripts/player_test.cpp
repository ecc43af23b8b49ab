// The playback of a recording file.

#include "player/transcriptaudioplayer.h"

#include "testenvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

TEST(MediaPlayback, AMissingRecordingIsNotPlayed)
{
    TestEnvironment env;
    EXPECT_EQ(makeMediaPlayback(env.root() + "/missing.wav"), nullptr);
    // This file exists but holds plain text, so the second check covers content that cannot be
    // decoded, where the first covers a path with no file.
    TestEnvironment::writeFile(env.root() + "/noise.wav", "not a sound file");
    EXPECT_EQ(makeMediaPlayback(env.root() + "/noise.wav"), nullptr);
}

} // namespace
