#pragma once
// @brief Lossless FLAC for the cloud upload, through libFLAC.
//
// encode() writes the canonical WAV to "source.wav" in a fresh private temporary folder
// "vesko-upload-flac-<UUID>", encodes it to "recording.flac" (16 kHz, mono, 16-bit, 4096-frame
// blocks read in turn, cancellation checked before each) and reads it back. The folder is
// removed on every way out. The result is dropped (none) when it does not start with "fLaC",
// is 20,000,000 bytes or more, or is not smaller than nine tenths of the WAV.
#include "cancellation.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesko {

class FLACUploadEncoder {
public:
    FLACUploadEncoder() = delete;
    /// Throws CancelledError, FileStoreError fileReadCorruptFile (not 16 kHz mono 16-bit) or
    /// FileSystemError.
    static std::optional<QByteArray> encode(const QByteArray &wav, CancellationToken token = {});
    /// Transcodes a WAV file into a FLAC file.
    static void transcodeWAVToFLAC(const QString &source, const QString &destination, CancellationToken token = {});
    /// Whether `flac` passes the size rules for `wavSize`.
    static bool isWorthSending(const QByteArray &flac, qint64 wavSize);
    /// Decodes a FLAC stream to a 16 kHz mono 16-bit WAV (tests and checks); none when it is no
    /// FLAC stream or not 16-bit mono. A stream without samples gives a WAV without samples.
    static std::optional<QByteArray> decodeToWAV(const QByteArray &flac);
};

} // namespace vesko
