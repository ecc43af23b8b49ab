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

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace gigaam {

namespace {

constexpr int64_t kMaxFrames = 4294967295LL; // the 32-bit frame limit of one decode
// The longest audio the application hands over: a conversation stops at two hours, a
// dictation well before. Longer files are refused before their samples are held.
constexpr double kMaxSeconds = 7206.0;
constexpr int kMaxChannels = 1024;
constexpr double kMaxRate = 768000.0;
constexpr size_t kPieceSamples = 131072; // one read, all channels

// A length past the limit is a source buffer that cannot be made.
const char *const kTooLong = "Failed to allocate source audio buffer";

struct Decoded {
    std::vector<float> mono; // channels averaged as they are read
    double rate = 0;
};

bool isUsableRate(double rate) { return std::isfinite(rate) && rate >= 1.0 && rate <= kMaxRate; }

std::string formatDescription(double rate, int channels)
{
    return "<" + std::to_string(channels) + " ch, " + std::to_string(static_cast<long long>(rate)) + " Hz, Float32>";
}

[[noreturn]] void refuseFormat(double rate, int channels, int target)
{
    throw GigaAMError::invalidArguments("Failed to create AVAudioConverter from " + formatDescription(rate, channels) + " to " +
                                        formatDescription(target, 1));
}

/// The most frames a file at `rate` may hold.
int64_t frameLimit(double rate) { return std::min<int64_t>(kMaxFrames, static_cast<int64_t>(kMaxSeconds * rate)); }

/// Appends the plain mean of `channels` interleaved channels per frame.
void appendMean(std::vector<float> &mono, const float *interleaved, size_t frames, size_t channels)
{
    if (channels == 1) {
        mono.insert(mono.end(), interleaved, interleaved + frames);
        return;
    }
    const float n = static_cast<float>(channels);
    for (size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (size_t c = 0; c < channels; ++c)
            sum += interleaved[f * channels + c] / n;
        mono.push_back(sum);
    }
}

void checkLength(const Decoded &out)
{
    if (static_cast<int64_t>(out.mono.size()) > frameLimit(out.rate))
        throw GigaAMError::invalidArguments(kTooLong);
}

bool readWithSndfile(const std::filesystem::path &path, int target, Decoded &out)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    std::unique_ptr<SNDFILE, int (*)(SNDFILE *)> guard(file, sf_close);
    if (info.channels <= 0 || info.channels > kMaxChannels)
        throw GigaAMError::invalidArguments("Failed to allocate source audio buffer");
    if (!isUsableRate(info.samplerate))
        refuseFormat(info.samplerate, info.channels, target);
    out.rate = info.samplerate;
    // A length past the limit (libsndfile's unknown length of a cut Ogg stream among them) is
    // refused; a length within it is believed only as far as the file's bytes could hold it.
    if (info.frames < 0 || info.frames > frameLimit(out.rate))
        throw GigaAMError::invalidArguments(kTooLong);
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

struct SwrFreer {
    void operator()(SwrContext *s) const { swr_free(&s); }
};

[[noreturn]] void refuseStreamFormat(double rate, int channels)
{
    throw GigaAMError::invalidArguments("Unsupported audio format " + formatDescription(rate, channels));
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
    void convert(const AVFrame *frame, const AudioLoader::MonoSink &sink)
    {
        const int channels = frame->ch_layout.nb_channels;
        if (channels <= 0 || channels > kMaxChannels || frame->nb_samples < 0 || !frame->extended_data)
            throw GigaAMError::invalidArguments("Failed to allocate source audio buffer");
        if (!isUsableRate(frame->sample_rate))
            refuseStreamFormat(frame->sample_rate, channels);
        if (m_streamRate == 0)
            m_streamRate = frame->sample_rate;
        else if (m_streamRate != frame->sample_rate)
            throw GigaAMError::invalidArguments("Audio conversion failed");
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

/// The audio stream `choice` names; -1 when the file has none. `codec` gets its decoder.
int findStream(AVFormatContext *format, AudioLoader::Stream choice, const AVCodec **codec)
{
    if (choice == AudioLoader::Stream::best) {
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

} // namespace

bool AudioLoader::decodeStream(const std::filesystem::path &path, Stream choice, const MonoSink &sink,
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
    const int stream = findStream(format, choice, &codec);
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

namespace {

// Other formats (AAC/M4A, MP3 where libsndfile lacks it, ...): FFmpeg, averaged at the source
// rate so that the same resampling applies.
void readWithFfmpeg(const std::filesystem::path &path, Decoded &out)
{
    const bool found = AudioLoader::decodeStream(path, AudioLoader::Stream::best, [&out](double rate, const float *samples, size_t count) {
        out.rate = rate;
        out.mono.insert(out.mono.end(), samples, samples + count);
        checkLength(out);
    });
    if (!found)
        throw std::runtime_error("No audio stream in " + path.string());
}

} // namespace

AudioBuffer AudioLoader::load(const std::filesystem::path &url, int sampleRate)
{
    std::error_code ec;
    if (!std::filesystem::exists(url, ec))
        throw GigaAMError::fileNotFound(url.string());
    if (sampleRate <= 0 || sampleRate > kMaxRate)
        throw GigaAMError::invalidArguments("Failed to create target AVAudioFormat");
    Decoded decoded;
    if (!readWithSndfile(url, sampleRate, decoded))
        readWithFfmpeg(url, decoded);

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
        throw GigaAMError::invalidArguments(std::string("Audio conversion failed: ") + error);
    out.resize(done);
    buffer.samples = std::move(out);
    return buffer;
}

} // namespace gigaam
