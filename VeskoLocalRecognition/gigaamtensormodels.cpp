/*
 * Presents the encoder, decoder and joint networks as models with named array inputs and outputs,
 * the names GigaAMCoreML uses. The source opens the weights on the first load and builds the
 * models from that one store. The encoder and decoder adapters carry nothing from one prediction
 * to the next, while the joint adapter remembers its last projections. The compute-unit argument
 * of the loaders is ignored.
 */
#include "gigaamtensormodels.h"

#include <gigaam/bundle.h>
#include <gigaam/errors.h>

#include <algorithm>
#include <cstring>

namespace vesko::localrecognition {

namespace {

// Offers a fixed input of m_frames mel frames over an encoder that also takes shorter ones. Input
// and output shapes stay constant; "length" tells how much of the input is real.
class EncoderModel final : public MLModel {
public:
    EncoderModel(gigaam::GigaAMTensorStore &store, const gigaam::GigaAMHyperParams &hp, int64_t featureFrames)
        : m_encoder(store, hp.layerCount, hp)
        , m_width(hp.modelDim)
        , m_frames(featureFrames)
    {
    }

    std::vector<MLFeatureDescription> inputDescriptions() const override
    {
        return {{"features", MLDataType::float32, {1, 64, m_frames}}, {"length", MLDataType::int32, {1}}};
    }
    std::vector<MLFeatureDescription> outputDescriptions() const override
    {
        return {{"encoded", MLDataType::float32, {1, m_width, outputFrames()}}, {"encoded_len", MLDataType::int32, {1}}};
    }

    MLFeatureProvider prediction(const MLFeatureProvider &inputs) override
    {
        const MLMultiArray &features = requireInput(inputs, "features", MLDataType::float32, 64 * m_frames);
        const int64_t length = requireInput(inputs, "length", MLDataType::int32, 1).int32()[0];
        MLMultiArray encodedLength({1}, MLDataType::int32);
        // Computed from the length as given, not the clamped one, so it may exceed the output
        // frames when the length exceeds m_frames. decodeWindow() limits it to the frames present.
        encodedLength.int32()[0] = static_cast<int32_t>(m_encoder.preEncoder().outputLength(length));

        // Frames past "length" are padding of the fixed input. They are masked by leaving them
        // out: the encoder runs on the real frames only, so their outputs (and the tokens) are
        // those of the unpadded window, whatever the padding holds; the padded output frames
        // stay zero.
        const int64_t valid = std::clamp<int64_t>(length, 0, m_frames);
        const int64_t T = outputFrames();
        // Nothing is padding here, so the input goes in whole and the encoder's output is handed
        // on without repacking.
        if (valid == m_frames) {
            gigaam::GigaAMEncoderOutput out = m_encoder(gigaam::Tensor({1, 64, m_frames}, features.float32()), valid);
            return {{"encoded", MLMultiArray::sharing(out.encoded)}, {"encoded_len", encodedLength}};
        }
        gigaam::Tensor encoded({1, m_width, T});
        // With no valid frame the encoder is not run and the output stays zero.
        if (valid > 0) {
            // Leaving the memory uninitialized is fine because the loop below writes all 64 *
            // valid values.
            gigaam::Tensor x = gigaam::Tensor::uninitialized({1, 64, valid});
            // Each band is copied on its own because the row length shrinks from m_frames to
            // valid. With 2001 and 99 frames, band 2 is read at 4002 and written at 198.
            for (int64_t band = 0; band < 64; ++band)
                std::memcpy(x.data() + band * valid, features.float32() + band * m_frames,
                            static_cast<size_t>(valid) * sizeof(float));
            const gigaam::GigaAMEncoderOutput out = m_encoder(x, valid);
            // A row longer than T would run into the next channel, so the copy stops at T. Source
            // rows advance by the encoder's own frame count, target rows by T.
            const int64_t real = std::min(out.encoded.dim(2), T);
            for (int64_t d = 0; d < m_width; ++d)
                std::memcpy(encoded.data() + d * T, out.encoded.data() + d * out.encoded.dim(2),
                            static_cast<size_t>(real) * sizeof(float));
        }
        return {{"encoded", MLMultiArray::sharing(encoded)}, {"encoded_len", encodedLength}};
    }

private:
    // Derived from the pre-encoder, so the described shape and the padded output use the same
    // frame count.
    int64_t outputFrames() const { return m_encoder.preEncoder().outputLength(m_frames); }

