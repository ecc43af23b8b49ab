/*
 * Decodes a whole file into memory, averages its channels to mono and brings the result to the
 * requested rate. The entry point tries libsndfile first and turns to FFmpeg only when libsndfile
 * cannot open the file. Both readers fill the same Decoded, so one downmix and one resampling step
 * serve either source. No state is kept between calls.
 */
#include "gigaam/audio.h"

#include "gigaam/errors.h"

#include <sndfile.h>
#include <soxr.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <memory>
#include <stdexcept>

namespace gigaam {

namespace {

constexpr int64_t kMaxFrames = 4294967295LL; // the 32-bit frame limit of one decode

// Samples at the source rate; channel c of frame f sits at f * channels + c.
struct Decoded {
    std::vector<float> interleaved;
    int channels = 0;
    double rate = 0;
};

// False means only that libsndfile could not open the file, which lets the caller try FFmpeg. Once
// it is open, a problem throws instead, and the guard still closes the handle.
bool readWithSndfile(const std::filesystem::path &path, Decoded &out)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> guard(file, sf_close);
    if (info.frames < 0 || info.frames > kMaxFrames)
        throw GigaAMError::invalidArguments("Audio file is too long: " + std::to_string(info.frames) + " frames");
    if (info.channels <= 0)
        throw GigaAMError::invalidArguments("Failed to allocate source audio buffer");
    out.channels = info.channels;
    out.rate = info.samplerate;
    out.interleaved.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    // The count here is in frames, not single floats. Fewer frames than the header announced may
    // arrive, so the buffer is cut to what was read.
    sf_count_t got = sf_readf_float(file, out.interleaved.data(), info.frames);
    if (got < 0)
        throw std::runtime_error(std::string("Cannot read audio: ") + sf_strerror(file));
    out.interleaved.resize(static_cast<size_t>(got) * static_cast<size_t>(info.channels));
    return true;
}

// Other formats (AAC/M4A, MP3 where libsndfile lacks it, ...): FFmpeg, kept as F32 interleaved
// at the source rate so that the same downmix and resampling apply.
void readWithFfmpeg(const std::filesystem::path &path, Decoded &out)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("Cannot open audio file: " + path.string());
    // FFmpeg's free functions take the address of the pointer, so the guard holds the address of
    // the local variable. Each such local must be declared before its guard, so that it is still
    // alive when the guard runs.
    std::unique_ptr<AVFormatContext *, void (*)(AVFormatContext **)> formatGuard(&format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0)
        throw std::runtime_error("Cannot read stream info: " + path.string());
    const AVCodec *codec = nullptr;
    int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        throw std::runtime_error("No audio stream in " + path.string());
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext *, void (*)(AVCodecContext **)> ctxGuard(&ctx, avcodec_free_context);
    if (!ctx || avcodec_parameters_to_context(ctx, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(ctx, codec, nullptr) < 0)
        throw std::runtime_error("Cannot open audio decoder for " + path.string());
    const int channels = ctx->ch_layout.nb_channels > 0 ? ctx->ch_layout.nb_channels : 1;
    out.channels = channels;
    out.rate = ctx->sample_rate;

    SwrContext *swr = nullptr;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    // Input and output rates are equal, so this step changes the sample format, not the number of
    // samples; planar decoder output becomes interleaved floats.
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, ctx->sample_rate, &ctx->ch_layout, ctx->sample_fmt,
                            ctx->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        // The guard does not exist yet on this path, so the context is freed by hand.
        swr_free(&swr);
        throw std::runtime_error("Cannot convert audio samples of " + path.string());
    }
    std::unique_ptr<SwrContext *, void (*)(SwrContext **)> swrGuard(&swr, swr_free);
    AVPacket *packet = av_packet_alloc();
    std::unique_ptr<AVPacket *, void (*)(AVPacket **)> packetGuard(&packet, av_packet_free);
    AVFrame *frame = av_frame_alloc();
    std::unique_ptr<AVFrame *, void (*)(AVFrame **)> frameGuard(&frame, av_frame_free);

    // One packet may yield several frames or none, so frames are taken until the decoder has no
    // more to give.
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            size_t offset = out.interleaved.size();
            if (static_cast<int64_t>(offset / static_cast<size_t>(channels)) + frame->nb_samples > kMaxFrames)
                throw GigaAMError::invalidArguments("Audio file is too long");
            // Grows the buffer before converting, because swr_convert writes straight into its
            // tail; afterwards it is trimmed to the n samples per channel really produced.
            out.interleaved.resize(offset + static_cast<size_t>(frame->nb_samples) * static_cast<size_t>(channels));
            uint8_t *dst = reinterpret_cast<uint8_t *>(out.interleaved.data() + offset);
            int n = swr_convert(swr, &dst, frame->nb_samples, const_cast<const uint8_t **>(frame->extended_data),
                                frame->nb_samples);
            if (n < 0)
                throw std::runtime_error("Audio conversion failed");
            out.interleaved.resize(offset + static_cast<size_t>(n) * static_cast<size_t>(channels));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(ctx, packet) == 0)
            drain();
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, so it releases frames it was still
    // holding back. Without it the end of the audio could be lost.
    avcodec_send_packet(ctx, nullptr);
    drain();
}

} // namespace

AudioBuffer AudioLoader::load(const std::filesystem::path &url, int sampleRate)
{
    std::error_code ec;
    // With an error code the check does not throw; a path that cannot be examined is reported as
    // not found too.
    if (!std::filesystem::exists(url, ec))
        throw GigaAMError::fileNotFound(url.string());
    if (sampleRate <= 0)
        throw GigaAMError::invalidArguments("Failed to create target AVAudioFormat");
    Decoded decoded;
    if (!readWithSndfile(url, decoded))
        readWithFfmpeg(url, decoded);

    const size_t channels = static_cast<size_t>(decoded.channels);
    // The division drops an incomplete last frame, and the test avoids dividing by zero channels.
    const size_t frames = channels ? decoded.interleaved.size() / channels : 0;
    std::vector<float> mono(frames);
    if (channels == 1) {
        mono.assign(decoded.interleaved.begin(), decoded.interleaved.begin() + static_cast<long>(frames));
    } else {
        const float n = static_cast<float>(channels);
        for (size_t f = 0; f < frames; ++f) {
            // Each sample is divided before it is added: stereo 0.5 and -0.25 give 0.25 - 0.125 =
            // 0.125.
            float sum = 0.0f;
            for (size_t c = 0; c < channels; ++c)
                sum += decoded.interleaved[f * channels + c] / n;
            mono[f] = sum;
        }
    }
    AudioBuffer buffer;
    buffer.sampleRate = sampleRate;
    // Empty audio also leaves here, so the resampler gets at least one frame.
    if (std::lround(decoded.rate) == sampleRate || frames == 0) {
        buffer.samples = std::move(mono);
        return buffer;
    }
    const double ratio = static_cast<double>(sampleRate) / decoded.rate;
    // Expected length plus 1024 frames of headroom: 8000 frames from 8 kHz to 16 kHz reserve 16000
    // + 1024 = 17024. The resampler reports the true length in done, and the rest is cut off.
    std::vector<float> out(static_cast<size_t>(static_cast<double>(frames) * ratio) + 1024);
    size_t done = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = soxr_oneshot(decoded.rate, sampleRate, 1, mono.data(), frames, nullptr, out.data(),
                                      out.size(), &done, &io, &quality, nullptr);
    if (error)
        throw GigaAMError::invalidArguments(std::string("Audio conversion failed: ") + error);
    out.resize(done);
    buffer.samples = std::move(out);
    return buffer;
}

} // namespace gigaam
