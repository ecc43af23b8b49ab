// Decoding any audio file to 16 kHz mono (FFmpeg decoders, libswresample for the sample format
// and the channel mix, libsoxr for the rate) and the AAC rendition of the cloud upload.
#include "recordingstore.h"

#include "filestoreerror.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#include <soxr.h>

#include <QFile>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace vesko {

namespace {

// The FFmpeg release functions used by these deleters take the address of a pointer and null it.
// Here that is the deleter's own parameter, which is enough because unique_ptr gives up its copy
// anyway.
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
struct SwrFreer {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct SoxrFreer {
    void operator()(soxr *s) const { soxr_delete(s); }
};

// Carries a resampling or mixing error out of the nested lambdas of decodeMono16k(), which catches
// it and returns false.
class AudioFailure : public std::exception {};

/// Streams the file as 32-bit float 16 kHz mono in blocks of at most 4096 frames. Returns
/// false when the file cannot be decoded; throws CancelledError when `token` is cancelled
/// between blocks.
bool decodeMono16k(const QString &path, const CancellationToken &token, const std::function<void(const float *, size_t)> &sink)
{
    const QByteArray native = QFile::encodeName(path);
    // The open call needs the address of a plain pointer; it frees the context itself on failure,
    // so ownership passes to unique_ptr only after success.
    AVFormatContext *rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, native.constData(), nullptr, nullptr) < 0)
        return false;
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return false;
    const AVCodec *codec = nullptr;
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec)
        return false;
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[streamIndex]->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return false;
    // Both values feed the converters below, which cannot be set up without a real rate and
    // channel count.
    if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
        return false;

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext *rawSwr = nullptr;
    // Input and output rates are equal on purpose: this step only changes the sample format and
    // mixes the channels down, and the rate is left to soxr.
    if (swr_alloc_set_opts2(&rawSwr, &mono, AV_SAMPLE_FMT_FLT, decoder->sample_rate, &decoder->ch_layout, decoder->sample_fmt,
                            decoder->sample_rate, 0, nullptr)
        < 0)
        return false;
    std::unique_ptr<SwrContext, SwrFreer> swr(rawSwr);
    if (swr_init(swr.get()) < 0)
        return false;
    const double inputRate = decoder->sample_rate;
    soxr_error_t soxrError = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::unique_ptr<soxr, SoxrFreer> resampler(soxr_create(inputRate, 16000.0, 1, &soxrError, &io, &quality, nullptr));
    if (soxrError || !resampler)
        return false;

    std::vector<float> mixed;
    // The size of this buffer is what limits a block handed to the sink to 4096 frames.
    std::vector<float> resampled(4096);
    // Feeds one piece to the resampler and passes on whatever comes out. One call may not take all
    // the input or may fill the output buffer, so it repeats until the input is used up and the
    // output was not full: 4096 frames at 8 kHz become about 8192 and need several rounds. With
    // `last` set, null input tells soxr that the stream has ended, and the loop runs until nothing
    // more is produced.
    auto push = [&](const float *in, size_t count, bool last) {
        size_t consumed = 0;
        do {
            size_t used = 0;
            size_t produced = 0;
            if (soxr_process(resampler.get(), in ? in + consumed : nullptr, in ? count - consumed : 0, &used, resampled.data(),
                             resampled.size(), &produced))
                throw AudioFailure();
            consumed += used;
            if (produced)
                sink(resampled.data(), produced);
            if (last && produced == 0)
                break;
            if (!last && consumed >= count && produced < resampled.size())
                break;
        } while (true);
    };
    // Converts one decoded frame to mono float; a null frame fetches what the converter still
    // holds. The capacity is an upper bound, so only the `got` samples really written go on, in
    // slices: 10000 samples are pushed as 4096, 4096 and 1808.
    auto mixFrame = [&](const AVFrame *frame) {
        const int capacity = swr_get_out_samples(swr.get(), frame ? frame->nb_samples : 0);
        if (capacity <= 0)
            return;
        mixed.resize(size_t(capacity));
        uint8_t *out[] = {reinterpret_cast<uint8_t *>(mixed.data())};
        const int got = swr_convert(swr.get(), out, capacity, frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr,
                                    frame ? frame->nb_samples : 0);
        if (got < 0)
            throw AudioFailure();
        for (int offset = 0; offset < got; offset += 4096)
            push(mixed.data() + offset, size_t(std::min(4096, got - offset)), false);
    };

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    try {
        bool draining = false;
        while (true) {
            // Checked once per round, so a cancellation takes effect between packets.
            // CancelledError is not caught below and reaches the caller.
            token.throwIfCancelled();
            if (!draining) {
                const int read = av_read_frame(format.get(), packet.get());
                // Any negative result counts as the end of the input, a read error included. The
                // null packet switches the decoder to draining, after which it hands out its
                // delayed frames and then AVERROR_EOF.
                if (read < 0) {
                    draining = true;
                    avcodec_send_packet(decoder.get(), nullptr);
                } else {
                    // Packets of other streams, such as cover art or video, are dropped but still
                    // have to be unreferenced.
                    const bool ours = packet->stream_index == streamIndex;
                    const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
                    av_packet_unref(packet.get());
                    if (sent < 0 && sent != AVERROR(EAGAIN))
                        return false;
                }
            }
            // One packet may yield no frame or several, so the decoder is emptied before the next
            // packet is sent.
            while (true) {
                const int received = avcodec_receive_frame(decoder.get(), frame.get());
                if (received == AVERROR(EAGAIN))
                    break;
                if (received == AVERROR_EOF)
                    goto finished;
                if (received < 0)
                    return false;
                mixFrame(frame.get());
                av_frame_unref(frame.get());
            }
        }
    finished:
        // The mixer is flushed before the resampler because its remainder is still input for soxr.
        // Without the final push the tail held in the resampling filter would be lost.
        mixFrame(nullptr);
        push(nullptr, 0, true);
    } catch (const AudioFailure &) {
        return false;
    }
    return true;
}

