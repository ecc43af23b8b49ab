// RecordingStore::encodeAAC's AAC in MP4 of an upload, in the media module.
#include "module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vesko::media::ffmpeg {

namespace {

struct CodecFreer {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

} // namespace

// Sets up encoder and muxer, then lets `produce` push samples through sink, sendFrame and drain
// into the file. Every failure leaves as an exception, and the owning pointers release whatever
// was built so far. Exceptions from the sink pass through `produce` on their way out.
void encodeAAC(const std::string &destination, const std::function<bool(const SampleSink &)> &produce)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        throw Failure("write", 0, "no AAC encoder");
    const std::string &native = destination;
    AVFormatContext *rawOutput = nullptr;
    if (avformat_alloc_output_context2(&rawOutput, nullptr, "ipod", native.c_str()) < 0 || !rawOutput)
        throw Failure("write", 0, "no MP4 muxer");
    struct OutputCloser {
        void operator()(AVFormatContext *c) const
        {
            // avformat_free_context does not close the file, so that happens first; `pb` is still
            // null when setup failed before avio_open.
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
    encoder->time_base = AVRational{1, 16000};
    // Has to be set before avcodec_open2: the encoder then puts its configuration in extradata,
    // which avcodec_parameters_from_context copies to the stream for the MP4 header.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0)
        throw Failure("write", 0, "AAC encoder refused its settings");
    AVStream *stream = avformat_new_stream(output.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
        throw Failure("write", 0, "");
    // Only a request: avformat_write_header may pick another time base, which is why drain
    // rescales each packet's timestamps.
    stream->time_base = encoder->time_base;
    if (avio_open(&output->pb, native.c_str(), AVIO_FLAG_WRITE) < 0)
        throw Failure("open", 0, "could not open " + destination);
    if (avformat_write_header(output.get(), nullptr) < 0)
        throw Failure("write", 0, "");

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    std::vector<float> pending;
    // Counts samples, since the time base is 1/16000: after three frames of 1024 it is 3072, or
    // 0.192 s.
    int64_t pts = 0;
    auto drain = [&]() {
        while (true) {
            const int got = avcodec_receive_packet(encoder.get(), packet.get());
            // EAGAIN means the encoder wants more input, EOF that it has been flushed; both end
            // this round normally.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            if (got < 0)
                throw Failure("write", 0, "");
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(output.get(), packet.get()) < 0)
                throw Failure("write", 0, "");
        }
    };
    auto sendFrame = [&](const float *data, int count) {
        // The encoder may still hold a reference to the previous samples, so each frame gets a
        // fresh buffer instead of overwriting the old one.
        av_frame_unref(frame.get());
        frame->nb_samples = count;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = 16000;
        av_channel_layout_copy(&frame->ch_layout, &mono);
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            throw Failure("read", 0, "");
        // Planar float with one channel has a single plane, so one copy fills the frame.
        std::memcpy(frame->data[0], data, sizeof(float) * size_t(count));
        frame->pts = pts;
        pts += count;
        if (avcodec_send_frame(encoder.get(), frame.get()) < 0)
            throw Failure("write", 0, "");
        drain();
    };
    // Accepts chunks of any length and carries the remainder over. With frames of 1024, a chunk of
    // 1500 sends one frame and keeps 476; another 1500 makes 1976, sends one more and keeps 952.
    auto sink = [&](const float *data, size_t count) {
        pending.insert(pending.end(), data, data + count);
        size_t offset = 0;
        while (pending.size() - offset >= size_t(frameSize)) {
            sendFrame(pending.data() + offset, frameSize);
            offset += size_t(frameSize);
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(offset));
    };
    if (!produce(sink))
        throw Failure("read", 0, "");
    // Fewer than frameSize samples can remain here. The encoder accepts a short frame only as the
    // last one, so this waits until `produce` has returned.
    if (!pending.empty())
        sendFrame(pending.data(), int(pending.size()));
    // A null frame starts the flush, and the drain after it collects the packets the encoder was
    // still holding back.
    avcodec_send_frame(encoder.get(), nullptr);
    drain();
    // The MP4 index is written here, after the last packet; without it players cannot locate the
    // audio.
    if (av_write_trailer(output.get()) < 0)
        throw Failure("write", 0, "");
}

} // namespace vesko::media::ffmpeg
