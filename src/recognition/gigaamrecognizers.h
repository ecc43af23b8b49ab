#pragma once
// The recognizers of the GigaAM engines on this platform.
//
// Both GigaAM engines run the one GigaAM network of our tensor layer (its front end, encoder
// and greedy search): the "MLX" engine from its model folder, the "Core ML" engine
// (vesko_localrecognition: its own windows, chunking and timed words) from its prepared
// folder, which holds the same files.
// Parakeet and Whisper have no runtime here and are refused with unsupportedDevice.

#include "localrecognizer.h"

#include <gigaam/model.h>

namespace vesko {

class GigaAMRecognizerFactory : public LocalRecognizerFactory {
public:
    explicit GigaAMRecognizerFactory(gigaam::GigaAMHyperParams hyperParams = {})
        : m_hyperParams(hyperParams)
    {
    }
    std::unique_ptr<LocalRecognizer> create(LocalRecognitionEngine engine, const QString &folder) override;

private:
    gigaam::GigaAMHyperParams m_hyperParams;
};

} // namespace vesko
