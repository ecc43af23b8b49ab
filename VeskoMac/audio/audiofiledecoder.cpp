/*
 * Decodes one audio stream of a local file into 16 kHz mono float samples and hands them to the
 * sink in blocks, on the caller's thread. FFmpeg reads packets and decodes frames, swresample
 * mixes each frame down to mono at its own rate, and soxr changes the rate when it is not already
 * 16 kHz. At the end the decoder, the mixer and the resampler are drained in that order, because
 * each may still hold audio for the next. Errors become an outcome; cancellation leaves as the
 * token's exception.
 */
#include "audiofiledecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}
#include <soxr.h>

#include <QFile>

#include <algorithm>
#include <memory>
#include <vector>

namespace vesko {

namespace {

// FFmpeg's closing functions take the address of a pointer so that they can null it. Here that is
// the deleter's own copy, which unique_ptr no longer needs.
struct FormatCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
// This deleter gets the address of the dictionary pointer, not the dictionary: FFmpeg replaces the
// pointer while it takes options out, and what must be freed is whatever it holds at the end.
struct DictionaryFreer {
    void operator()(AVDictionary **d) const { av_dict_free(d); }
};
struct SwrFreer {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct SoxrFreer {
    void operator()(soxr *s) const { soxr_delete(s); }
};

// Lets the nested lambdas give up from any depth; the decoding loop turns it into "unreadable".
class DecodeFailure : public std::exception {};

// The most samples one sink call receives: 4096 samples at 16 kHz are 256 ms of sound. The token
// is checked before each such call.
constexpr std::size_t kBlock = 4096;

} // namespace

AudioDecodeOutcome decodeAudioFileMono16k(const QString &path, AudioStreamChoice choice, const CancellationToken &token,
                                          const std::function<void(const float *, std::size_t)> &sink)
{
    // Only the file protocol: a name such as "http://…" or "concat:…", or a playlist inside the
    // file, must never make FFmpeg reach the network or other protocols. The "file:" prefix keeps
    // a local name with a colon in it a local name.
    const QByteArray native = QByteArrayLiteral("file:") + QFile::encodeName(path);
    AVDictionary *rawOptions = nullptr;
    av_dict_set(&rawOptions, "protocol_whitelist", "file", 0);
    std::unique_ptr<AVDictionary *, DictionaryFreer> options(&rawOptions);
    AVFormatContext *rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, native.constData(), nullptr, &rawOptions) < 0)
        return AudioDecodeOutcome::unreadable;
    // Ownership starts only after success, since a failed open frees the context itself.
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return AudioDecodeOutcome::unreadable;
    const AVCodec *codec = nullptr;
    int streamIndex = -1;
    if (choice == AudioStreamChoice::best) {
        streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        // Only a missing stream counts as "no audio". A stream without a decoder gives another
        // negative value and ends as unreadable below.
        if (streamIndex == AVERROR_STREAM_NOT_FOUND)
            return AudioDecodeOutcome::noAudioStream;
    } else {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                streamIndex = int(i);
                codec = avcodec_find_decoder(format->streams[i]->codecpar->codec_id);
                break;
            }
        }
        if (streamIndex < 0)
            return AudioDecodeOutcome::noAudioStream;
    }
    if (streamIndex < 0 || !codec)
        return AudioDecodeOutcome::unreadable;
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[streamIndex]->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return AudioDecodeOutcome::unreadable;
    if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
        return AudioDecodeOutcome::unreadable;

    // The mixer and the resampler are set up from the decoded frames themselves: a frame may
    // come in another format, layout or rate than the stream's header announced.
    std::unique_ptr<SwrContext, SwrFreer> swr;
    AVChannelLayout swrLayout{};
    struct LayoutFreer {
        void operator()(AVChannelLayout *l) const { av_channel_layout_uninit(l); }
    };
    // The layout itself is a local variable, so the guard only releases what the layout holds.
    std::unique_ptr<AVChannelLayout, LayoutFreer> swrLayoutGuard(&swrLayout);
    int swrFormat = -1;
    int sourceRate = 0;
    std::unique_ptr<soxr, SoxrFreer> resampler;
    auto prepare = [&](const AVFrame *frame) {
        if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0 || frame->nb_samples < 0 || !frame->extended_data)
            throw DecodeFailure();
        // The first frame fixes the source rate for the whole file.
        if (sourceRate == 0) {
            sourceRate = frame->sample_rate;
            // 16 kHz sources pass through as they are: no filter delay, no change of length.
            if (sourceRate != 16000) {
                soxr_error_t soxrError = nullptr;
                const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
                const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
                // One channel is enough, as the mixer has already made the sound mono.
                resampler.reset(soxr_create(double(sourceRate), 16000.0, 1, &soxrError, &io, &quality, nullptr));
                if (soxrError || !resampler)
                    throw DecodeFailure();
            }
        } else if (frame->sample_rate != sourceRate) {
            // One resampler runs over the whole file; a rate that changes cannot join it.
            throw DecodeFailure();
        }
        // The usual case: the frame matches the last one and the mixer stays. If a stereo stream
        // turns to 5.1, only the mixer is rebuilt; the resampler runs on with its history, so
        // there is no break in the output.
        if (swr && frame->format == swrFormat && av_channel_layout_compare(&frame->ch_layout, &swrLayout) == 0)
            return;
        // In and out at one rate: the mixer holds nothing back that a new one would lose.
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext *rawSwr = nullptr;
        auto *layout = const_cast<AVChannelLayout *>(&frame->ch_layout);
        const int made = swr_alloc_set_opts2(&rawSwr, &mono, AV_SAMPLE_FMT_FLT, sourceRate, layout, AVSampleFormat(frame->format),
                                             sourceRate, 0, nullptr);
        swr.reset(rawSwr);
        if (made < 0 || swr_init(swr.get()) < 0) {
            swr.reset();
            throw DecodeFailure();
        }
        av_channel_layout_uninit(&swrLayout);
        // A copy is kept because the frame's own layout is released before the next frame is
        // compared.
        if (av_channel_layout_copy(&swrLayout, &frame->ch_layout) < 0) {
            swr.reset();
            throw DecodeFailure();
        }
        swrFormat = frame->format;
    };

    std::vector<float> mixed;
    std::vector<float> resampled(kBlock);
    // Sends mono samples towards the sink, through the resampler if there is one. A null input
    // with "last" set tells soxr that no more will come and drains its filter; without a resampler
    // that call has nothing to send.
    auto push = [&](const float *in, std::size_t count, bool last) {
        if (!resampler) {
            for (std::size_t at = 0; at < count; at += kBlock) {
                token.throwIfCancelled();
                sink(in + at, std::min(kBlock, count - at));
            }
            return;
        }
        std::size_t consumed = 0;
        for (;;) {
            std::size_t used = 0;
            std::size_t produced = 0;
            if (soxr_process(resampler.get(), in ? in + consumed : nullptr, in ? count - consumed : 0, &used, resampled.data(),
                             resampled.size(), &produced))
                throw DecodeFailure();
            consumed += used;
            if (produced) {
                token.throwIfCancelled();
                sink(resampled.data(), produced);
            }
            // While draining, only a call that yields nothing shows that the resampler is empty.
            if (last && produced == 0)
                break;
            // A full output buffer may mean more is waiting, so the loop goes on even when all
            // input is used. From 8 kHz, 4096 samples become about 8192, which takes at least two
            // rounds.
            if (!last && consumed >= count && produced < resampled.size())
                break;
        }
    };
    auto mixFrame = [&](const AVFrame *frame) {
        if (frame)
            prepare(frame);
        if (!swr)
            return; // no frame came: nothing to flush
        // This is an upper bound used to size the buffer; the true count comes from swr_convert
        // below. A null frame asks for what the mixer still holds.
        const int capacity = swr_get_out_samples(swr.get(), frame ? frame->nb_samples : 0);
        if (capacity <= 0)
            return;
        mixed.resize(std::size_t(capacity));
        uint8_t *out[] = {reinterpret_cast<uint8_t *>(mixed.data())};
        const int got = swr_convert(swr.get(), out, capacity, frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr,
                                    frame ? frame->nb_samples : 0);
        if (got < 0)
            throw DecodeFailure();
        // A result of 10000 samples goes on as 4096, 4096 and 1808.
        for (int offset = 0; offset < got; offset += int(kBlock))
            push(mixed.data() + offset, std::size_t(std::min(int(kBlock), got - offset)), false);
    };

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    try {
        bool draining = false;
        for (;;) {
            token.throwIfCancelled();
            if (!draining) {
                const int read = av_read_frame(format.get(), packet.get());
                if (read < 0) {
                    draining = true;
                    // An empty packet puts the decoder into draining: it gives out its delayed
                    // frames and then reports the end.
                    avcodec_send_packet(decoder.get(), nullptr);
                } else {
                    const bool ours = packet->stream_index == streamIndex;
                    const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
                    // Released on every path, also for packets of other streams, which are read
                    // and skipped.
                    av_packet_unref(packet.get());
                    if (sent < 0 && sent != AVERROR(EAGAIN))
                        return AudioDecodeOutcome::unreadable;
                }
            }
            bool ended = false;
            // One packet may yield no frame, one or several, so frames are taken until the decoder
            // asks for more input or reports its end.
            for (;;) {
                const int received = avcodec_receive_frame(decoder.get(), frame.get());
                if (received == AVERROR(EAGAIN))
                    break;
                if (received == AVERROR_EOF) {
                    ended = true;
                    break;
                }
                if (received < 0)
                    return AudioDecodeOutcome::unreadable;
                mixFrame(frame.get());
                av_frame_unref(frame.get());
            }
            if (ended)
                break;
        }
        // The mixer is emptied before the resampler is told that its input is over.
        mixFrame(nullptr);
        // The rate is still zero if no frame came. Such a file ends as "decoded" without a single
        // call of the sink.
        if (sourceRate != 0)
            push(nullptr, 0, true);
    } catch (const DecodeFailure &) {
        return AudioDecodeOutcome::unreadable;
    }
    return AudioDecodeOutcome::decoded;
}

} // namespace vesko
