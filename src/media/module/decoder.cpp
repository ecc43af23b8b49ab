// The FFmpeg decoder of media files that libsndfile does not read, in the media module.
#include "module.h"

#include <speech/audiomean.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesko::media::ffmpeg {

namespace {

using speech::audiomean::appendMean;
using speech::audiomean::formatDescription;
using speech::audiomean::isUsableRate;
using speech::audiomean::kMaxChannels;

struct SwrFreer {
    void operator()(SwrContext *s) const { swr_free(&s); }
};

[[noreturn]] void refuseStreamFormat(double rate, int channels)
{
    throw std::runtime_error("Unsupported audio format " + formatDescription(rate, channels));
}

/// The converter of decoded frames to interleaved F32 with their own channel count, set up
/// for the frames it last saw and set up again when a frame comes in another shape.
class FrameConverter {
public:
    explicit FrameConverter(const std::filesystem::path &path)
        : m_path(path.string())
    {
    }
    ~FrameConverter() { av_channel_layout_uninit(&m_layout); }
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    /// Hands the frame's mean to `sink`; a frame at another rate than the first cannot join it.
    void convert(const AVFrame *frame, const MonoSink &sink)
    {
        const int channels = frame->ch_layout.nb_channels;
        if (channels <= 0 || channels > kMaxChannels || frame->nb_samples < 0 || !frame->extended_data)
            throw std::runtime_error("Failed to allocate source audio buffer");
        if (!isUsableRate(frame->sample_rate))
            refuseStreamFormat(frame->sample_rate, channels);
        if (m_streamRate == 0)
            m_streamRate = frame->sample_rate;
        else if (m_streamRate != frame->sample_rate)
            throw std::runtime_error("Audio conversion failed");
        if (!m_swr || frame->format != m_format || av_channel_layout_compare(&frame->ch_layout, &m_layout) != 0)
            rebuild(frame);
        const int capacity = swr_get_out_samples(m_swr.get(), frame->nb_samples);
        if (capacity < 0)
            throw std::runtime_error("Audio conversion failed");
        if (capacity == 0)
            return;
        m_buffer.resize(static_cast<size_t>(capacity) * static_cast<size_t>(channels));
        uint8_t *dst = reinterpret_cast<uint8_t *>(m_buffer.data());
        const int n = swr_convert(m_swr.get(), &dst, capacity, const_cast<const uint8_t **>(frame->extended_data),
                                  frame->nb_samples);
        if (n < 0)
            throw std::runtime_error("Audio conversion failed");
        m_mono.clear();
        appendMean(m_mono, m_buffer.data(), static_cast<size_t>(n), static_cast<size_t>(channels));
        if (!m_mono.empty())
            sink(m_streamRate, m_mono.data(), m_mono.size());
    }

private:
    void rebuild(const AVFrame *frame)
    {
        // Same rate in and out: nothing is held back that a rebuild would lose.
        SwrContext *swr = nullptr;
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, frame->ch_layout.nb_channels);
        auto *input = const_cast<AVChannelLayout *>(&frame->ch_layout);
        const int made = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, input,
                                             static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        m_swr.reset(swr);
        if (made < 0 || swr_init(swr) < 0) {
            m_swr.reset();
            throw std::runtime_error("Cannot convert audio samples of " + m_path);
        }
        av_channel_layout_uninit(&m_layout);
        if (av_channel_layout_copy(&m_layout, &frame->ch_layout) < 0) {
            m_swr.reset();
            throw std::runtime_error("Cannot convert audio samples of " + m_path);
        }
        m_format = frame->format;
    }

    std::string m_path;
    std::unique_ptr<SwrContext, SwrFreer> m_swr;
    AVChannelLayout m_layout{};
    int m_format = -1;
    int m_streamRate = 0;
    std::vector<float> m_buffer;
    std::vector<float> m_mono;
};

/// The audio stream FFmpeg rates best, or the first one; -1 when the file has none. `codec` gets its decoder.
int findStream(AVFormatContext *format, bool firstStream, const AVCodec **codec)
{
    if (!firstStream) {
        const int best = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, codec, 0);
        if (best == AVERROR_STREAM_NOT_FOUND)
            return -1;
        if (best < 0)
            throw std::runtime_error("No decoder for the audio stream");
        return best;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            *codec = avcodec_find_decoder(format->streams[i]->codecpar->codec_id);
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool decodeFile(const std::filesystem::path &path, bool firstStream, const MonoSink &sink,
                const std::function<void()> &poll)
{
    // Only the file protocol: a name such as "http://..." or "concat:...", or a playlist inside
    // the file, must never make FFmpeg reach the network or other files. The "file:" prefix
    // keeps a local name with a colon in it a local name.
    const std::string native = "file:" + path.string();
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *format = nullptr;
    const int opened = avformat_open_input(&format, native.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        throw std::runtime_error("Cannot open audio file: " + path.string());
    std::unique_ptr<AVFormatContext *, void (*)(AVFormatContext **)> formatGuard(&format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0)
        throw std::runtime_error("Cannot read stream info: " + path.string());
    const AVCodec *codec = nullptr;
    const int stream = findStream(format, firstStream, &codec);
    if (stream < 0)
        return false;
    if (!codec)
        throw std::runtime_error("No decoder for the audio stream of " + path.string());
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext *, void (*)(AVCodecContext **)> ctxGuard(&ctx, avcodec_free_context);
    if (!ctx || avcodec_parameters_to_context(ctx, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(ctx, codec, nullptr) < 0)
        throw std::runtime_error("Cannot open audio decoder for " + path.string());

    FrameConverter converter(path);
    AVPacket *packet = av_packet_alloc();
    std::unique_ptr<AVPacket *, void (*)(AVPacket **)> packetGuard(&packet, av_packet_free);
    AVFrame *frame = av_frame_alloc();
    std::unique_ptr<AVFrame *, void (*)(AVFrame **)> frameGuard(&frame, av_frame_free);
    if (!packet || !frame)
        throw std::runtime_error("Cannot open audio decoder for " + path.string());

    auto drain = [&] {
        for (;;) {
            const int received = avcodec_receive_frame(ctx, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF || received == AVERROR_INVALIDDATA)
                return;
            if (received < 0)
                throw std::runtime_error("Cannot decode audio of " + path.string());
            // Each frame is converted as it is, whatever the stream's header announced.
            std::unique_ptr<AVFrame, void (*)(AVFrame *)> unref(frame, av_frame_unref);
            converter.convert(frame, sink);
        }
    };
    for (;;) {
        if (poll)
            poll();
        if (av_read_frame(format, packet) < 0)
            break;
        std::unique_ptr<AVPacket, void (*)(AVPacket *)> unref(packet, av_packet_unref);
        if (packet->stream_index != stream)
            continue;
        int sent = avcodec_send_packet(ctx, packet);
        if (sent == AVERROR(EAGAIN)) {
            // The decoder holds frames still to be taken: take them, then hand the packet over.
            drain();
            sent = avcodec_send_packet(ctx, packet);
        }
        if (sent < 0 && sent != AVERROR_INVALIDDATA)
            throw std::runtime_error("Cannot decode audio of " + path.string());
        drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    return true;
}

} // namespace

bool decodeStream(const std::filesystem::path &path, bool firstStream, const MonoSink &sink,
                  const std::function<void()> &poll)
{
    return decodeFile(path, firstStream, sink, poll);
}

} // namespace vesko::media::ffmpeg
