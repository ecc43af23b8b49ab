/*
 * Makes audio files in memory, alters their headers, and measures the memory used while one is
 * read. phrase() picks a writer for each kind: libsndfile or FFmpeg, both fed by toneAt() and both
 * writing into a MemoryFile through callbacks. claimingFrames() overwrites length fields in
 * finished bytes, and hostileFiles() combines the two. peakRiseWhile() runs a callback under a
 * DataLimit and compares figures from /proc/self/status, so it depends on Linux and on
 * process-wide state that other threads also change.
 */
#include "mediafixtures.h"

#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <sys/resource.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vesko::test::media {

namespace {

/// A growing byte array that libsndfile and FFmpeg write into, seeking as they need.
struct MemoryFile {
    QByteArray bytes;
    qint64 position = 0;

    void write(const void *data, qint64 count)
    {
        // Grows only when the write passes the end, so a library can go back and patch its header.
        // With 100 bytes and position 40, writing 8 keeps the size at 100 and moves to 48.
        if (position + count > bytes.size())
            bytes.resize(position + count);
        std::memcpy(bytes.data() + position, data, std::size_t(count));
        position += count;
    }
    qint64 read(void *into, qint64 count)
    {
        // The clamp gives a short read near the end and 0 past it: with 100 bytes and position 90,
        // a request for 20 returns 10.
        const qint64 n = std::clamp<qint64>(bytes.size() - position, 0, count);
        std::memcpy(into, bytes.constData() + position, std::size_t(n));
        position += n;
        return n;
    }
    qint64 seek(qint64 offset, int whence)
    {
        const qint64 base = whence == SEEK_CUR ? position : whence == SEEK_END ? bytes.size() : 0;
        position = std::max<qint64>(0, base + offset);
        return position;
    }
};

// The pitch is the derivative of the phase, 220 + 360t + 40 * channel Hz. Channel 0 thus glides
// from 220 Hz to 400 Hz in half a second, and channel 1 stays 40 Hz above it, so the channels can
// be told apart. The peak of 0.3 leaves room below full scale.
float toneAt(qint64 i, int rate, int channel)
{
    const double t = double(i) / rate;
    return float(0.3 * std::sin(2 * M_PI * (220 + 180 * t + 40 * channel) * t));
}

QByteArray writeWithSndfile(int format, double seconds, int rate, int channels)
{
    // These lambdas capture nothing, as C function pointers require; the MemoryFile reaches them
    // through the last argument.
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void *file) -> sf_count_t { return static_cast<MemoryFile *>(file)->bytes.size(); };
    io.seek = [](sf_count_t offset, int whence, void *file) -> sf_count_t {
        return static_cast<MemoryFile *>(file)->seek(offset, whence);
    };
    io.read = [](void *into, sf_count_t count, void *file) -> sf_count_t {
        return static_cast<MemoryFile *>(file)->read(into, count);
    };
    io.write = [](const void *data, sf_count_t count, void *file) -> sf_count_t {
        static_cast<MemoryFile *>(file)->write(data, count);
        return count;
    };
    io.tell = [](void *file) -> sf_count_t { return static_cast<MemoryFile *>(file)->position; };
    MemoryFile memory;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    // With no handle to ask, a null argument fetches the error of the failed open. Failure throws
    // here, while writeWithFfmpeg() returns empty bytes.
    if (!file)
        throw std::runtime_error(std::string("libsndfile cannot write the fixture: ") + sf_strerror(nullptr));
    const qint64 frames = qint64(seconds * rate);
    std::vector<float> interleaved(std::size_t(frames * channels));
    for (qint64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[std::size_t(i * channels + c)] = toneAt(i, rate, c);
    sf_writef_float(file, interleaved.data(), frames);
    // Closing finishes the header and writes what is still buffered, so the bytes may be taken
    // only afterwards.
    sf_close(file);
    return memory.bytes;
}

struct Encoding {
    const char *muxer;
    AVCodecID codec;
};

QByteArray writeWithFfmpeg(Encoding encoding, double seconds, int rate, int channels)
{
    const AVCodec *codec = avcodec_find_encoder(encoding.codec);
    if (!codec)
        return {};
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> ctx(avcodec_alloc_context3(codec), [](AVCodecContext *c) {
        avcodec_free_context(&c);
    });
    // The encoder's own rate when it takes only some (Opus: 48 kHz).
    int useRate = rate;
    // The list ends with 0. Its first rate is the fallback and the requested one wins if present:
    // with only 48000 listed, a request for 16000 gives 48000. The tone is then computed at that
    // rate, so its pitch and duration do not change.
    if (codec->supported_samplerates) {
        useRate = codec->supported_samplerates[0];
        for (const int *r = codec->supported_samplerates; *r; ++r)
            if (*r == rate)
                useRate = rate;
    }
    ctx->sample_rate = useRate;
    // The encoder's first listed format is used, so the sample switch below has to be able to
    // write it; its default branch writes floats.
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->bit_rate = 32000;
    ctx->time_base = {1, useRate};
    AVFormatContext *rawFormat = nullptr;
    if (avformat_alloc_output_context2(&rawFormat, nullptr, encoding.muxer, nullptr) < 0)
        return {};
    // avio_context_free leaves the I/O buffer alone, so it is freed first, and through pb because
    // FFmpeg may have replaced the one allocated below.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> format(rawFormat, [](AVFormatContext *f) {
        if (f->pb) {
            av_freep(&f->pb->buffer);
            avio_context_free(&f->pb);
        }
        avformat_free_context(f);
    });
    // This flag must be set before the encoder opens, and the parameters copied after, so that the
    // codec's setup data reaches the stream and the container's header.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return {};
    AVStream *stream = avformat_new_stream(format.get(), nullptr);
    avcodec_parameters_from_context(stream->codecpar, ctx.get());
    stream->time_base = ctx->time_base;

    MemoryFile memory;
    const int bufferSize = 4096;
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    format->pb = avio_alloc_context(
        buffer, bufferSize, 1, &memory, nullptr,
        [](void *file, uint8_t *data, int count) -> int {
            static_cast<MemoryFile *>(file)->write(data, count);
            return count;
        },
        [](void *file, int64_t offset, int whence) -> int64_t {
            auto *m = static_cast<MemoryFile *>(file);
            // AVSEEK_SIZE asks for the length without moving. AVSEEK_FORCE is only a hint bit and
            // is masked off so that seek() can compare whence.
            if (whence == AVSEEK_SIZE)
                return m->bytes.size();
            return m->seek(offset, whence & ~AVSEEK_FORCE);
        });
    if (avformat_write_header(format.get(), nullptr) < 0)
        return {};
    std::unique_ptr<AVPacket, void (*)(AVPacket *)> packet(av_packet_alloc(), [](AVPacket *p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame *)> frame(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    // An encoder may return no packet or several for one frame, so this takes packets until it has
    // no more. The muxer may have changed the stream's time base in the header: with 1/48000
    // turned into 1/1000, a timestamp of 960 becomes 20.
    auto flush = [&] {
        while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
            av_packet_rescale_ts(packet.get(), ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format.get(), packet.get());
        }
    };
    const qint64 total = qint64(seconds * useRate);
    const int step = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    for (qint64 at = 0; at < total; at += step) {
        const int n = int(std::min<qint64>(step, total - at));
        frame->nb_samples = ctx->frame_size > 0 ? step : n; // fixed-size encoders take whole frames
        frame->format = ctx->sample_fmt;
        frame->sample_rate = useRate;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        // The sample count, format and layout above must be set first, as they decide the size of
        // the buffers.
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            return {};
        const bool planar = av_sample_fmt_is_planar(ctx->sample_fmt);
        for (int i = 0; i < frame->nb_samples; ++i) {
            for (int c = 0; c < channels; ++c) {
                // Pads the last whole frame with silence: 8000 samples in steps of 1024 leave 832
                // for the eighth frame, whose last 192 are zero.
                const float v = at + i < total ? toneAt(at + i, useRate, c) : 0.0f;
                // Planar formats have one plane per channel, the others a single mixed plane. In
                // stereo, sample 3 of channel 1 is plane 1, index 3, or plane 0, index 7.
                const int plane = planar ? c : 0;
                const int index = planar ? i : i * channels + c;
                switch (ctx->sample_fmt) {
                case AV_SAMPLE_FMT_S16:
                case AV_SAMPLE_FMT_S16P:
                    reinterpret_cast<int16_t *>(frame->data[plane])[index] = int16_t(v * 32767);
                    break;
                case AV_SAMPLE_FMT_S32:
                case AV_SAMPLE_FMT_S32P:
                    reinterpret_cast<int32_t *>(frame->data[plane])[index] = int32_t(v * 2147483647.0);
                    break;
                default:
                    reinterpret_cast<float *>(frame->data[plane])[index] = v;
                    break;
                }
            }
        }
        // The time base is one sample, so the sample offset serves as the timestamp.
        frame->pts = at;
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0)
            return {};
        av_frame_unref(frame.get());
        flush();
    }
    // A null frame tells the encoder that the input is over, and flush() then collects what it
    // held back. The trailer must follow the last packet.
    avcodec_send_frame(ctx.get(), nullptr);
    flush();
    av_write_trailer(format.get());
    avio_flush(format->pb);
    return memory.bytes;
}

