#pragma once
// The GigaAM v3 network: conformer encoder, RNN-T prediction and joint networks, greedy
// decoding, and the assembled model that turns samples or log-mel features into tokens, text
// and timed words.
//
// Layout: sequences are [T, D] row-major (frame t at row t). The encoder output is returned as
// [1, D, T'] and the greedy decoder takes that form, as the model's interfaces fix it.

#include "gigaam/gigaam.h"
#include "gigaam/bundle.h"
#include "gigaam/mel.h"
#include "gigaam/tensorlayer.h"
#include "gigaam/tokenizer.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gigaam {


// ---- Encoder modules ------------------------------------------------------------------

struct GigaAMLinear {
    Tensor weight;              // [out, in]
    std::optional<Tensor> bias; // [out]
    std::shared_ptr<const PackedWeight> packed; // weight laid out at load for the product kernel
    static GigaAMLinear load(GigaAMTensorStore &store, const std::string &weightName,
                             const std::optional<std::string> &biasName);
    Tensor operator()(const Tensor &x) const;
};

struct GigaAMLayerNorm {
    Tensor weight, bias;
    float eps = 1e-5f;
    static GigaAMLayerNorm load(GigaAMTensorStore &store, const std::string &prefix, float eps);
    Tensor operator()(const Tensor &x) const;
};

struct GigaAMPreEncoderOutput {
    Tensor encoded; // [1, T', D]
    int64_t length = 0;
};

struct GigaAMPreEncoder {
    int kernelSize = 5, stride = 2, padding = 2;
    Tensor conv0Weight, conv0Bias, conv2Weight, conv2Bias; // weights [out, kernel, in]
    // The convolutions as linear layers [out, kernel · in] over their rows, laid out at load.
    GigaAMLinear conv0Linear, conv2Linear;
    GigaAMPreEncoder(GigaAMTensorStore &store, int kernelSize, int stride, int padding);
    /// x [1, T, 64] (or [T, 64]); length: the valid input frames.
    GigaAMPreEncoderOutput operator()(const Tensor &x, int64_t length) const;
    /// Output length by the single-precision formula of the two convolutions.
    int64_t outputLength(int64_t length) const;
};

struct GigaAMConformerFeedForward {
    GigaAMLinear linear1, linear2;
    GigaAMConformerFeedForward(GigaAMTensorStore &store, const std::string &prefix);
    Tensor operator()(const Tensor &x) const;
};

struct GigaAMRotarySelfAttention {
    int nHeads, headDim, modelDim, ropeBase;
    GigaAMLinear linearQ, linearK, linearV, linearOut;
    GigaAMRotarySelfAttention(GigaAMTensorStore &store, const std::string &prefix, int nHeads, int modelDim,
                              int ropeBase);
    /// x [1, T, D] or [T, D]; the rotation is applied to x before the projections.
    Tensor operator()(const Tensor &x) const;
};

struct GigaAMConformerConvolution {
    int modelDim, kernelSize, padding;
    Tensor pointwiseConv1Weight, pointwiseConv1Bias, depthwiseConvWeight, depthwiseConvBias;
    GigaAMLayerNorm convNorm; // the "batch_norm" parameters, applied as layer normalisation
    Tensor pointwiseConv2Weight, pointwiseConv2Bias;
    // The pointwise convolutions as linear layers [out, D], laid out at load; the depthwise
    // filter as [kernel, D].
    GigaAMLinear pointwise1, pointwise2;
    Tensor depthwiseTaps;
    GigaAMConformerConvolution(GigaAMTensorStore &store, const std::string &prefix, int modelDim, int kernelSize,
                               int padding, float eps);
    Tensor operator()(const Tensor &x) const;
};

struct GigaAMConformerLayer {
    float fcFactor;
    GigaAMLayerNorm normFeedForward1;
    GigaAMConformerFeedForward feedForward1;
    GigaAMLayerNorm normSelfAttention;
    GigaAMRotarySelfAttention selfAttention;
    GigaAMLayerNorm normConv;
    GigaAMConformerConvolution conv;
    GigaAMLayerNorm normFeedForward2;
    GigaAMConformerFeedForward feedForward2;
    GigaAMLayerNorm normOut;
    GigaAMConformerLayer(GigaAMTensorStore &store, int layerIndex, float fcFactor, const GigaAMHyperParams &hp = {});
    /// Reference path built from the module operators (allocates per operation).
    Tensor operator()(const Tensor &x) const;
};

