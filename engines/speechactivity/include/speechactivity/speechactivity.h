#pragma once
// Speech activity: how likely each stretch of a 16 kHz mono recording is speech, from the
// speech-activity network its makers publish (the file is compiled into the program, see
// data/README.md).
//
// The network takes the audio in steps of 512 samples (32 ms), each with the 64 samples before
// it as context (zeros before the first), and keeps its recurrent state from one step to the
// next: a step's probability depends on everything before it. The callers cut long audio by
// frames of 4,096 samples (256 ms): the probability of such a frame is the mean of the eight
// step probabilities it holds (fewer for a last, partial frame). The mean keeps a short pause
// between words low, and a 256 ms frame with a word in it high, where the largest of the eight
// would mark every gap shorter than 256 ms as speech.
//
// A model file is checked against the pinned size and SHA-256 before anything of it is read;
// one that is not that file (truncated, damaged, another version) is refused with
// tensor::EngineError (invalidManifest). Calls may run side by side: the state is the call's.
//
//   speechactivity::SpeechActivity activity;                        // the model inside the program
//   std::vector<float> p = activity.probabilities(samples);         // one per 4,096 samples

#include <tensor/errors.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace speechactivity {

constexpr int64_t sampleRate = 16000;
/// One step of the network, and the context it is given before each step.
constexpr int64_t stepSamples = 512;
constexpr int64_t contextSamples = 64;
/// One probability of probabilities().
constexpr int64_t frameSamples = 4096;
constexpr int64_t stepsPerFrame = frameSamples / stepSamples;

/// The pinned model file.
constexpr uint64_t modelFileBytes = 1239748;
constexpr const char *modelFileSha256 = "c59271c284ae9c8335d795d60e0bfdb71aaaceec578d9bd9ffc1b8153c319ea1";

/// The model file compiled into the program.
std::span<const uint8_t> builtinModel();

struct Weights;

class SpeechActivity {
public:
    /// The model inside the program.
    SpeechActivity();
    /// The bytes of a model file; tensor::EngineError (invalidManifest) unless they are the
    /// pinned file.
    explicit SpeechActivity(std::span<const uint8_t> modelFile);
    ~SpeechActivity();
    SpeechActivity(SpeechActivity &&) noexcept;
    SpeechActivity &operator=(SpeechActivity &&) noexcept;

    /// The speech probability (0 to 1) of every 4,096-sample frame of `samples`, the last one
    /// possibly partial: ceil(count / 4,096) values, none for no samples.
    std::vector<float> probabilities(const std::vector<float> &samples) const;
    /// The network's own probability of every 512-sample step (the last one padded with zeros):
    /// ceil(count / 512) values.
    std::vector<float> stepProbabilities(const float *samples, int64_t count) const;

private:
    std::unique_ptr<const Weights> m_weights;
};

} // namespace speechactivity
