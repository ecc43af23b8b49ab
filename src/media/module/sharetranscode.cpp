// AudioShareJob::convertToM4A's conversion of any audio to AAC in MP4, in the media module.
#include "module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vesko::media::ffmpeg {

namespace {

// F takes the address of the pointer, as FFmpeg's free functions do, and clears it. Here that is
// the parameter's own copy, so the owner's pointer isn't touched.
template<typename T, void (*F)(T **)>
struct Deleter {
    void operator()(T *p) const { F(&p); }
};

// Puts the failed step before FFmpeg's own text and keeps its numeric code. A missing source, for
// example, gives "open: No such file or directory".
[[noreturn]] void ffFail(int code, const char *what)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw Failure("FFmpeg", code, std::string(what) + ": " + text);
}

// For failures with a message to show: the code is always 1, so only the text tells them apart.
Failure shareError(const std::string &message) { return Failure("VeskoAudioShare", 1, message); }

// Closes the input's file as well as freeing the context; avformat_free_context would leave the
// file open.
void freeInput(AVFormatContext **c) { avformat_close_input(c); }

} // namespace

// Runs to the end on the calling thread, and both callbacks are called there. Packets go from the
// demuxer to the decoder, frames through the resampler into a sample queue, and the queue is cut
// into encoder frames whose packets go to the muxer. Any failure, or a throw from checkCancelled,
// leaves by exception, and the smart pointers release what was opened so far.
void convertToM4A(const std::string &source, const std::string &destination, const std::function<void(double)> &progress,
                  const std::function<void()> &checkCancelled)
{
    // This level holds for the whole process, not just this conversion.
    av_log_set_level(AV_LOG_ERROR);
    // Only the file itself: a playlist or a name with a protocol in it never makes FFmpeg read
    // other files or reach the network; "file:" keeps a name with a colon a local name.
    const std::string src = "file:" + source;
    const std::string &dst = destination;
    AVDictionary *inputOptions = nullptr;
    av_dict_set(&inputOptions, "protocol_whitelist", "file", 0);
    AVFormatContext *rawIn = nullptr;
    int rc = avformat_open_input(&rawIn, src.c_str(), nullptr, &inputOptions);
    // The open call leaves the options it did not use in the dictionary, so it is freed on success
    // and on failure alike, before rc is checked.
    av_dict_free(&inputOptions);
    if (rc < 0)
        ffFail(rc, "open");
    // Ownership starts only after a successful open: on failure FFmpeg has already freed the
    // context.
    std::unique_ptr<AVFormatContext, Deleter<AVFormatContext, freeInput>> in(rawIn);
    // Reads some packets ahead to fill in what the file's header leaves out; the stream choice,
    // rate and duration below rely on it.
    if ((rc = avformat_find_stream_info(in.get(), nullptr)) < 0)
        ffFail(rc, "stream info");
    const AVCodec *decoderCodec = nullptr;
    // Also looks up the decoder, so audio that has none ends in the same error as a file without
    // sound.
    const int streamIndex = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoderCodec, 0);
    if (streamIndex < 0 || !decoderCodec)
        throw shareError("В записи нет звука");
    AVStream *inStream = in->streams[streamIndex];
    // FFmpeg counts this duration in microseconds. An unknown one is negative and becomes 0, which
    // turns progress reports off.
    const double duration = in->duration > 0 ? static_cast<double>(in->duration) / AV_TIME_BASE : 0.0;

    // Used when the stream gives no sample rate: mono at 16 kHz.
    int rate = 16000;
    int channels = 1;
    if (inStream->codecpar->sample_rate > 0) {
        // A 96000 Hz source with six channels is written as 48000 Hz stereo; 44100 Hz mono stays
        // as it is.
        rate = std::clamp(inStream->codecpar->sample_rate, 8000, 48000);
        channels = inStream->codecpar->ch_layout.nb_channels >= 2 ? 2 : 1;
    }
    // Bits per second for all channels together: 44100 Hz stereo gives 64000 * 2 = 128000, 16000
    // Hz mono gives 32000.
    const std::int64_t bitRate = (rate >= 32000 ? 64000 : 32000) * channels;

    std::unique_ptr<AVCodecContext, Deleter<AVCodecContext, avcodec_free_context>> decoder(avcodec_alloc_context3(decoderCodec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), inStream->codecpar) < 0
        || avcodec_open2(decoder.get(), decoderCodec, nullptr) < 0)
        throw shareError("Не удалось прочитать запись");

    AVFormatContext *rawOut = nullptr;
    // The container is chosen by the muxer's name, so the destination's extension has no say in
    // it.
    if ((rc = avformat_alloc_output_context2(&rawOut, nullptr, "ipod", dst.c_str())) < 0 || !rawOut)
        ffFail(rc, "output");
    // Freeing an output context does not close its file, so the file is closed first, while the
    // context still holds the handle.
    auto freeOutput = [](AVFormatContext *c) {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    };
    std::unique_ptr<AVFormatContext, decltype(freeOutput)> out(rawOut, freeOutput);
    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVStream *outStream = aac ? avformat_new_stream(out.get(), nullptr) : nullptr;
    std::unique_ptr<AVCodecContext, Deleter<AVCodecContext, avcodec_free_context>> encoder(
        aac ? avcodec_alloc_context3(aac) : nullptr);
    if (!outStream || !encoder)
        throw shareError("Не удалось подготовить аудиофайл");
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = rate;
    // The converter later takes its output layout from here, so converted samples match what the
    // encoder expects.
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->bit_rate = bitRate;
    // One tick is one sample, which lets pts below be a plain count of samples.
    encoder->time_base = AVRational{1, rate};
    // MP4 keeps the codec's setup data in its header rather than in the packets. The flag has to
    // be set before the encoder is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The parameters are copied after the open because the encoder makes its setup data there, and
    // the muxer needs it for the header.
    if (avcodec_open2(encoder.get(), aac, nullptr) < 0 || avcodec_parameters_from_context(outStream->codecpar, encoder.get()) < 0)
        throw shareError("Не удалось подготовить аудиофайл");
    // Only a wish: writing the header may pick another time base, which is why drainEncoder
    // rescales each packet.
    outStream->time_base = encoder->time_base;
    if (avio_open(&out->pb, dst.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out.get(), nullptr) < 0)
        throw shareError("Не удалось подготовить аудиофайл");

    // The converter is set up from each decoded frame's own format, layout and rate: a frame
    // may differ from the stream's header and from the frames before it.
    std::unique_ptr<SwrContext, Deleter<SwrContext, swr_free>> swr;
    AVChannelLayout swrLayout{};
    struct LayoutFreer {
        void operator()(AVChannelLayout *l) const { av_channel_layout_uninit(l); }
    };
    // The layout itself is a local variable, so the deleter releases only what it holds inside.
    // Being declared after it, the guard runs first.
    std::unique_ptr<AVChannelLayout, LayoutFreer> swrLayoutGuard(&swrLayout);
    int swrFormat = -1;
    int swrRate = 0;
    // Evens out frame sizes: decoded frames come in any length, the encoder wants frameSize
    // samples at a time. It grows on write, so 4096 is just a starting size.
    std::unique_ptr<AVAudioFifo, void (*)(AVAudioFifo *)> fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, 4096),
                                                               &av_audio_fifo_free);
    std::unique_ptr<AVPacket, Deleter<AVPacket, av_packet_free>> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, Deleter<AVFrame, av_frame_free>> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, Deleter<AVFrame, av_frame_free>> encFrame(av_frame_alloc());
    std::unique_ptr<AVPacket, Deleter<AVPacket, av_packet_free>> outPacket(av_packet_alloc());
    std::int64_t pts = 0;
    int lastPercent = -1;
    // An encoder that takes frames of any length reports 0; then 1024 samples are used, the usual
    // AAC frame.
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;

    // Writes out the packets that are ready. EAGAIN means the encoder wants more input, EOF that
    // it is fully flushed; neither is an error. The write takes over the packet's data and leaves
    // it blank, so outPacket can be used again at once.
    auto drainEncoder = [&](bool flush) {
        for (;;) {
            rc = avcodec_receive_packet(encoder.get(), outPacket.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            if (rc < 0)
                throw shareError("Не удалось записать аудиофайл");
            av_packet_rescale_ts(outPacket.get(), encoder->time_base, outStream->time_base);
            outPacket->stream_index = outStream->index;
            if (av_interleaved_write_frame(out.get(), outPacket.get()) < 0)
                throw shareError("Не удалось записать аудиофайл");
        }
        (void)flush;
    };
    // With 2500 samples queued and a frameSize of 1024, two frames go out and 452 samples wait.
    // With `all` they follow as a short frame, which is allowed only at the very end of the
    // stream.
    auto encodeFromFifo = [&](bool all) {
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (all && av_audio_fifo_size(fifo.get()) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            // The encoder may still hold the previous buffer, so each round drops it and allocates
            // another. The fields set next decide the size of that buffer.
            av_frame_unref(encFrame.get());
            encFrame->nb_samples = n;
            encFrame->format = AV_SAMPLE_FMT_FLTP;
            encFrame->sample_rate = rate;
            av_channel_layout_copy(&encFrame->ch_layout, &encoder->ch_layout);
            if (av_frame_get_buffer(encFrame.get(), 0) < 0)
                throw shareError("Не удалось записать аудиофайл");
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void **>(encFrame->data), n);
            encFrame->pts = pts;
            pts += n;
            if (avcodec_send_frame(encoder.get(), encFrame.get()) < 0)
                throw shareError("Не удалось записать аудиофайл");
            // Packets are taken out after every frame; an encoder with a full output queue would
            // refuse the next one.
            drainEncoder(false);
        }
    };
    // Resamples one frame into the queue. A null frame asks the converter for the samples it still
    // holds back.
    auto pushConverted = [&](AVFrame *decoded) {
        if (!swr)
            return; // nothing decoded yet: nothing to flush
        // An upper bound that counts samples held back from earlier calls, with 32 to spare.
        const int maxOut = static_cast<int>(swr_get_out_samples(swr.get(), decoded ? decoded->nb_samples : 0)) + 32;
        if (maxOut <= 0)
            throw shareError("Не удалось дочитать запись");
        // The output is planar float: one buffer for each channel.
        std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(maxOut)));
        std::vector<std::uint8_t *> ptrs;
        for (auto &p : planes)
            ptrs.push_back(reinterpret_cast<std::uint8_t *>(p.data()));
        const int got = swr_convert(swr.get(), ptrs.data(), maxOut,
                                    decoded ? const_cast<const std::uint8_t **>(decoded->extended_data) : nullptr,
                                    decoded ? decoded->nb_samples : 0);
        if (got < 0)
            throw shareError("Не удалось дочитать запись");
        if (got > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void **>(ptrs.data()), got) < got)
            throw shareError("Не удалось дочитать запись");
    };
    auto convertFrame = [&](AVFrame *decoded) {
        if (decoded->sample_rate <= 0 || decoded->ch_layout.nb_channels <= 0 || decoded->nb_samples < 0 || !decoded->extended_data)
            throw shareError("Не удалось дочитать запись");
        // A change from 24000 Hz mono to 48000 Hz stereo, for instance, builds another converter,
        // while its output stays at the encoder's rate and layout.
        if (!swr || decoded->format != swrFormat || decoded->sample_rate != swrRate
            || av_channel_layout_compare(&decoded->ch_layout, &swrLayout) != 0) {
            pushConverted(nullptr); // what the converter holds back belongs before this frame
            SwrContext *rawSwr = nullptr;
            const int made = swr_alloc_set_opts2(&rawSwr, &encoder->ch_layout, AV_SAMPLE_FMT_FLTP, rate, &decoded->ch_layout,
                                                 AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr);
            swr.reset(rawSwr);
            av_channel_layout_uninit(&swrLayout);
            // The layout is copied because the caller releases the frame after this call, and the
            // next frame is compared with it.
            if (made < 0 || swr_init(swr.get()) < 0 || av_channel_layout_copy(&swrLayout, &decoded->ch_layout) < 0) {
                swr.reset();
                throw shareError("Не удалось прочитать запись");
            }
            swrFormat = decoded->format;
            swrRate = decoded->sample_rate;
        }
        pushConverted(decoded);
    };

    bool readerFailed = false;
    for (;;) {
        checkCancelled();
        rc = av_read_frame(in.get(), packet.get());
        if (rc == AVERROR_EOF)
            break;
        // Kept apart from the end of the file, so that a half-read recording is reported instead
        // of finished as a complete one.
        if (rc < 0) {
            readerFailed = true;
            break;
        }
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        if (avcodec_send_packet(decoder.get(), packet.get()) < 0) {
            av_packet_unref(packet.get());
            readerFailed = true;
            break;
        }
        // The packet's end in seconds, worked out before the unref below wipes its fields: (441000
        // + 1024) / 44100 is about 10.02.
        const double at = packet->pts != AV_NOPTS_VALUE ? (packet->pts + packet->duration) * av_q2d(inStream->time_base) : 0;
        av_packet_unref(packet.get());
        // One packet may give several frames or none yet.
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            convertFrame(frame.get());
            av_frame_unref(frame.get());
        }
        encodeFromFifo(false);
        if (duration > 0) {
            const double f = at / duration;
            // Whole percents, reported only when they change: 30 s of 120 s gives 25, sent as
            // 0.25. The cap keeps 1.0 from being reported before the file is finished.
            const int n = f <= 0 ? 0 : static_cast<int>(std::min(f, 0.99) * 100);
            if (n != lastPercent) {
                lastPercent = n;
                progress(n / 100.0);
            }
        }
    }
    if (readerFailed)
        throw shareError("Не удалось дочитать запись");
    // From here each stage is emptied in the order the data flows: decoder, converter, queue,
    // encoder, then the trailer. Emptying one earlier would lose the tail of the stage before it.
    avcodec_send_packet(decoder.get(), nullptr);
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
        convertFrame(frame.get());
        av_frame_unref(frame.get());
    }
    pushConverted(nullptr);
    checkCancelled();
    encodeFromFifo(true);
    avcodec_send_frame(encoder.get(), nullptr);
    drainEncoder(true);
    // Writes the index that players need to find the audio in an MP4; it must come after the last
    // packet.
    if (av_write_trailer(out.get()) < 0)
        throw shareError("Не удалось сохранить аудиофайл");
}

} // namespace vesko::media::ffmpeg
