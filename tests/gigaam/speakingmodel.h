#pragma once
// The random full-size network of randommodel.h made to speak at the token rate of speech: the
// blank's bias is chosen so that the network gives about as many tokens over a given piece of
// audio as speech would, so that decoding does the work it does in use. A random joint with a
// small head start emits ten tokens on every frame, a load no speech gives.

#include "randommodel.h"

#include "gigaam/model.h"
#include <gigaam/tensorlayer.h>

#include <cstdint>
#include <fstream>

namespace gigaam::test {

inline constexpr int64_t kRandomBlank = 1024;
inline constexpr const char *kRandomBlankBias = "model.head.joint.joint_net.1.bias";

inline size_t decodedTokens(const std::filesystem::path &headFile, const GigaAMEncoderOutput &encoded)
{
    GigaAMTensorStore store(headFile);
    GigaAMRNNTHead head(store, kRandomBlank);
    return RNNTGreedyDecoder({kRandomBlank, 10}).decode(head, encoded.encoded, encoded.length).tokens.size();
}

/// The blank's head start that gives `encoded` about `target` tokens: fewer tokens the larger it
/// is, so a bisection finds it. Only the head is written and decoded on each step.
inline float calibrateBlankStart(const std::filesystem::path &headFile, const GigaAMEncoderOutput &encoded, size_t target)
{
    float lo = -10.0f, hi = 20.0f, best = hi;
    size_t bestMiss = SIZE_MAX;
    for (int i = 0; i < 20; ++i) {
        const float mid = 0.5f * (lo + hi);
        writeFullHead(headFile, mid);
        const size_t tokens = decodedTokens(headFile, encoded);
        const size_t miss = tokens > target ? tokens - target : target - tokens;
        if (miss < bestMiss) {
            bestMiss = miss;
            best = mid;
        }
        if (miss == 0)
            break;
        (tokens > target ? lo : hi) = mid;
    }
    return best;
}

/// Writes the blank's bias of a written random model over its place in the weights file.
inline void patchBlankStart(const std::filesystem::path &weights, float blankStart)
{
    SafetensorsIndex index = tensor::SafetensorsReader::readIndex(weights);
    std::vector<float> bias(1025);
    fillRandomWeight(kRandomBlankBias, bias, blankStart);
    const uint16_t half = tensor::floatToHalf(bias[kRandomBlank]);
    std::fstream f(weights, std::ios::in | std::ios::out | std::ios::binary);
    for (const SafetensorsTensorInfo &t : index.tensors)
        if (t.name == kRandomBlankBias) {
            f.seekp(static_cast<std::streamoff>(index.dataStartOffset + static_cast<uint64_t>(t.dataOffsets.at(0)) +
                                                2 * kRandomBlank));
            f.write(reinterpret_cast<const char *>(&half), 2);
        }
    if (!f)
        throw std::runtime_error("cannot patch the blank's bias in " + weights.string());
}

/// Makes the random model in `folder` give about `tokensPerSecond` tokens over `seconds` of
/// audio whose encoding is `encoded`: bisects the head start on the head alone and patches the
/// weights file. Returns the head start.
inline float makeRandomModelSpeak(const std::filesystem::path &folder, const GigaAMEncoderOutput &encoded, double seconds,
                                  double tokensPerSecond)
{
    const std::filesystem::path headFile = folder / "calibration-head.safetensors";
    const auto target = static_cast<size_t>(std::lround(tokensPerSecond * seconds));
    const float blankStart = calibrateBlankStart(headFile, encoded, target);
    std::filesystem::remove(headFile);
    patchBlankStart(folder / "weights.fp16.safetensors", blankStart);
    return blankStart;
}

} // namespace gigaam::test
