#pragma once
// Synthetic signals, folders and WAV files of the tests of the windows and the recognizer.

#include "../speech/signals.h"
#include "testutil.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace gigaam::test {

using speech::test::noise;
using speech::test::silence;

/// The small model's front-end files and a vocabulary of 1,024 pieces ("▁w<i>" every third
/// id, "p<i>" otherwise) in `dir`.
inline void writeFullVocabularyResources(const std::filesystem::path &dir, int pieces = 1024)
{
    const auto small = sourceFixturesDir() / "small_model";
    for (const char *f : {"tokenizer.model", "hann_window.f32.bin", "mel_filterbank_mel_freq.f32.bin"})
        std::filesystem::copy(small / f, dir / f, std::filesystem::copy_options::overwrite_existing);
    nlohmann::json vocab;
    vocab["pieces"] = nlohmann::json::array();
    for (int i = 0; i < pieces; ++i)
        vocab["pieces"].push_back(i % 3 == 0 ? "\xE2\x96\x81w" + std::to_string(i) : "p" + std::to_string(i));
    vocab["unk_id"] = 0;
    writeBytes(dir / "tokenizer_vocab.json", vocab.dump());
}

inline std::filesystem::path smallModelDir() { return sourceFixturesDir() / "small_model"; }


/// A canonical 16 kHz mono 16-bit WAV.
inline void writeWav(const std::filesystem::path &path, const std::vector<float> &samples)
{
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string pcm;
    for (float s : samples) {
        const int v = static_cast<int>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        pcm += u16(static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    std::string wav = "RIFF" + u32(static_cast<uint32_t>(36 + pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
        u32(16000) + u32(32000) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(pcm.size())) + pcm;
    writeBytes(path, wav);
}

/// A vocabulary of the given pieces beside the small model's front-end files.
inline void writeResources(const std::filesystem::path &dir, const std::vector<std::string> &pieces,
                           std::optional<int> bosId = std::nullopt)
{
    writeFullVocabularyResources(dir);
    nlohmann::json vocab;
    vocab["pieces"] = pieces;
    vocab["unk_id"] = 0;
    if (bosId)
        vocab["bos_id"] = *bosId;
    writeBytes(dir / "tokenizer_vocab.json", vocab.dump());
}

} // namespace gigaam::test
