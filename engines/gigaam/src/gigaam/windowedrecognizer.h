#pragma once
// What the recognizer of gigaam/gigaam.h runs on a window, for a network of the tests' own.

#include "gigaam/gigaam.h"
#include "gigaam/model.h"

#include <memory>

namespace gigaam {

/// What the recognizer runs on a window: the encoder and the step network of the greedy search.
/// The network's own is made from a model folder; tests script one.
class WindowNetwork {
public:
    virtual ~WindowNetwork() = default;
    /// Band-major features [64, frames], all of them real.
    virtual GigaAMEncoderOutput encode(const float *features, int64_t frames) = 0;
    virtual RNNTStepNetwork &stepNetwork() = 0;
    /// The blank token, the last class of the joint.
    virtual int64_t blankId() const = 0;
    /// A step network of its own for a window decoded beside others (encode() then runs from
    /// several threads at once); none where the network takes one window at a time.
    virtual std::unique_ptr<RNNTStepNetwork> newStepNetwork() { return nullptr; }
};

} // namespace gigaam
