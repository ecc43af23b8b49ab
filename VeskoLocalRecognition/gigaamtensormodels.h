#pragma once
// The three models of the "Core ML" GigaAM engine — encoder, decoder step, joint step — with
// their feature names and shapes, computed by the gigaam tensor layer from the safetensors
// weights of the model folder ("manifest.json" names the weights file).
//
//   encoder       "features" Float32 [1, 64, F], "length" Int32 [1]
//                 → "encoded" Float32 [1, 768, T], "encoded_len" Int32 [1]
//   decoder step  "token" Int32 [1, 1], "h_in"/"c_in" Float32 [1, 1, 320]
//                 → "dec_out" [1, 1, 320], "h_out", "c_out" [1, 1, 320]
//   joint step    "enc_t" Float32 [1, 768], "dec_t" Float32 [1, 320] → "logits" [1, 1025]
//
// F is fixed per model (1,999 feature frames: 20 s windows); the encoder computes only the
// "length" real frames of it, the output frames of the padding are zero. The blank token fed to the
// decoder step stands for "no previous symbol": it adds no input, as the embedding's padding
// row does. The joint's "logits" are log-probabilities (the same argmax).

#include "mlmodel.h"

#include <gigaam/model.h>

#include <filesystem>
#include <memory>

namespace vesko::localrecognition {

/// Where the engine's three models come from.
class GigaAMCoreMLModelSource {
public:
    virtual ~GigaAMCoreMLModelSource() = default;
    virtual std::unique_ptr<MLModel> loadEncoder(MLComputeUnits units) = 0;
    virtual std::unique_ptr<MLModel> loadDecoderStep(MLComputeUnits units) = 0;
    virtual std::unique_ptr<MLModel> loadJointStep(MLComputeUnits units) = 0;
    virtual std::filesystem::path encoderLocation() const = 0;
};

/// The models over the tensor layer. The hyper-parameters give the network's shape (the full
/// GigaAM v3 by default); the weights file is opened on the first load.
class GigaAMTensorModelSource final : public GigaAMCoreMLModelSource {
public:
    static constexpr int64_t defaultFeatureFrames = 1999;

    explicit GigaAMTensorModelSource(std::filesystem::path modelFolder, gigaam::GigaAMHyperParams hp = {},
                                     int64_t featureFrames = defaultFeatureFrames);
    ~GigaAMTensorModelSource() override;

    std::unique_ptr<MLModel> loadEncoder(MLComputeUnits units) override;
    std::unique_ptr<MLModel> loadDecoderStep(MLComputeUnits units) override;
    std::unique_ptr<MLModel> loadJointStep(MLComputeUnits units) override;
    std::filesystem::path encoderLocation() const override;

private:
    gigaam::GigaAMTensorStore &store();

    std::filesystem::path m_folder;
    gigaam::GigaAMHyperParams m_hp;
    int64_t m_featureFrames;
    std::unique_ptr<gigaam::ModelBundle> m_bundle;
    std::unique_ptr<gigaam::GigaAMTensorStore> m_store;
};

} // namespace vesko::localrecognition
