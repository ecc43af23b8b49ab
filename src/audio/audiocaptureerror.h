#pragma once
// Capture errors and the classification of the native errors behind a failed start.
//
// Native layers (PulseAudio, Qt Multimedia, the ring's tap installers) throw AudioNativeError:
// a domain, a code and an optional underlying error, like a platform error object. The
// capture worker reads the chain to decide whether a failed start is worth another attempt.

#include "cancelledfailure.h"

#include <QString>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace vesko {

/// Status codes of the audio layer (the values of the original audio-unit statuses, so the
/// classification tables hold as written).
namespace AudioStatus {
inline constexpr const char *domain = "VeskoAudioStatus";
inline constexpr long formatNotSupported = -10868;
inline constexpr long tooManyFramesToProcess = -10874;
inline constexpr long noConnection = -10876;
inline constexpr long cannotDoInCurrentContext = -10863;
inline constexpr long badDevice = 0x21646576; // '!dev'
inline constexpr long badObject = 0x216F626A; // '!obj'
} // namespace AudioStatus

/// The audio engine graph's own error domain.
inline constexpr const char *kAudioEngineErrorDomain = "VeskoAudioEngine";
/// Errors of the safe tap installers; always worth a retry.
inline constexpr const char *kAudioInputErrorDomain = "VeskoAudioInput";

/// File error codes of the on-disk capture stores (the platform's file error numbers).
namespace FileErrorCode {
inline constexpr const char *domain = "VeskoFileError";
inline constexpr long fileNoSuchFile = 4;
inline constexpr long fileReadInvalidFileName = 258;
inline constexpr long fileWriteUnknown = 512;
inline constexpr long fileWriteNoPermission = 513;
inline constexpr long fileWriteInvalidFileName = 514;
inline constexpr long fileWriteFileExists = 516;
inline constexpr long fileWriteOutOfSpace = 640;
inline constexpr long userCancelled = 3072;
} // namespace FileErrorCode

class AudioNativeError : public std::exception {
public:
    AudioNativeError(QString domain, long code, QString description = {},
                     std::shared_ptr<const AudioNativeError> underlying = {});
    const QString &domain() const { return m_domain; }
    long code() const { return m_code; }
    const QString &description() const { return m_description; }
    std::shared_ptr<const AudioNativeError> underlying() const { return m_underlying; }
    /// For building chains (tests build loops with it).
    void setUnderlying(std::shared_ptr<const AudioNativeError> underlying) { m_underlying = std::move(underlying); }
    const char *what() const noexcept override { return m_what.c_str(); }

    static AudioNativeError file(long code) { return AudioNativeError(FileErrorCode::domain, code); }
    bool isFileError(long code) const { return m_domain == QLatin1String(FileErrorCode::domain) && m_code == code; }

private:
    QString m_domain;
    long m_code;
    QString m_description;
    std::shared_ptr<const AudioNativeError> m_underlying;
    std::string m_what;
};

class AudioCaptureError : public std::exception {
public:
    enum Code { noInputDevice, deviceSelectionFailed, formatConversionFailed, startupTimedOut };
    explicit AudioCaptureError(Code code);
    Code code() const { return m_code; }
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.c_str(); }
    bool operator==(const AudioCaptureError &other) const { return m_code == other.m_code; }

private:
    Code m_code;
    std::string m_what;
};

namespace AudioCaptureFailurePolicy {
struct NativeFact {
    QString domain;
    long code = 0;
    bool operator==(const NativeFact &other) const = default;
};
std::vector<NativeFact> audioErrorChain(const std::exception_ptr &error);
bool isFormatNotSupportedError(const std::exception_ptr &error);
bool isDeviceUnavailableError(const std::exception_ptr &error);
bool isRetryable(const std::exception_ptr &error);
/// What a start failure becomes when the worker gives up.
AudioCaptureError finalError(const std::exception_ptr &error);
} // namespace AudioCaptureFailurePolicy

} // namespace vesko