// Clamps to -1..1, scales by 32767 and cuts off the fraction: 0.5 gives 16383, and both -1.0 and
// -2.0 give -32767, so -32768 does not occur.
std::int16_t toSample(float x)
{
    // x < 1 is false for NaN, which therefore becomes full scale, as the original does.
    if (x < 1.0f)
        return std::int16_t(std::max(x, -1.0f) * 32767.0f);
    return 32767;
}

} // namespace

// Cancellation, an undecodable file and a file without samples all give nullopt, so the caller
// cannot tell them apart. The samples are collected in memory, at 960000 of them, or about 1.9 MB,
// per minute of audio.
std::optional<QByteArray> RecordingStore::convertToWAV(const QString &path, CancellationToken token)
{
    if (token.isCancelled())
        return std::nullopt;
    std::vector<std::int16_t> samples;
    try {
        auto sink = [&samples](const float *data, size_t count) {
            for (size_t i = 0; i < count; ++i)
                samples.push_back(toSample(data[i]));
        };
        if (!decodeMono16k(path, token, sink))
            return std::nullopt;
    } catch (const CancelledError &) {
        return std::nullopt;
    }
    if (samples.empty())
        return std::nullopt;
    return wavHeader(samples);
}

// Decodes the source block by block and encodes as it goes, so the whole recording is not held in
// memory. Failures are thrown, and a cancellation leaves as CancelledError from decodeMono16k().
void RecordingStore::encodeAAC(const QString &source, const QString &destination, CancellationToken token)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        throw FileStoreError(FileStoreError::fileWriteUnknown, QStringLiteral("no AAC encoder"));
    const QByteArray native = QFile::encodeName(destination);
    AVFormatContext *rawOutput = nullptr;
    // "ipod" is FFmpeg's name for its M4A flavour of the MP4 muxer.
    if (avformat_alloc_output_context2(&rawOutput, nullptr, "ipod", native.constData()) < 0 || !rawOutput)
        throw FileStoreError(FileStoreError::fileWriteUnknown, QStringLiteral("no MP4 muxer"));
    struct OutputCloser {
        void operator()(AVFormatContext *c) const
        {
            // Freeing the context does not close the file, so that comes first; pb is still null
            // if an error occurs before avio_open().
            if (c->pb)
                avio_closep(&c->pb);
            avformat_free_context(c);
        }
    };
    std::unique_ptr<AVFormatContext, OutputCloser> output(rawOutput);
    std::unique_ptr<AVCodecContext, CodecFreer> encoder(avcodec_alloc_context3(codec));
    encoder->sample_rate = 16000;
    encoder->bit_rate = 32000;
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&encoder->ch_layout, &mono);
    // One tick is one sample, so timestamps can be plain sample counts.
    encoder->time_base = AVRational{1, 16000};
    // MP4 keeps the codec configuration in the file header instead of in the packets. The flag
    // works only if it is set before the encoder is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0)
        throw FileStoreError(FileStoreError::fileWriteUnknown, QStringLiteral("AAC encoder refused its settings"));
    AVStream *stream = avformat_new_stream(output.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
        throw FileStoreError(FileStoreError::fileWriteUnknown);
    stream->time_base = encoder->time_base;
    if (avio_open(&output->pb, native.constData(), AVIO_FLAG_WRITE) < 0)
        throw FileSystemError(QStringLiteral("could not open ") + destination);
    if (avformat_write_header(output.get(), nullptr) < 0)
        throw FileStoreError(FileStoreError::fileWriteUnknown);

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    // The AAC encoder takes a fixed number of samples per frame; 1024 of them are 64 ms at 16 kHz.
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    std::vector<float> pending;
    int64_t pts = 0;
    // Writes all packets the encoder has ready. EAGAIN means it wants more input, and EOF comes
    // after the final flush.
    auto drain = [&]() {
        while (true) {
            const int got = avcodec_receive_packet(encoder.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            if (got < 0)
                throw FileStoreError(FileStoreError::fileWriteUnknown);
            // Writing the header may have changed the stream's time base, so timestamps are
            // converted from the encoder's.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(output.get(), packet.get()) < 0)
                throw FileStoreError(FileStoreError::fileWriteUnknown);
        }
    };
    // Encodes `count` samples as one frame. A new buffer is taken each time because the encoder
    // may still hold a reference to the previous one.
    auto sendFrame = [&](const float *data, int count) {
        av_frame_unref(frame.get());
        frame->nb_samples = count;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = 16000;
        av_channel_layout_copy(&frame->ch_layout, &mono);
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            throw FileStoreError(FileStoreError::fileReadCorruptFile);
        // The format is planar, but with a single channel the only plane has the same layout as
        // the source.
        std::memcpy(frame->data[0], data, sizeof(float) * size_t(count));
        // Timestamps advance by samples: 0, 1024, 2048 for full frames of 1024.
        frame->pts = pts;
        pts += count;
        if (avcodec_send_frame(encoder.get(), frame.get()) < 0)
            throw FileStoreError(FileStoreError::fileWriteUnknown);
        drain();
    };
    // Decoded blocks do not line up with encoder frames, so the remainder waits in `pending`. With
    // 2500 samples and a frame of 1024, two frames are sent and 452 samples stay. Erasing once
    // after the loop avoids moving the data for each frame.
    auto sink = [&](const float *data, size_t count) {
        pending.insert(pending.end(), data, data + count);
        size_t offset = 0;
        while (pending.size() - offset >= size_t(frameSize)) {
            sendFrame(pending.data() + offset, frameSize);
            offset += size_t(frameSize);
        }
        pending.erase(pending.begin(), pending.begin() + qsizetype(offset));
    };
    if (!decodeMono16k(source, token, sink))
        throw FileStoreError(FileStoreError::fileReadCorruptFile, source);
    // Only the very last frame may be shorter than frameSize, so the rest is sent once decoding
    // has finished.
    if (!pending.empty())
        sendFrame(pending.data(), int(pending.size()));
    // The null frame makes the encoder release its delayed packets, which must be written before
    // the trailer. The trailer completes the MP4 index that players need.
    avcodec_send_frame(encoder.get(), nullptr);
    drain();
    if (av_write_trailer(output.get()) < 0)
        throw FileStoreError(FileStoreError::fileWriteUnknown);
}

} // namespace vesko