    gigaam::GigaAMEncoder m_encoder;
    int64_t m_width, m_frames;
};

// Runs one predictor step. The recurrent state comes in as h_in and c_in and goes out as h_out and
// c_out, so the caller decides whether to keep or drop a step.
class DecoderStepModel final : public MLModel {
public:
    DecoderStepModel(gigaam::GigaAMTensorStore &store, const gigaam::GigaAMHyperParams &hp)
        : m_decoder(store, hp.blankId, hp.decoderHidden)
        , m_hidden(hp.decoderHidden)
    {
    }

    std::vector<MLFeatureDescription> inputDescriptions() const override
    {
        return {{"token", MLDataType::int32, {1, 1}},
                {"h_in", MLDataType::float32, {1, 1, m_hidden}},
                {"c_in", MLDataType::float32, {1, 1, m_hidden}}};
    }
    std::vector<MLFeatureDescription> outputDescriptions() const override
    {
        return {{"dec_out", MLDataType::float32, {1, 1, m_hidden}},
                {"h_out", MLDataType::float32, {1, 1, m_hidden}},
                {"c_out", MLDataType::float32, {1, 1, m_hidden}}};
    }

    MLFeatureProvider prediction(const MLFeatureProvider &inputs) override
    {
        const int32_t token = requireInput(inputs, "token", MLDataType::int32, 1).int32()[0];
        const float *h = requireInput(inputs, "h_in", MLDataType::float32, m_hidden).float32();
        const float *c = requireInput(inputs, "c_in", MLDataType::float32, m_hidden).float32();
        gigaam::GigaAMRNNTDecoderState state{std::vector<float>(h, h + m_hidden), std::vector<float>(c, c + m_hidden)};
        // The decoder expects an absent token, not the blank id, for "nothing emitted yet". The
        // search passes blank on its first call.
        std::optional<int64_t> input;
        if (token != m_decoder.blankId())
            input = token;
        gigaam::GigaAMRNNTDecoderOutput out = m_decoder.predict(input, state);
        // Copies a vector into a new array, so the outputs stay valid after out is gone. The
        // vector must hold no more than m_hidden values.
        auto array = [this](const std::vector<float> &v) {
            MLMultiArray a({1, 1, m_hidden}, MLDataType::float32);
            std::memcpy(a.float32(), v.data(), v.size() * sizeof(float));
            return a;
        };
        return {{"dec_out", array(out.dec)}, {"h_out", array(out.state.h)}, {"c_out", array(out.state.c)}};
    }

private:
    gigaam::GigaAMRNNTDecoder m_decoder;
    int64_t m_hidden;
};

// Scores one encoder frame against one prediction. prediction() updates the remembered
// projections, so calls on one instance must not overlap.
class JointStepModel final : public MLModel {
public:
    JointStepModel(gigaam::GigaAMTensorStore &store, const gigaam::GigaAMHyperParams &hp)
        : m_joint(store, hp.encHidden, hp.predHidden, hp.jointHidden, hp.numClasses)
        , m_encHidden(hp.encHidden)
        , m_predHidden(hp.predHidden)
        , m_classes(hp.numClasses)
    {
    }

    std::vector<MLFeatureDescription> inputDescriptions() const override
    {
        return {{"enc_t", MLDataType::float32, {1, m_encHidden}}, {"dec_t", MLDataType::float32, {1, m_predHidden}}};
    }
    std::vector<MLFeatureDescription> outputDescriptions() const override
    {
        return {{"logits", MLDataType::float32, {1, m_classes}}};
    }

