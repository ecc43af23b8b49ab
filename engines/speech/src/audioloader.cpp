#include "speech/audio.h"

#include <tensor/errors.h>

#include "speech/audiomean.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace speech {

namespace {

constexpr int64_t kMaxFrames = 4294967295LL; // the 32-bit frame limit of one decode
// The longest audio the application hands over: a conversation stops at two hours, a
// dictation well before. Longer files are refused before their samples are held.
constexpr double kMaxSeconds = 7206.0;
using audiomean::appendMean;
using audiomean::formatDescription;
using audiomean::isUsableRate;
using audiomean::kMaxChannels;
using audiomean::kMaxRate;
constexpr size_t kPieceSamples = 131072; // one read, all channels

// A length past the limit is a source buffer that cannot be made.
const char *const kTooLong = "Failed to allocate source audio buffer";

struct Decoded {
    std::vector<float> mono; // channels averaged as they are read
    double rate = 0;
};

[[noreturn]] void refuseFormat(double rate, int channels, int target)
{
    throw tensor::EngineError::invalidArguments("Failed to create AVAudioConverter from " + formatDescription(rate, channels) + " to " +
                                        formatDescription(target, 1));
}

/// The most frames a file at `rate` may hold.
int64_t frameLimit(double rate) { return std::min<int64_t>(kMaxFrames, static_cast<int64_t>(kMaxSeconds * rate)); }

void checkLength(const Decoded &out)
{
    if (static_cast<int64_t>(out.mono.size()) > frameLimit(out.rate))
        throw tensor::EngineError::invalidArguments(kTooLong);
}

bool readWithSndfile(const std::filesystem::path &path, int target, Decoded &out)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> guard(file, sf_close);
    if (info.channels <= 0 || info.channels > kMaxChannels)
        throw tensor::EngineError::invalidArguments("Failed to allocate source audio buffer");
    if (!isUsableRate(info.samplerate))
        refuseFormat(info.samplerate, info.channels, target);
    out.rate = info.samplerate;
    // A length past the limit (libsndfile's unknown length of a cut Ogg stream among them) is
    // refused; a length within it is believed only as far as the file's bytes could hold it.
    if (info.frames < 0 || info.frames > frameLimit(out.rate))
        throw tensor::EngineError::invalidArguments(kTooLong);
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    out.mono.reserve(static_cast<size_t>(std::min<uintmax_t>(static_cast<uintmax_t>(info.frames), ec ? 0 : bytes)));
    const size_t channels = static_cast<size_t>(info.channels);
    const size_t pieceFrames = std::max<size_t>(1, kPieceSamples / channels);
    std::vector<float> piece(pieceFrames * channels);
    for (;;) {
        const sf_count_t got = sf_readf_float(file, piece.data(), static_cast<sf_count_t>(pieceFrames));
        if (got < 0)
            throw std::runtime_error(std::string("Cannot read audio: ") + sf_strerror(file));
        if (got == 0)
            break;
        appendMean(out.mono, piece.data(), static_cast<size_t>(got), channels);
        checkLength(out);
    }
    return true;
}

} // namespace

AudioBuffer AudioLoader::load(const std::filesystem::path &url, int sampleRate)
{
    std::error_code ec;
    if (!std::filesystem::exists(url, ec))
        throw tensor::EngineError::fileNotFound(url.string());
    if (sampleRate <= 0 || sampleRate > kMaxRate)
        throw tensor::EngineError::invalidArguments("Failed to create target AVAudioFormat");
    Decoded decoded;
    if (!readWithSndfile(url, sampleRate, decoded))
        throw std::runtime_error("Cannot read audio: " + url.string() + ": " + sf_strerror(nullptr));

    std::vector<float> mono = std::move(decoded.mono);
    const size_t frames = mono.size();
    AudioBuffer buffer;
    buffer.sampleRate = sampleRate;
    if (frames == 0 || std::lround(decoded.rate) == sampleRate) {
        buffer.samples = std::move(mono);
        return buffer;
    }
    if (!isUsableRate(decoded.rate))
        refuseFormat(decoded.rate, 1, sampleRate);
    const double ratio = static_cast<double>(sampleRate) / decoded.rate;
    std::vector<float> out(static_cast<size_t>(static_cast<double>(frames) * ratio) + 1024);
    size_t done = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = soxr_oneshot(decoded.rate, sampleRate, 1, mono.data(), frames, nullptr, out.data(),
                                      out.size(), &done, &io, &quality, nullptr);
    if (error)
        throw tensor::EngineError::invalidArguments(std::string("Audio conversion failed: ") + error);
    out.resize(done);
    buffer.samples = std::move(out);
    return buffer;
}

} // namespace speech