quint32 readBig32(const QByteArray &b, qsizetype at)
{
    // Each byte passes through quint8 because a signed char of 0x80 or more would otherwise spread
    // its sign over the higher bits.
    return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8 | quint8(b[at + 3]);
}
// Most significant byte first: 0x0102 in 4 bytes becomes 00 00 01 02. Higher bits that do not fit
// are dropped, and the caller must know that the range exists.
void writeBig(QByteArray &b, qsizetype at, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char(quint8(value >> (8 * (bytes - 1 - i))));
}

} // namespace

// A new Kind needs a row here, or info() throws for it, and a case in phrase(), which otherwise
// returns empty bytes.
const std::vector<KindInfo> &allKinds()
{
    static const std::vector<KindInfo> kinds{
        {Kind::wav, "wav", "wav"},         {Kind::flac, "flac", "flac"},      {Kind::cafS16, "caf_s16", "caf"},
        {Kind::cafF32, "caf_f32", "caf"},  {Kind::aiff, "aiff", "aiff"},      {Kind::w64, "w64", "w64"},
        {Kind::au, "au", "au"},            {Kind::oggVorbis, "ogg", "ogg"},   {Kind::opus, "opus", "opus"},
        {Kind::mp3, "mp3", "mp3"},         {Kind::m4a, "m4a", "m4a"},         {Kind::webm, "webm", "webm"},
    };
    return kinds;
}

