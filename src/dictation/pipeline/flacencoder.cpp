/*
 * Turns a WAV into FLAC through libFLAC and back again. Encoding goes through files: encode()
 * writes the WAV to disk, transcodeWAVToFLAC() feeds its samples to the encoder block by block,
 * and isWorthSending() decides whether the bytes read back are returned. Decoding stays in memory:
 * libFLAC calls the four callbacks, which share one DecodeState through the void pointer.
 * Callbacks record failures in that state, and decodeToWAV() judges them once the stream has
 * ended.
 */
#include "flacencoder.h"

#include "filestoreerror.h"
#include "identifiers.h"
#include "paths.h"
#include "recordingstore.h"
#include "wavformat.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstring>
#include <memory>
#include <vector>

namespace vesko {

namespace {

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder *e) const { FLAC__stream_encoder_delete(e); }
};
struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder *d) const { FLAC__stream_decoder_delete(d); }
};

/// The samples of a 16 kHz mono 16-bit PCM WAV file (any chunk layout); fileReadCorruptFile
/// for anything else.
struct PcmSource {
    // Holds the whole file; dataOffset is the byte position of the first sample within it, and
    // frames counts samples, each two bytes long.
    QByteArray bytes;
    qsizetype dataOffset = 0;
    qsizetype frames = 0;
};

PcmSource openPcm(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(file.errorString());
    PcmSource src;
    src.bytes = file.readAll();
    const auto pcm = wav::findPcm(src.bytes);
    if (!pcm)
        throw FileStoreError(FileStoreError::fileReadCorruptFile, path);
    src.dataOffset = pcm->offset;
    src.frames = pcm->frames;
    return src;
}

} // namespace

void FLACUploadEncoder::transcodeWAVToFLAC(const QString &source, const QString &destination, CancellationToken token)
{
    const PcmSource src = openPcm(source);
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (!encoder)
        throw FileStoreError(FileStoreError::fileReadCorruptFile, QStringLiteral("no encoder"));
    FLAC__stream_encoder_set_channels(encoder.get(), 1);
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 16);
    FLAC__stream_encoder_set_sample_rate(encoder.get(), 16000);
    FLAC__stream_encoder_set_compression_level(encoder.get(), 5);
    // The count is known up front because the whole WAV is already loaded.
    FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), FLAC__uint64(src.frames));
    const QByteArray native = QFile::encodeName(destination);
    if (FLAC__stream_encoder_init_file(encoder.get(), native.constData(), nullptr, nullptr) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw FileSystemError(QStringLiteral("could not open ") + destination);
    constexpr qsizetype block = 4096;
    std::vector<FLAC__int32> buffer(block);
    const char *samples = src.bytes.constData() + src.dataOffset;
    // With no frames the loop is skipped, and finishing the encoder still leaves a FLAC file
    // without samples.
    for (qsizetype done = 0; done < src.frames;) {
        if (token.isCancelled()) {
            // Finishing closes the output file, so the caller can then remove its folder.
            FLAC__stream_encoder_finish(encoder.get());
            throw CancelledError();
        }
        // The last block may be short: 10,000 frames are sent as 4096, 4096 and 1808.
        const qsizetype n = std::min(block, src.frames - done);
        // Samples are widened to the 32-bit integers libFLAC takes. Frame 4096 is read from byte
        // 8192 after dataOffset; qFromLittleEndian copes with unaligned addresses and with either
        // host byte order.
        for (qsizetype i = 0; i < n; ++i)
            buffer[std::size_t(i)] = FLAC__int32(qFromLittleEndian<qint16>(samples + 2 * (done + i)));
        const FLAC__int32 *channels[] = {buffer.data()};
        if (!FLAC__stream_encoder_process(encoder.get(), channels, unsigned(n))) {
            FLAC__stream_encoder_finish(encoder.get());
            throw FileSystemError(QStringLiteral("FLAC encoding failed: ")
                                  + QString::fromLatin1(FLAC__stream_encoder_get_resolved_state_string(encoder.get())));
        }
        done += n;
    }
    // Finishing flushes the samples still buffered and completes the stream header, so a failure
    // here means the file is incomplete even though every block was accepted.
    if (!FLAC__stream_encoder_finish(encoder.get()))
        throw FileSystemError(QStringLiteral("could not finish ") + destination);
}