class EncoderWorkspace;

struct GigaAMConformerEncoderStack {
    std::vector<GigaAMConformerLayer> layers;
    GigaAMConformerEncoderStack(GigaAMTensorStore &store, int layerCount, const GigaAMHyperParams &hp = {});
    /// x [1, T, D]; returns the output and the outputs of the layers whose indexes are captured.
    std::pair<Tensor, std::map<int, Tensor>> operator()(const Tensor &x, const std::set<int> &capturing) const;
};

struct GigaAMEncoderOutput {
    Tensor encoded; // [1, D, T']
    int64_t length = 0;
};

class GigaAMEncoder {
public:
    GigaAMEncoder(GigaAMTensorStore &store, int layerCount, const GigaAMHyperParams &hp = {});
    ~GigaAMEncoder();
    /// features [1, 64, T]; length: the valid frames.
    GigaAMEncoderOutput operator()(const Tensor &features, int64_t length) const;
    /// The same from the caller's band-major values [bands, frames] (read in place, not copied).
    GigaAMEncoderOutput encode(const float *features, int64_t bands, int64_t frames, int64_t length) const;

    const GigaAMPreEncoder &preEncoder() const { return m_preEncoder; }
    const GigaAMConformerEncoderStack &stack() const { return m_stack; }

private:
    GigaAMPreEncoder m_preEncoder;
    GigaAMConformerEncoderStack m_stack;
    GigaAMHyperParams m_hp;
    // Buffers reused between calls, one set per concurrent call.
    mutable std::mutex m_workspaceMutex;
    mutable std::vector<std::unique_ptr<EncoderWorkspace>> m_workspaces;
};

// ---- RNN-T head -----------------------------------------------------------------------

struct GigaAMRNNTDecoderState {
    std::vector<float> h, c; // [hidden] each (batch 1)
};

struct GigaAMRNNTDecoderOutput {
    std::vector<float> dec; // equal to state.h
    GigaAMRNNTDecoderState state;
};

class GigaAMRNNTDecoder {
public:
    GigaAMRNNTDecoder(GigaAMTensorStore &store, int64_t blankId, int64_t hiddenSize);
    GigaAMRNNTDecoderState initialState(int64_t batchSize = 1) const;
    /// One LSTM step (gates in the order input, forget, cell, output). No token: zero input.
    /// A token outside the embedding table fails with invalidArguments.
    GigaAMRNNTDecoderOutput predict(std::optional<int64_t> token, const std::optional<GigaAMRNNTDecoderState> &state,
                                    int64_t batchSize = 1) const;
    /// The same step into the caller's buffers of hiddenSize values (h and c may be null: zeros;
    /// the outputs must not alias the inputs), split over the compute pool, allocating nothing.
    void step(std::optional<int64_t> token, const float *h, const float *c, float *hOut, float *cOut) const;

    int64_t blankId() const { return m_blankId; }
    int64_t hiddenSize() const { return m_hiddenSize; }
    const Tensor &embedWeight() const { return m_embedWeight; }

private:
    int64_t m_blankId, m_hiddenSize;
    Tensor m_embedWeight, m_wIH, m_wHH, m_bIH, m_bHH;
    Tensor m_inputGates; // [tokens, 4·hidden]: embedding · W_ihᵀ
    std::vector<float> m_bias; // bIH + bHH
};

class GigaAMRNNTJoint {
public:
    GigaAMRNNTJoint(GigaAMTensorStore &store, int64_t encHidden, int64_t predHidden, int64_t jointHidden,
                    int64_t numClasses);
    /// Log-probabilities over the classes for one encoder frame and one decoder output.
    std::vector<float> joint(const float *encoderFrame, const std::vector<float> &decoderOutput) const;
    /// The encoder projection of every frame at once: [T, jointHidden] from [T, encHidden].
    Tensor projectEncoder(const Tensor &frames) const;
    /// The same from the encoder's own layout [encHidden, T] (no transposed copy of the frames).
    Tensor projectEncoderChannels(const Tensor &channels) const;
    /// The same into the caller's buffer of [T, jointHidden] values.
    void projectEncoderChannelsInto(const Tensor &channels, float *out) const;
    /// Joint of an already projected encoder frame.
    std::vector<float> jointProjected(const float *projectedFrame, const std::vector<float> &decoderOutput) const;
    /// The prediction projection of one decoder output: [jointHidden].
    std::vector<float> projectDecoder(const std::vector<float> &decoderOutput) const;
    /// Joint of a projected encoder frame and a projected decoder output.
    std::vector<float> jointBothProjected(const float *projectedFrame, const float *projectedDecoder) const;
    /// The same two into the caller's buffers, split over the compute pool, allocating nothing:
    /// out [jointHidden]; logProbs [numClasses] with hidden [jointHidden] as scratch.
    void projectDecoderInto(const float *decoderOutput, float *out) const;
    /// The encoder projection of one frame [encHidden] into out [jointHidden].
    void projectEncoderFrameInto(const float *encoderFrame, float *out) const;
    void jointBothProjectedInto(const float *projectedFrame, const float *projectedDecoder, float *hidden,
                                float *logProbs) const;
    int64_t jointHidden() const { return m_jointHidden; }

