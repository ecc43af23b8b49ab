/*
 * Builds the capture errors with their texts and judges whether a failed start deserves another
 * attempt and how it is finally reported. audioErrorChain flattens an exception into pairs of
 * domain and code, and the two predicates search these pairs. isRetryable and finalError first
 * deal with the types they recognise and leave the rest to the predicates.
 */
#include "audiocaptureerror.h"

#include "cancellation.h"

#include <set>

namespace vesko {

AudioNativeError::AudioNativeError(QString domain, long code, QString description,
                                   std::shared_ptr<const AudioNativeError> underlying)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(description))
    , m_underlying(std::move(underlying))
{
    // Built once and kept, because what() returns a pointer into this string. A code of 4 in
    // VeskoFileError without a description reads "VeskoFileError 4".
    m_what = QStringLiteral("%1 %2%3")
                 .arg(m_domain)
                 .arg(m_code)
                 .arg(m_description.isEmpty() ? QString() : QStringLiteral(": ") + m_description)
                 .toStdString();
}

AudioCaptureError::AudioCaptureError(Code code)
    : m_code(code)
{
    m_what = errorDescription().toStdString();
}

QString AudioCaptureError::errorDescription() const
{
    switch (m_code) {
    case noInputDevice:
        return QStringLiteral("Выбранный микрофон недоступен. Подключи его и повтори запись.");
    case deviceSelectionFailed:
        return QStringLiteral("Не удалось подключить выбранный микрофон. Повтори запись.");
    case formatConversionFailed:
        return QStringLiteral("Не удалось подготовить звук микрофона. Повтори запись.");
    case startupTimedOut:
        return QStringLiteral("Микрофон не начал передавать звук. Проверь подключение и повтори запись.");
    }
    // Reached only by a value outside the enum.
    return {};
}

namespace AudioCaptureFailurePolicy {

std::vector<NativeFact> audioErrorChain(const std::exception_ptr &error)
{
    std::vector<NativeFact> facts;
    if (!error)
        return facts;
    try {
        std::rethrow_exception(error);
    } catch (const AudioNativeError &native) {
        std::set<const AudioNativeError *> seen;
        const AudioNativeError *current = &native;
        // Owns the error that current points to; underlying() returns a shared pointer by value,
        // so without this copy the link could vanish during the walk.
        std::shared_ptr<const AudioNativeError> hold;
        // Stops after five links or at the first repeat, so a loop A, B, A yields two facts and
        // ends.
        while (current && facts.size() < 5 && !seen.count(current)) {
            seen.insert(current);
            facts.push_back({current->domain(), current->code()});
            hold = current->underlying();
            current = hold.get();
        }
    } catch (const AudioCaptureError &capture) {
        // This domain matches neither predicate below, so they answer false for a capture error.
        facts.push_back({QStringLiteral("MacAudioCaptureError"), static_cast<long>(capture.code())});
    } catch (const CancelledError &) {
        facts.push_back({QStringLiteral("Cancellation"), 0});
    } catch (...) {
        facts.push_back({QStringLiteral("Unknown"), 0});
    }
    return facts;
}

bool isFormatNotSupportedError(const std::exception_ptr &error)
{
    for (const auto &fact : audioErrorChain(error)) {
        // The code counts only together with its domain: -10868 under VeskoFileError is no match.
        // Any link of the chain may supply the pair.
        if (fact.code == AudioStatus::formatNotSupported
            && (fact.domain == QLatin1String(AudioStatus::domain) || fact.domain == QLatin1String(kAudioEngineErrorDomain)))
            return true;
    }
    return false;
}

bool isDeviceUnavailableError(const std::exception_ptr &error)
{
    for (const auto &fact : audioErrorChain(error)) {
        if (fact.domain != QLatin1String(AudioStatus::domain))
            continue;
        if (fact.code == AudioStatus::badDevice || fact.code == AudioStatus::badObject
            || fact.code == AudioStatus::noConnection || fact.code == AudioStatus::cannotDoInCurrentContext)
            return true;
    }
    return false;
}

bool isRetryable(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const AudioCaptureError &capture) {
        // All capture errors but the start timeout are worth another attempt.
        return capture.code() != AudioCaptureError::startupTimedOut;
    } catch (const AudioNativeError &native) {
        // Looks at the outermost error only; other domains go on to the search through the chain.
        // A cancellation also gets there, matches nothing and is not retried.
        if (native.domain() == QLatin1String(kAudioInputErrorDomain))
            return true;
    } catch (...) {
    }
    return isFormatNotSupportedError(error) || isDeviceUnavailableError(error);
}

// A capture error passes through unchanged. Anything else, a null error included, becomes
// deviceSelectionFailed unless its chain holds an unsupported format.
AudioCaptureError finalError(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AudioCaptureError &capture) {
        return capture;
    } catch (...) {
    }
    return AudioCaptureError(isFormatNotSupportedError(error) ? AudioCaptureError::formatConversionFailed
                                                                 : AudioCaptureError::deviceSelectionFailed);
}

} // namespace AudioCaptureFailurePolicy
} // namespace vesko
