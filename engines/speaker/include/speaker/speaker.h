#pragma once
// Who spoke when, on the tensor layer: a speaker encoder (a stack of LSTM layers over 40-band
// mel frames, a projection with ReLU, unit-length embeddings of 256 values), the diarization
// of a whole track over the encoder's embeddings of sliding windows, and voice prints of 128
// unit-length values.
//
// The model folder holds "speaker-encoder.safetensors": the weights of the makers' published
// package, converted once at installation (installSpeakerEncoder). Shapes are read from the
// file: the layer count, the mel bands and the widths.
//
//   speaker::SpeakerEncoder encoder(folder);
//   auto spans = speaker::diarize(encoder, samples.data(), samples.size(), speech, 3);
//   auto print = speaker::VoicePrinter(encoder).voicePrint(one.data(), one.size());

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace speaker {

/// The converted weights' file name inside the model folder.
inline constexpr const char *speakerEncoderFile = "speaker-encoder.safetensors";

/// Converts the published PyTorch file (its bytes) into `folder`/speakerEncoderFile. A file
/// that is not a state dict of the encoder's tensors is EngineError::invalidManifest and
/// nothing is left behind.
void installSpeakerEncoder(const std::string &publishedFile, const std::filesystem::path &folder);

class SpeakerEncoder {
public:
    static constexpr int64_t sampleRate = 16000;
    static constexpr int64_t hop = 160;          // 10 ms
    static constexpr int64_t fftLength = 400;    // 25 ms
    static constexpr int64_t windowFrames = 160; // 1.6 s partial windows

    /// Reads the folder's weights: weightsNotFound without the file, invalidManifest when its
    /// tensors do not make the encoder.
    explicit SpeakerEncoder(const std::filesystem::path &folder);
    ~SpeakerEncoder();
    SpeakerEncoder(const SpeakerEncoder &) = delete;
    SpeakerEncoder &operator=(const SpeakerEncoder &) = delete;

    int64_t mels() const;
    int64_t embeddingSize() const;
    /// Mel power frames [frames, mels] of n samples, one per hop (centred, reflected at the ends).
    std::vector<float> melFrames(const float *samples, int64_t n) const;
    /// Unit-length embeddings [starts, embeddingSize] of the windows of windowFrames frames that
    /// start at each frame of `starts` (frames past the end are zeros); each window's loudness is
    /// brought to the level the encoder was trained at by `gains` (power factors, one per window).
    std::vector<float> embedWindows(const std::vector<float> &mel, int64_t frames, const std::vector<int64_t> &starts,
                                    const std::vector<float> &gains) const;
    /// The utterance's embedding: the mean of its half-overlapping windows', unit length. Empty
    /// for silence.
    std::vector<float> embedUtterance(const float *samples, int64_t n) const;

private:
    struct Weights;
    std::unique_ptr<Weights> m_weights;
};

/// The power factor that brings samples of this mean square to the training level (−30 dBFS).
float loudnessGain(double meanSquare);

struct SpeakerSpan {
    double start = 0, end = 0; // seconds from the first sample
    int speaker = 0;           // numbered by first appearance
};

/// Samples per value of the speech probabilities diarize() takes.
inline constexpr int64_t speechFrameSamples = 4096;

struct DiarizationSettings {
    double windowSeconds = 1.6, hopSeconds = 0.4;
    /// Without a speaker count, clusters stop merging below this mean cosine similarity.
    float mergeSimilarity = 0.55f;
};

/// The spans of each speaker in n samples at 16 kHz, given one speech probability per
/// speechFrameSamples (0.5 or more: speech). With a speaker count, at most that many speakers.
std::vector<SpeakerSpan> diarize(const SpeakerEncoder &encoder, const float *samples, int64_t n,
                                 const std::vector<float> &speech, std::optional<int> speakerCount,
                                 const DiarizationSettings &settings = {});

/// Voice prints of 128 unit-length values: the encoder's embedding of at most the first 30 s
/// (at least 3 s), without its component along the all-ones direction (every embedding has a
/// large one, being non-negative), through a fixed orthonormal projection to 128 values (rows
/// of a Gaussian matrix from a seeded generator, made orthonormal), unit length.
class VoicePrinter {
public:
    static constexpr int64_t shortest = 48000, longest = 480000, printSize = 128;

    explicit VoicePrinter(const SpeakerEncoder &encoder);

    struct Embeddings {
        std::vector<float> embedding; // unit length, the encoder's
        std::vector<float> print;     // unit length, printSize values
    };
    std::optional<Embeddings> embeddings(const float *samples, int64_t n) const;
    std::optional<std::vector<float>> voicePrint(const float *samples, int64_t n) const;

    /// The projection [printSize, embedding size], row-major.
    const std::vector<float> &projection() const { return m_projection; }

private:
    const SpeakerEncoder &m_encoder;
    std::vector<float> m_projection;
};

/// v divided by its Euclidean norm; none when the norm is zero or not finite.
std::optional<std::vector<float>> unitLength(std::vector<float> v);

} // namespace speaker