    int64_t encHidden() const { return m_encHidden; }
    int64_t numClasses() const { return m_numClasses; }

private:
    int64_t m_encHidden, m_predHidden, m_jointHidden, m_numClasses;
    Tensor m_encWeight, m_encBias, m_predWeight, m_predBias, m_outWeight, m_outBias;
};

struct GigaAMRNNTStepResult {
    std::vector<float> logProbs;
    std::vector<float> decoderOutput;
    GigaAMRNNTDecoderState state;
    int64_t bestToken = 0;
    float bestLogProb = 0;
    bool isBlank = false;
};

struct GigaAMRNNTStepTiming {
    double decoderSec = 0, jointSec = 0, readbackSec = 0, totalSec = 0;
};

struct GigaAMRNNTTimedStepResult {
    GigaAMRNNTStepResult result;
    GigaAMRNNTStepTiming timing;
};

/// Index of the first maximum; a NaN never replaces the running best. Fails on an empty list.
std::pair<int64_t, float> rnntBestToken(const std::vector<float> &logProbs);

/// What the greedy decoder needs of the head; tests script it. Results are written over the
/// caller's buffers, so that a step allocates nothing once they have their size.
class RNNTStepNetwork {
public:
    virtual ~RNNTStepNetwork() = default;
    /// Called once per decode with the encoder output [C, T] before any joint.
    virtual void beginDecode(const Tensor &channels) { (void)channels; }
    /// The prediction network on the last token (none at the start) and state (none: zeros).
    virtual void predict(std::optional<int64_t> token, const std::optional<GigaAMRNNTDecoderState> &state,
                         GigaAMRNNTDecoderOutput &out) = 0;
    /// Log-probabilities of frame frameIndex with a decoder output.
    virtual void joint(int64_t frameIndex, const GigaAMRNNTDecoderOutput &decoderOutput,
                       std::vector<float> &logProbs) = 0;
};

class GigaAMRNNTHead {
public:
    GigaAMRNNTHead(GigaAMTensorStore &store, int64_t blankId, const GigaAMHyperParams &hp = {});
    GigaAMRNNTTimedStepResult timedStep(const float *encoderFrame, std::optional<int64_t> token,
                                        const std::optional<GigaAMRNNTDecoderState> &state) const;
    GigaAMRNNTStepResult step(const float *encoderFrame, std::optional<int64_t> token,
                              const std::optional<GigaAMRNNTDecoderState> &state) const;

    const GigaAMRNNTDecoder &decoder() const { return m_decoder; }
    const GigaAMRNNTJoint &joint() const { return m_joint; }
    int64_t blankId() const { return m_blankId; }

private:
    GigaAMRNNTDecoder m_decoder;
    GigaAMRNNTJoint m_joint;
    int64_t m_blankId;
};

/// The step network that decodeTimed(head, ...) runs, for a caller that wraps it (to look at
/// every step) and then passes it to decodeTimed(network, ...). It borrows the head.
std::unique_ptr<RNNTStepNetwork> headStepNetwork(const GigaAMRNNTHead &head);

// ---- Greedy decoding ------------------------------------------------------------------

struct RNNTGreedyDecoderConfig {
    int64_t blankId = 1024;
    int64_t maxSymbolsPerFrame = 10;
};

struct RNNTGreedyStepTrace {
    int64_t timeIndex = 0;
    int64_t symbolIndex = 0;
    int64_t token = 0;
    float logProb = 0;
    bool isBlank = false;
};