const KindInfo &info(Kind kind)
{
    for (const KindInfo &k : allKinds())
        if (k.kind == kind)
            return k;
    throw std::logic_error("unknown media kind");
}

QByteArray phrase(Kind kind, double seconds, int rate, int channels)
{
    switch (kind) {
    case Kind::wav:
        return writeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, seconds, rate, channels);
    case Kind::flac:
        return writeWithSndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, seconds, rate, channels);
    case Kind::cafS16:
        return writeWithSndfile(SF_FORMAT_CAF | SF_FORMAT_PCM_16, seconds, rate, channels);
    case Kind::cafF32:
        return writeWithSndfile(SF_FORMAT_CAF | SF_FORMAT_FLOAT, seconds, rate, channels);
    case Kind::aiff:
        return writeWithSndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, seconds, rate, channels);
    case Kind::w64:
        return writeWithSndfile(SF_FORMAT_W64 | SF_FORMAT_PCM_16, seconds, rate, channels);
    case Kind::au:
        return writeWithSndfile(SF_FORMAT_AU | SF_FORMAT_PCM_16, seconds, rate, channels);
    case Kind::oggVorbis:
        return writeWithSndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, seconds, rate, channels);
    case Kind::opus:
        return writeWithSndfile(SF_FORMAT_OGG | SF_FORMAT_OPUS, seconds, rate, channels);
    case Kind::mp3:
        return writeWithFfmpeg({"mp3", AV_CODEC_ID_MP3}, seconds, rate, channels);
    case Kind::m4a:
        // "ipod" is FFmpeg's name for its M4A muxer.
        return writeWithFfmpeg({"ipod", AV_CODEC_ID_AAC}, seconds, rate, channels);
    case Kind::webm:
        return writeWithFfmpeg({"webm", AV_CODEC_ID_OPUS}, seconds, rate, channels);
    }
    return {};
}

