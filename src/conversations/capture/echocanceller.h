#pragma once
// @brief Echo cancellation of the microphone track: the call's audio, played on speakers, is
// what the microphone picks up again; the canceller removes it, with the call samples paired
// with the microphone samples as the far end. Both at 16 kHz; runs on the writer thread.

#include <memory>
#include <vector>

namespace vesko {

class ConversationEchoCanceller {
public:
    virtual ~ConversationEchoCanceller() = default;
    /// Cleans `mic` in place of the echo of `farEnd` (as long as `mic`). The output keeps the
    /// length of the input; a canceller working in frames delays it by less than one frame.
    virtual void process(std::vector<float> &mic, const std::vector<float> &farEnd) = 0;
};

} // namespace vesko

namespace vesko {

/// The in-process canceller of the WebRTC audio processing library (echo cancellation with the
/// extended filter and delay-agnostic alignment, no other processing), in 10 ms frames. Nothing
/// when it cannot be made.
std::unique_ptr<ConversationEchoCanceller> makeWebRtcEchoCanceller();

} // namespace vesko