struct RNNTGreedyDecodeResult {
    std::vector<int64_t> tokens;
    std::vector<RNNTGreedyStepTrace> steps;
};

struct RNNTGreedyDecodeTiming {
    int64_t stepCount = 0;
    double decoderSec = 0, jointSec = 0, readbackSec = 0, totalStepSec = 0;
};

struct RNNTGreedyTimedDecodeResult {
    RNNTGreedyDecodeResult result;
    RNNTGreedyDecodeTiming timing;
};

class RNNTGreedyDecoder {
public:
    explicit RNNTGreedyDecoder(RNNTGreedyDecoderConfig config)
        : m_config(config)
    {
    }
    /// encoded [B, C, T]; decodes min(T, length) frames (none for a negative length).
    RNNTGreedyTimedDecodeResult decodeTimed(const GigaAMRNNTHead &head, const Tensor &encoded, int64_t length) const;
    RNNTGreedyDecodeResult decode(const GigaAMRNNTHead &head, const Tensor &encoded, int64_t length) const;
    /// The same loop over any step network.
    RNNTGreedyTimedDecodeResult decodeTimed(RNNTStepNetwork &network, const Tensor &encoded, int64_t length) const;

    const RNNTGreedyDecoderConfig &config() const { return m_config; }

private:
    RNNTGreedyDecoderConfig m_config;
};

// ---- Model ----------------------------------------------------------------------------

struct GigaAMProWord {
    std::string text;
    double start = 0, end = 0;
};

struct GigaAMProTranscription {
    std::vector<int64_t> tokenIds;
    std::string text;
    int64_t encodedLength = 0;
    std::vector<GigaAMProWord> words;
};

struct GigaAMProTranscriptionTiming {
    double arraySec = 0, encoderSec = 0, rnntGreedySec = 0, rnntDecoderSec = 0, rnntJointSec = 0,
           rnntReadbackSec = 0;
    int64_t rnntStepCount = 0;
    double tokenizerSec = 0, totalSec = 0;
};

struct GigaAMProTimedTranscription {
    GigaAMProTranscription transcription;
    GigaAMProTranscriptionTiming timing;
};

/// Words from the step trace: a word starts at the frame of its first piece and ends one frame
/// after its last; "<unk>" becomes the word "⁇" of one frame.
std::vector<GigaAMProWord> assembleWords(const std::vector<RNNTGreedyStepTrace> &steps,
                                         const SentencePieceTokenizer &tokenizer, double secondsPerFrame);

class GigaAMProModel {
public:
    explicit GigaAMProModel(const ModelBundle &bundle, const GigaAMHyperParams &hp = {});
    ~GigaAMProModel();

    GigaAMProTranscription transcribe(const std::vector<float> &samples, int64_t sampleRate) const;
    /// features band-major, shape [batch, bands, frames].
    GigaAMProTimedTranscription transcribeTimed(const std::vector<float> &features, const std::vector<int64_t> &shape,
                                                int64_t frameCount) const;
    GigaAMProTranscription transcribe(const std::vector<float> &features, const std::vector<int64_t> &shape,
                                      int64_t frameCount) const;
    std::vector<int64_t> tokenIds(const std::vector<std::vector<float>> &melFeatures) const;
    /// Seconds per encoder frame and the subsampling factor.
    std::pair<double, double> encoderFrameTiming() const;

    const ModelBundle &bundle() const { return m_bundle; }
    const MelSpectrogramProcessor &melProcessor() const { return *m_mel; }
    const GigaAMEncoder &encoder() const { return *m_encoder; }
    const GigaAMRNNTHead &head() const { return *m_head; }
    const SentencePieceTokenizer &tokenizer() const { return *m_tokenizer; }
    const GigaAMHyperParams &hyperParams() const { return m_hp; }

private:
    ModelBundle m_bundle;
    GigaAMHyperParams m_hp;
    std::unique_ptr<MelSpectrogramProcessor> m_mel;
    std::unique_ptr<GigaAMTensorStore> m_store;
    std::unique_ptr<GigaAMEncoder> m_encoder;
    std::unique_ptr<GigaAMRNNTHead> m_head;
    std::unique_ptr<RNNTGreedyDecoder> m_greedy;
    std::unique_ptr<SentencePieceTokenizer> m_tokenizer;
};

} // namespace gigaam
