#pragma once
// A scripted network for the recognizer with the full model's widths: the encoder writes its
// frame index into channel 0 of each frame, the prediction passes the token through, the joint
// answers from a script of (frame, previous token) → id.

#include "gigaam/windowedrecognizer.h"

#include <atomic>
#include <functional>

namespace gigaam::test {

struct Script {
    int64_t encodedFrames = 25;  // T of the encoder output
    int64_t encodedLength = 25;  // its valid length
    /// (frame, token fed to the last prediction, symbols emitted in this frame) → id.
    std::function<int64_t(int64_t, int64_t, int)> joint = [](int64_t, int64_t, int) { return 1024; };
    /// Runs inside the encoder (to block or cancel meanwhile).
    std::function<void()> duringEncoder;
    /// The blank gets the same log-probability as the scripted id (the lower id must win).
    bool tieWithBlank = false;

    // What the network saw.
    std::vector<int64_t> lengths;      // feature frames of each encoder run
    std::vector<int32_t> decoderTokens; // 1024 for the start of a window
    std::vector<float> decoderHIn;     // h[0] of each prediction step
    std::atomic<int> encoderRuns{0};
    int jointSteps = 0;
    int emittedInFrame = 0;
    int64_t lastFrame = -1;
};

class ScriptedSteps final : public RNNTStepNetwork {
public:
    explicit ScriptedSteps(Script &s)
        : m_s(s)
    {
    }
    void predict(std::optional<int64_t> token, const std::optional<GigaAMRNNTDecoderState> &state,
                 GigaAMRNNTDecoderOutput &out) override
    {
        const float h = state ? state->h[0] : 0.0f;
        m_s.decoderTokens.push_back(static_cast<int32_t>(token.value_or(1024)));
        m_s.decoderHIn.push_back(h);
        out.state.h.assign(320, 0.0f);
        out.state.c.assign(320, 0.0f);
        out.state.h[0] = h + 1.0f; // counts the committed steps
        out.dec.assign(320, 0.0f);
        out.dec[0] = static_cast<float>(token.value_or(1024));
    }
    void joint(int64_t frame, const GigaAMRNNTDecoderOutput &dec, std::vector<float> &logProbs) override
    {
        if (frame != m_s.lastFrame) {
            m_s.lastFrame = frame;
            m_s.emittedInFrame = 0;
        }
        ++m_s.jointSteps;
        const int64_t id = m_s.joint(frame, static_cast<int64_t>(dec.dec[0]), m_s.emittedInFrame);
        if (id != 1024)
            ++m_s.emittedInFrame;
        logProbs.assign(1025, -20.0f);
        logProbs[static_cast<size_t>(id)] = -0.5f;
        if (m_s.tieWithBlank)
            logProbs[1024] = -0.5f;
    }

private:
    Script &m_s;
};

class ScriptedNetwork final : public WindowNetwork {
public:
    explicit ScriptedNetwork(Script &s)
        : m_s(s)
        , m_steps(s)
    {
    }
    GigaAMEncoderOutput encode(const float *, int64_t frames) override
    {
        m_s.lengths.push_back(frames);
        ++m_s.encoderRuns;
        if (m_s.duringEncoder)
            m_s.duringEncoder();
        Tensor encoded({1, 768, m_s.encodedFrames});
        for (int64_t k = 0; k < m_s.encodedFrames; ++k)
            encoded.data()[k] = static_cast<float>(k); // channel 0 of frame k
        return {encoded, m_s.encodedLength};
    }
    RNNTStepNetwork &stepNetwork() override { return m_steps; }
    int64_t blankId() const override { return 1024; }

private:
    Script &m_s;
    ScriptedSteps m_steps;
};

/// The recognizer over the script, its front end and vocabulary from `resources`.
inline std::unique_ptr<WindowedRecognizer> scriptedRecognizer(Script &s, const std::filesystem::path &resources)
{
    return std::make_unique<WindowedRecognizer>(std::make_unique<ScriptedNetwork>(s), resources);
}

} // namespace gigaam::test
