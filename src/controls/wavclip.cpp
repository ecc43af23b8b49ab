/*
 * Decodes a WAV clip held in memory into mono float samples and converts them to another rate.
 * parse() checks the header, lets libsndfile read through callbacks over the byte array, refuses
 * formats and layouts outside its limits, and averages the channels. resampled() then works on the
 * finished clip and leaves it unchanged.
 */
#include "wavclip.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace vesko::controls {

namespace {

bool fail(QString *error, const QString &reason)
{
    // Callers that want no reason pass null; the refusal itself is the empty optional parse()
    // returns.
    if (error)
        *error = reason;
    return false;
}

/// libsndfile reads the clip from memory through these.
struct MemoryFile {
    // A reference, not a copy: the byte array must outlive the libsndfile handle that reads
    // through it.
    const QByteArray &bytes;
    sf_count_t at = 0;
};

sf_count_t memoryLength(void *user) { return static_cast<MemoryFile *>(user)->bytes.size(); }

sf_count_t memorySeek(sf_count_t offset, int whence, void *user)
{
    auto *file = static_cast<MemoryFile *>(user);
    const sf_count_t size = file->bytes.size();
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to = file->at + offset;
    else if (whence == SEEK_END)
        to = size + offset;
    // The end itself is a valid position. A refused seek leaves `at` as it was, so `at` stays
    // within 0 and the size, which memoryRead counts on.
    if (to < 0 || to > size)
        return -1;
    file->at = to;
    return to;
}

sf_count_t memoryRead(void *out, sf_count_t count, void *user)
{
    auto *file = static_cast<MemoryFile *>(user);
    // With 100 bytes, `at` 90 and a count of 20, this gives 10; the next read gives 0, the end of
    // the file. The inner max keeps the upper bound from falling below the lower one.
    const sf_count_t n = std::clamp<sf_count_t>(file->bytes.size() - file->at, 0, std::max<sf_count_t>(count, 0));
    std::memcpy(out, file->bytes.constData() + file->at, size_t(n));
    file->at += n;
    return n;
}

sf_count_t memoryWrite(const void *, sf_count_t, void *) { return 0; }

sf_count_t memoryTell(void *user) { return static_cast<MemoryFile *>(user)->at; }

/// The sample formats of the interface sounds: integer PCM of 8 to 32 bits, 32-bit float.
int bitsOf(int subtype)
{
    // Zero marks a subtype that parse() refuses, such as ADPCM or 64-bit float.
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 32;
    default:
        return 0;
    }
}

} // namespace

std::optional<WavClip> WavClip::parse(const QByteArray &bytes, QString *error)
{
    // The size is tested first because the second comparison reads bytes 8 to 11.
    if (bytes.size() < 12 || std::memcmp(bytes.constData(), "RIFF", 4) != 0 || std::memcmp(bytes.constData() + 8, "WAVE", 4) != 0) {
        fail(error, QStringLiteral("not a RIFF/WAVE file"));
        return std::nullopt;
    }
    // Declared before `file`, so it is destroyed after sf_close has run.
    MemoryFile memory{bytes};
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> file(sf_open_virtual(&io, SFM_READ, &info, &memory), sf_close);
    if (!file) {
        // No handle exists after a failed open; with null, sf_strerror reports the error of that
        // open.
        fail(error, QString::fromUtf8(sf_strerror(nullptr)));
        return std::nullopt;
    }
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    WavClip clip;
    clip.channels = info.channels;
    clip.sampleRate = info.samplerate;
    clip.bitsPerSample = bitsOf(subtype);
    if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) || !clip.bitsPerSample) {
        fail(error, QStringLiteral("unsupported sample format 0x%1").arg(info.format, 0, 16));
        return std::nullopt;
    }
    // The lower bound on the rate also keeps resampled() from dividing by zero on a parsed clip.
    if (clip.channels < 1 || clip.channels > 2 || clip.sampleRate < 1000 || clip.sampleRate > 384000) {
        fail(error, QStringLiteral("unsupported layout: %1 channels at %2 Hz").arg(clip.channels).arg(clip.sampleRate));
        return std::nullopt;
    }
    // libsndfile counts only the frames the bytes hold, whatever the data chunk claims.
    const auto frames = size_t(std::clamp<sf_count_t>(info.frames, 0, bytes.size()));
    // A frame of an accepted format takes at least one byte, so the cap above loses none and holds
    // this buffer to two floats a byte.
    std::vector<float> interleaved(frames * size_t(clip.channels));
    const sf_count_t got = frames ? sf_readf_float(file.get(), interleaved.data(), sf_count_t(frames)) : 0;
    if (got <= 0) {
        fail(error, QStringLiteral("no samples"));
        return std::nullopt;
    }
    // Fewer frames may arrive than were announced; the clip keeps those that were read.
    clip.samples.resize(size_t(got));
    for (size_t f = 0; f < size_t(got); ++f) {
        float sum = 0;
        for (int c = 0; c < clip.channels; ++c) {
            const float v = interleaved[f * size_t(clip.channels) + size_t(c)];
            // Float files can hold NaN or infinity; one such value would spoil the whole sum, so
            // it counts as silence.
            sum += std::isfinite(v) ? v : 0.0f;
        }
        // Stereo 0.5 and -0.25 become 0.125. Float samples may exceed full scale, hence the clamp.
        clip.samples[f] = std::clamp(sum / float(clip.channels), -1.0f, 1.0f);
    }
    return clip;
}

std::vector<float> WavClip::resampled(int rate) const
{
    // A rate of zero or less also returns the samples as they are, at their own rate.
    if (rate == sampleRate || samples.empty() || rate <= 0)
        return samples;
    const double ratio = double(rate) / sampleRate;
    // Room for the expected length and 16 spare samples: 1000 samples from 22050 to 44100 Hz get
    // 2016. `done` later cuts the unused end.
    std::vector<float> out(size_t(std::ceil(double(samples.size()) * ratio)) + 16);
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // soxr returns null on success and an error text otherwise.
    if (soxr_oneshot(sampleRate, rate, 1, samples.data(), samples.size(), nullptr, out.data(), out.size(), &done, &io, &quality,
                     nullptr))
        return {};
    out.resize(done);
    // The filter rings a little past full scale on a clip that reaches it.
    for (float &v : out)
        v = std::clamp(v, -1.0f, 1.0f);
    return out;
}

} // namespace vesko::controls
