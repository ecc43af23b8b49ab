#pragma once
// A sound player that only records what it was asked to play.

#include <controls/soundeffect.h>

#include <utility>
#include <vector>

namespace vesko::test {

class FakeSoundEffectPlayer final : public controls::SoundEffectPlayer {
public:
    void play(controls::InterfaceSound effect, float volume) override { played.push_back({effect, volume}); }
    std::vector<std::pair<controls::InterfaceSound, float>> played;
};

} // namespace vesko::test
