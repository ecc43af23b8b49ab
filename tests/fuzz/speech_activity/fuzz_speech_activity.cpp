// The speech-activity model file: the pinned check, the reader of its tensors, and the network
// run on what the reader accepted.
#include "fuzzentry.h"

#include <speechactivity/speechactivity.h>
#include <speechactivity/weights.h>

#include <cmath>
#include <cstdlib>
#include <span>

namespace vesko::fuzz {

int speechActivity(const QByteArray &input)
{
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(input.constData()), static_cast<size_t>(input.size()));
    // Only the pinned file passes the check: anything else is refused before it is read.
    try {
        const speechactivity::SpeechActivity activity(bytes);
        if (input.size() != static_cast<qsizetype>(speechactivity::modelFileBytes))
            std::abort();
    } catch (const tensor::EngineError &) {
    }
    try {
        const speechactivity::Weights weights = speechactivity::readWeights(bytes);
        // Whatever the weights, a step gives one value, a probability unless the weights are not numbers.
        std::vector<float> samples(1500);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::sin(static_cast<float>(i) * 0.07f) * 0.3f;
        const std::vector<float> p = speechactivity::stepProbabilities(weights, samples.data(), static_cast<int64_t>(samples.size()));
        if (p.size() != 3)
            std::abort();
        for (float v : p)
            if (!std::isnan(v) && (v < 0.0f || v > 1.0f))
                std::abort();
    } catch (const tensor::EngineError &) {
    }
    return 0;
}

} // namespace vesko::fuzz