// Only length fields change; the samples and the size of the array stay as they were. A header
// that does not look as expected throws, which also catches the empty result of a failed phrase().
QByteArray claimingFrames(Kind kind, QByteArray bytes, qint64 frames)
{
    switch (kind) {
    case Kind::flac: {
        // STREAMINFO's 36-bit total sample count: the low nibble of byte 21 and bytes 22-25.
        if (!bytes.startsWith("fLaC") || bytes.size() < 42 || (bytes[4] & 0x7f) != 0)
            throw std::invalid_argument("not a FLAC file with STREAMINFO first");
        // The high nibble belongs to the sample size and is kept. For 2^31 frames the low nibble
        // is 0 and bytes 22-25 become 80 00 00 00.
        bytes[21] = char((quint8(bytes[21]) & 0xf0) | quint8(quint64(frames) >> 32 & 0x0f));
        writeBig(bytes, 22, quint64(frames) & 0xffffffffu, 4);
        return bytes;
    }
    case Kind::wav: {
        const qsizetype fmt = bytes.indexOf("fmt ");
        const qsizetype data = bytes.indexOf("data", 12);
        if (!bytes.startsWith("RIFF") || fmt < 0 || data < 0)
            throw std::invalid_argument("not a WAV file");
        // The block alignment, bytes per frame, lies 12 bytes into the chunk's body, after 8 bytes
        // of name and size. WAV stores it low byte first.
        const quint32 blockAlign = quint8(bytes[fmt + 20]) | quint32(quint8(bytes[fmt + 21])) << 8;
        // The size field has 32 bits. 2^31 mono 16-bit frames need 2^32 bytes, one too many, so
        // the claim stops at 0xffffffff instead of wrapping to 0.
        const quint64 size = std::min<quint64>(quint64(frames) * blockAlign, 0xffffffffu);
        for (int i = 0; i < 4; ++i)
            bytes[data + 4 + i] = char(quint8(size >> (8 * i)));
        return bytes;
    }
    case Kind::cafS16:
    case Kind::cafF32: {
        const qsizetype desc = bytes.indexOf("desc");
        const qsizetype data = bytes.indexOf("data", desc);
        if (!bytes.startsWith("caff") || desc < 0 || data < 0)
            throw std::invalid_argument("not a CAF file");
        // Skips 12 bytes of chunk name and size, then 16 of sample rate, format and flags. Mono
        // floats have 4 bytes per packet, so 2^31 frames claim 8589934596 bytes, the edit count
        // included.
        const quint32 bytesPerPacket = readBig32(bytes, desc + 12 + 16);
        // The data chunk: its size, then a 4-byte edit count before the samples.
        writeBig(bytes, data + 4, quint64(frames) * bytesPerPacket + 4, 8);
        return bytes;
    }
    default:
        throw std::invalid_argument("no frame count to change in this format");
    }
}

std::vector<HostileFile> hostileFiles(int channels)
{
    // One more than a signed 32-bit integer holds; as mono 16-bit samples it would be 4 GiB.
    const qint64 claimed = qint64(1) << 31;
    const QByteArray ogg = phrase(Kind::oggVorbis, 5.0, 16000, channels);
    const QByteArray opus = phrase(Kind::opus, 5.0, 16000, channels);
    return {
        {"claims.flac", claimingFrames(Kind::flac, phrase(Kind::flac, 1.0, 16000, channels), claimed)},
        {"claims-f32.caf", claimingFrames(Kind::cafF32, phrase(Kind::cafF32, 1.0, 16000, channels), claimed)},
        {"claims-s16.caf", claimingFrames(Kind::cafS16, phrase(Kind::cafS16, 1.0, 16000, channels), claimed)},
        {"claims.wav", claimingFrames(Kind::wav, phrase(Kind::wav, 1.0, 16000, channels), claimed)},
        {"cut.ogg", ogg.left(ogg.size() / 2)},
        {"cut.opus", opus.left(opus.size() / 2)},
    };
}

namespace {

/// A "Vm…:" line of the process's status, in bytes; 0 when it cannot be read.
unsigned long long statusBytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The colon makes the whole key match. A line with "1234 kB" after it yields 1234 * 1024 =
    // 1263616.
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toULongLong() * 1024;
    }
    return 0;
}

unsigned long long dataBytesNow() { return statusBytes("VmData"); }

/// Lowers the resident high-water mark to what the process holds now.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 asks the kernel to reset the mark. QFile buffers the write, so a refusal may show
    // only in flush().
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1 && refs.flush();
}

} // namespace

qint64 peakRiseWhile(const std::function<void()> &read, std::size_t cap)
{
    const bool reset = resetPeak();
    // Read after the reset and before the callback, so the rise counts only what comes later. The
    // inner block lifts the cap before the peak is read, and also if the callback throws.
    const unsigned long long before = statusBytes("VmRSS");
    {
        const DataLimit limit(cap);
        read();
    }
    const unsigned long long peak = statusBytes("VmHWM");
    if (!reset || before == 0 || peak == 0)
        return -1;
    return peak > before ? qint64(peak - before) : 0;
}

DataLimit::DataLimit(std::size_t bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_DATA, &limit) != 0)
        return;
    // A 0 means the current use is unknown; a cap built on it would lie below what the process
    // already holds, so none is set.
    const unsigned long long now = dataBytesNow();
    if (now == 0)
        return;
    m_previous = limit.rlim_cur;
    // The soft limit may not exceed the hard one, so a large allowance is cut to that.
    limit.rlim_cur = std::min<unsigned long long>(now + bytes, limit.rlim_max);
    m_set = setrlimit(RLIMIT_DATA, &limit) == 0;
}

DataLimit::~DataLimit()
{
    if (!m_set)
        return;
    rlimit limit{};
    // Reads the limits again so that only the soft one is put back and the hard one stays as it
    // is.
    getrlimit(RLIMIT_DATA, &limit);
    limit.rlim_cur = m_previous;
    setrlimit(RLIMIT_DATA, &limit);
}

} // namespace vesko::test::media
