#pragma once
// The network of an engine's folder, window by window: the front end, the encoder and the greedy
// search of the transducer, with the buffers they keep between windows.

#include "parakeet/encoder.h"
#include "parakeet/folder.h"
#include "parakeet/frontend.h"
#include "parakeet/text.h"
#include "parakeet/transducer.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace parakeet {

struct Network {
    /// Opens a folder installModel() wrote: modelDirectoryNotFound, manifestNotFound or
    /// invalidManifest where it is not one.
    explicit Network(const std::filesystem::path &folder);
    ~Network();

    /// The tokens of one window of 16 kHz samples into `emissions`; returns the encoder frames.
    int64_t window(const float *samples, int64_t count, std::vector<Emission> &emissions);

    NetworkShape shape;
    Vocabulary vocabulary;
    std::unique_ptr<FrontEnd> frontEnd;
    std::unique_ptr<Encoder> encoder;
    std::unique_ptr<Transducer> transducer;
    tensor::ScratchBuffer features;
};

} // namespace parakeet