bool FLACUploadEncoder::isWorthSending(const QByteArray &flac, qint64 wavSize)
{
    if (!flac.startsWith("fLaC"))
        return false;
    if (flac.size() > 19'999'999)
        return false;
    // Integer arithmetic with a strict comparison: for a WAV of 1000 bytes the limit is 900, so
    // 899 passes and 900 does not.
    return qint64(flac.size()) < wavSize * 9 / 10;
}

std::optional<QByteArray> FLACUploadEncoder::encode(const QByteArray &wav, CancellationToken token)
{
    token.throwIfCancelled();
    const QString folder = QDir(paths::privateTemp()).filePath(QStringLiteral("vesko-upload-flac-") + upperUuid(QUuid::createUuid()));
    QString error;
    if (!paths::ensurePrivateDir(folder, &error))
        throw FileSystemError(error);
    // Declared after the folder exists and before anything is written into it, so a throw from any
    // later step still removes both files.
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{folder};
    const QString source = QDir(folder).filePath(QStringLiteral("source.wav"));
    const QString destination = QDir(folder).filePath(QStringLiteral("recording.flac"));
    if (!paths::writeFileAtomically(source, wav, &error))
        throw FileSystemError(error);
    transcodeWAVToFLAC(source, destination, token);
    // Catches a cancellation that arrived during the last block, after the loop's final check.
    token.throwIfCancelled();
    QFile file(destination);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(file.errorString());
    QByteArray flac = file.readAll();
    if (!isWorthSending(flac, wav.size()))
        return std::nullopt;
    return flac;
}

namespace {

// input is borrowed, so the caller's array has to outlive the decoding. position is the next
// unread byte and only moves forward.
struct DecodeState {
    const QByteArray *input = nullptr;
    qsizetype position = 0;
    std::vector<std::int16_t> samples;
    bool sawStreamInfo = false;
    bool failed = false;
};

// On entry *bytes is the capacity of the buffer, on return the number of bytes supplied. With 5000
// bytes left and room for 8192, 5000 are copied and the next call reports the end of the stream.
FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *data)
{
    auto *state = static_cast<DecodeState *>(data);
    const qsizetype left = state->input->size() - state->position;
    if (left <= 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const size_t n = std::min<size_t>(*bytes, size_t(left));
    std::memcpy(buffer, state->input->constData() + state->position, n);
    state->position += qsizetype(n);
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder *, const FLAC__Frame *frame, const FLAC__int32 *const buffer[],
                                             void *data)
{
    auto *state = static_cast<DecodeState *>(data);
    // Checked for each frame, before buffer[0] is taken as the only channel and its values are
    // narrowed to 16 bits, which loses nothing at this depth.
    if (frame->header.channels != 1 || frame->header.bits_per_sample != 16) {
        state->failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    for (unsigned i = 0; i < frame->header.blocksize; ++i)
        state->samples.push_back(std::int16_t(buffer[0][i]));
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadataCallback(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata, void *data)
{
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        static_cast<DecodeState *>(data)->sawStreamInfo = true;
}

// libFLAC can resynchronise after a damaged frame and still report success, so the flag is what
// makes a single error reject the whole result.
void errorCallback(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *data)
{
    static_cast<DecodeState *>(data)->failed = true;
}

} // namespace

std::optional<QByteArray> FLACUploadEncoder::decodeToWAV(const QByteArray &flac)
{
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder)
        return std::nullopt;
    DecodeState state;
    state.input = &flac;
    // The four null pointers are the seek, tell, length and end-of-file callbacks, which libFLAC
    // lets a client omit when the stream is only read forward.
    if (FLAC__stream_decoder_init_stream(decoder.get(), readCallback, nullptr, nullptr, nullptr, nullptr, writeCallback,
                                         metadataCallback, errorCallback, &state)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return std::nullopt;
    const bool ok = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    FLAC__stream_decoder_finish(decoder.get());
    // A stream that holds no samples is still a stream: it decodes to a WAV without samples.
    if (!ok || state.failed || !state.sawStreamInfo)
        return std::nullopt;
    return RecordingStore::wavHeader(state.samples);
}

} // namespace vesko