    MLFeatureProvider prediction(const MLFeatureProvider &inputs) override
    {
        const float *enc = requireInput(inputs, "enc_t", MLDataType::float32, m_encHidden).float32();
        const float *dec = requireInput(inputs, "dec_t", MLDataType::float32, m_predHidden).float32();
        // A frame is joined with several predictions in a row, a prediction with several
        // frames: keep the last projection of each side. One frame is a product with a vector;
        // as a matrix product it would lay out the weights on every frame.
        if (m_lastEnc.empty() || std::memcmp(m_lastEnc.data(), enc, m_lastEnc.size() * sizeof(float)) != 0) {
            // The input is copied, not just its address: the search refills the same array for
            // each frame, so a pointer comparison would miss the change.
            m_lastEnc.assign(enc, enc + m_encHidden);
            // Sized before data() is taken, because projectEncoderFrameInto writes straight into
            // this memory.
            m_encProjection.resize(static_cast<size_t>(m_joint.jointHidden()));
            m_joint.projectEncoderFrameInto(enc, m_encProjection.data());
        }
        // In the search an emitted token changes this side and a blank changes the other, so most
        // steps project one side only. The comparison is bytewise: 0.0 and -0.0 count as
        // different, which costs a projection but never reuses a stale one.
        if (m_lastDec.empty() || std::memcmp(m_lastDec.data(), dec, m_lastDec.size() * sizeof(float)) != 0) {
            m_lastDec.assign(dec, dec + m_predHidden);
            m_decProjection = m_joint.projectDecoder(m_lastDec);
        }
        const std::vector<float> logits = m_joint.jointBothProjected(m_encProjection.data(), m_decProjection.data());
        MLMultiArray out({1, m_classes}, MLDataType::float32);
        std::memcpy(out.float32(), logits.data(), logits.size() * sizeof(float));
        return {{"logits", out}};
    }

private:
    gigaam::GigaAMRNNTJoint m_joint;
    int64_t m_encHidden, m_predHidden, m_classes;
    std::vector<float> m_lastEnc, m_lastDec, m_decProjection, m_encProjection;
};

} // namespace

// Just stores the settings; no file is opened before the first load, so a wrong folder shows up
// there.
GigaAMTensorModelSource::GigaAMTensorModelSource(std::filesystem::path modelFolder, gigaam::GigaAMHyperParams hp,
                                                 int64_t featureFrames)
    : m_folder(std::move(modelFolder))
    , m_hp(hp)
    , m_featureFrames(featureFrames)
{
}

GigaAMTensorModelSource::~GigaAMTensorModelSource() = default;

// Opens the bundle and store once and returns the same store afterwards. m_store is set last, so a
// failed attempt leaves it null and the next call starts over. The reference is valid as long as
// this source lives.
gigaam::GigaAMTensorStore &GigaAMTensorModelSource::store()
{
    if (!m_store) {
        m_bundle = std::make_unique<gigaam::ModelBundle>(m_folder);
        if (!m_bundle->weightsURL())
            throw gigaam::GigaAMError::weightsNotFound("weights file is not attached");
        m_store = std::make_unique<gigaam::GigaAMTensorStore>(*m_bundle->weightsURL());
    }
    return *m_store;
}

std::unique_ptr<MLModel> GigaAMTensorModelSource::loadEncoder(MLComputeUnits)
{
    return std::make_unique<EncoderModel>(store(), m_hp, m_featureFrames);
}

std::unique_ptr<MLModel> GigaAMTensorModelSource::loadDecoderStep(MLComputeUnits)
{
    return std::make_unique<DecoderStepModel>(store(), m_hp);
}

std::unique_ptr<MLModel> GigaAMTensorModelSource::loadJointStep(MLComputeUnits)
{
    auto model = std::make_unique<JointStepModel>(store(), m_hp);
    // m_store is set by now, since store() ran in the line above. GigaAMCoreML loads the joint
    // last, so the encoder and decoder have already taken their tensors when the cache is emptied.
    m_store->clearCache(); // the models hold their tensors; the cache would only pin them twice
    return model;
}

std::filesystem::path GigaAMTensorModelSource::encoderLocation() const
{
    // Gives the model folder until a load has opened the bundle, and the weights file after that.
    return m_bundle && m_bundle->weightsURL() ? *m_bundle->weightsURL() : m_folder;
}

} // namespace vesko::localrecognition
