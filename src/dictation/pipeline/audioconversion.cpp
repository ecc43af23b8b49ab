// Decoding any audio file to the canonical recording (audio/audiofiledecoder.h) and the AAC
// rendition of the cloud upload.
#include "recordingstore.h"

#include "filestoreerror.h"

#include <audio/audiofiledecoder.h>
#include <media/mediamodule.h>

#include <QFile>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace vesko {

namespace {

// Only the lower side needs clamping here: -2.0 is raised to -1.0 and gives -32767, so -32768
// never occurs. The cast drops the fraction, so 0.5 gives 16383.
std::int16_t toSample(float x)
{
    // x < 1 is false for NaN, which therefore becomes full scale, as the original does.
    if (x < 1.0f)
        return std::int16_t(std::max(x, -1.0f) * 32767.0f);
    return 32767;
}

} // namespace

// Collects the whole recording in memory before adding the header. Cancellation, a file that does
// not decode and a file without samples all give nullopt, so the caller cannot tell them apart.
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
        if (decodeAudioFileMono16k(path, AudioStreamChoice::best, token, sink) != AudioDecodeOutcome::decoded)
            return std::nullopt;
    } catch (const CancelledError &) {
        return std::nullopt;
    }
    if (samples.empty())
        return std::nullopt;
    return wavHeader(samples);
}

void RecordingStore::encodeAAC(const QString &source, const QString &destination, CancellationToken token)
{
    try {
        // The module supplies the sink and the callback pushes decoded samples into it; its false
        // return tells the module that decoding did not finish.
        media::module().encodeAAC(QFile::encodeName(destination).toStdString(), [&](const media::SampleSink &sink) {
            return decodeAudioFileMono16k(source, AudioStreamChoice::best, token, sink) == AudioDecodeOutcome::decoded;
        });
    } catch (const media::Failure &e) {
        // The domain tells which side failed: "read" blames the source file, while a domain other
        // than these two is reported as a write error.
        if (e.domain() == "open")
            throw FileSystemError(QString::fromUtf8(e.what()));
        if (e.domain() == "read")
            throw FileStoreError(FileStoreError::fileReadCorruptFile, source);
        throw FileStoreError(FileStoreError::fileWriteUnknown, QString::fromUtf8(e.what()));
    } catch (const media::ModuleUnavailable &e) {
        throw FileStoreError(FileStoreError::fileWriteUnknown, QString::fromUtf8(e.what()));
    }
}

} // namespace vesko
