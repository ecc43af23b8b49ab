#pragma once
// Scripted stand-ins of the three engine models with the full model's shapes: the encoder
// writes its frame index into element 0 of each frame, the decoder step passes the token
// through, the joint step answers from a script of (frame, previous token) → id.

#include "gigaamtensormodels.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace localrec::test {

using namespace vesko::localrecognition;

struct Script {
    int64_t featureFrames = 101;
    int64_t encodedFrames = 25;  // T of "encoded"
    int64_t encodedLength = 25;  // "encoded_len"
    MLDataType encodedType = MLDataType::float32;
    /// (frame, token fed to the last prediction, symbols emitted in this frame) → id.
    std::function<int64_t(int64_t, int64_t, int)> joint = [](int64_t, int64_t, int) { return 1024; };
    /// Runs inside the encoder's prediction (to block or cancel meanwhile).
    std::function<void()> duringEncoder;
    /// The blank gets the same logit as the scripted id (the lower id must win).
    bool tieWithBlank = false;

    // What the models saw.
    std::vector<int32_t> lengths;
    std::vector<int32_t> decoderTokens;
    std::vector<float> decoderHIn; // h_in[0] of each prediction step
    std::atomic<int> encoderRuns{0};
    int jointSteps = 0;
    int emittedInFrame = 0;
    int64_t lastFrame = -1;
};

class ScriptedEncoder final : public MLModel {
public:
    explicit ScriptedEncoder(Script &s)
        : m_s(s)
    {
    }
    std::vector<MLFeatureDescription> inputDescriptions() const override
    {
        return {{"features", MLDataType::float32, {1, 64, m_s.featureFrames}}, {"length", MLDataType::int32, {1}}};
    }
    std::vector<MLFeatureDescription> outputDescriptions() const override { return {}; }
    MLFeatureProvider prediction(const MLFeatureProvider &in) override
    {
        requireInput(in, "features", MLDataType::float32, 64 * m_s.featureFrames);
        m_s.lengths.push_back(requireInput(in, "length", MLDataType::int32, 1).int32()[0]);
        ++m_s.encoderRuns;
        if (m_s.duringEncoder)
            m_s.duringEncoder();
        MLMultiArray encoded({1, 768, m_s.encodedFrames}, m_s.encodedType);
        for (int64_t k = 0; k < m_s.encodedFrames; ++k)
            encoded.setNumber(k, static_cast<double>(k)); // element [0, 0, k]
        MLMultiArray length({1}, MLDataType::int32);
        length.int32()[0] = static_cast<int32_t>(m_s.encodedLength);
        return {{"encoded", encoded}, {"encoded_len", length}};
    }

private:
    Script &m_s;
};

class ScriptedDecoder final : public MLModel {
public:
    explicit ScriptedDecoder(Script &s)
        : m_s(s)
    {
    }
    std::vector<MLFeatureDescription> inputDescriptions() const override
    {
        return {{"token", MLDataType::int32, {1, 1}},
                {"h_in", MLDataType::float32, {1, 1, 320}},
                {"c_in", MLDataType::float32, {1, 1, 320}}};
    }
    std::vector<MLFeatureDescription> outputDescriptions() const override { return {}; }
    MLFeatureProvider prediction(const MLFeatureProvider &in) override
    {
        const int32_t token = requireInput(in, "token", MLDataType::int32, 1).int32()[0];
        const float h = requireInput(in, "h_in", MLDataType::float32, 320).float32()[0];
        m_s.decoderTokens.push_back(token);
        m_s.decoderHIn.push_back(h);
        MLMultiArray dec({1, 1, 320}, MLDataType::float32), hOut({1, 1, 320}, MLDataType::float32),
            cOut({1, 1, 320}, MLDataType::float32);
        dec.float32()[0] = static_cast<float>(token);
        hOut.float32()[0] = h + 1.0f; // counts the committed steps
        return {{"dec_out", dec}, {"h_out", hOut}, {"c_out", cOut}};
    }

private:
    Script &m_s;
};

class ScriptedJoint final : public MLModel {
public:
    explicit ScriptedJoint(Script &s)
        : m_s(s)
    {
    }
    std::vector<MLFeatureDescription> inputDescriptions() const override
    {
        return {{"enc_t", MLDataType::float32, {1, 768}}, {"dec_t", MLDataType::float32, {1, 320}}};
    }
    std::vector<MLFeatureDescription> outputDescriptions() const override
    {
        return {{"logits", MLDataType::float32, {1, 1, 1, 1025}}};
    }
    MLFeatureProvider prediction(const MLFeatureProvider &in) override
    {
        const int64_t frame = static_cast<int64_t>(requireInput(in, "enc_t", MLDataType::float32, 768).float32()[0]);
        const int64_t previous = static_cast<int64_t>(requireInput(in, "dec_t", MLDataType::float32, 320).float32()[0]);
        if (frame != m_s.lastFrame) {
            m_s.lastFrame = frame;
            m_s.emittedInFrame = 0;
        }
        ++m_s.jointSteps;
        const int64_t id = m_s.joint(frame, previous, m_s.emittedInFrame);
        if (id != 1024)
            ++m_s.emittedInFrame;
        MLMultiArray logits({1, 1, 1, 1025}, MLDataType::float32);
        logits.float32()[id] = 5.0f;
        if (m_s.tieWithBlank)
            logits.float32()[1024] = 5.0f;
        return {{"logits", logits}};
    }

private:
    Script &m_s;
};

class ScriptedSource final : public GigaAMCoreMLModelSource {
public:
    explicit ScriptedSource(Script &s)
        : m_s(s)
    {
    }
    std::unique_ptr<MLModel> loadEncoder(MLComputeUnits) override { return std::make_unique<ScriptedEncoder>(m_s); }
    std::unique_ptr<MLModel> loadDecoderStep(MLComputeUnits) override { return std::make_unique<ScriptedDecoder>(m_s); }
    std::unique_ptr<MLModel> loadJointStep(MLComputeUnits) override { return std::make_unique<ScriptedJoint>(m_s); }
    std::filesystem::path encoderLocation() const override { return "scripted"; }

private:
    Script &m_s;
};

} // namespace localrec::test
