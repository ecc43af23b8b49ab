#pragma once
// @brief Turning a dictated text into the output language: on the device first (once more
// after 0.45 s for a retryable failure), then the service's stylization endpoint as fallback,
// and after a failed fallback one last on-device try when the failure allowed it. Every stage
// records one TranslationAttempt in the request's trace.
//
//     TranslationRouting::Dependencies deps{&UnavailableOnDeviceTranslation::shared(),
//         TranslationRouting::cloudStage(stylization, baseURL, accessToken, requestID), {}, &defaults};
//     RoutedTranslation out = co_await TranslationRouting::route(deps, text, u"auto"_s, u"en"_s,
//                                                                deviceOnly, requestID, ownerID);
//
// Ends with a RoutedTranslation, a TranslationRouting::Failure or CancelledError; a
// cancellation is never recorded and never becomes a Failure.

#include "ondevicetranslation.h"
#include "translationrecords.h"

#include <support/cancellation.h>
#include <support/clockfwd.h>

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace vesko {
class TypedSettings;

class CloudStylization;

/// The empty result of the cloud fallback: the coder's "value not found" error (Cocoa error
/// domain, code 4865), kept under that domain and code for the diagnostics.
class TranslationMissingValueError : public std::exception {
public:
    const char *what() const noexcept override { return "NSCocoaErrorDomain:4865"; }
};

namespace TranslationRouting {

inline constexpr double retryPauseSeconds = 0.45;

/// The routing found no text: the fallback's error and the evidence it would have returned.
class Failure : public std::exception {
public:
    Failure(std::exception_ptr underlying, TranslationEvidence evidence)
        : m_underlying(std::move(underlying))
        , m_evidence(std::move(evidence))
    {
    }
    std::exception_ptr underlying() const { return m_underlying; }
    const TranslationEvidence &evidence() const { return m_evidence; }
    const char *what() const noexcept override { return "translation routing failed"; }

private:
    std::exception_ptr m_underlying;
    TranslationEvidence m_evidence;
};

/// The cloud rewrite: (text, instruction, token) -> the service's text.
using CloudStage = std::function<QCoro::Task<QString>(QString, QString, CancellationToken)>;
/// The recording callback: (attempt, request id, owner id).
using Recorder = std::function<void(const TranslationAttempt &, const QString &, const QString &)>;
using StageOperation = std::function<QCoro::Task<RoutedTranslation>()>;

struct Dependencies {
    OnDeviceTranslation *local = nullptr;
    CloudStage cloud;
    /// Default: TranslationDiagnostics::record without a base folder.
    Recorder record;
    /// The device-only policy is read from here (the signed-in account's preference).
    const TypedSettings *defaults = nullptr;
    Clock *clock = &systemClock();
};

/// "apple_translation_failed" and "apple_empty_result".
bool isRetryable(const QString &code);

/// The cloud fallback's instruction for a target language.
QString cloudInstruction(const QString &target);

/// The cloud stage over the stylization client: style `custom`, provider openai.
CloudStage cloudStage(const CloudStylization &client, QString baseURL, QString accessToken, QString requestID);

QCoro::Task<RoutedTranslation> route(Dependencies deps, QString text, QString source, QString target, bool deviceOnly,
                                     QString requestID, QString ownerID, CancellationToken token = {});

/// One on-device stage: runs `operation` and records its attempt through `record`.
QCoro::Task<RoutedTranslation> runStage(QString stage, StageOperation operation,
                                        std::function<void(const TranslationAttempt &)> record, QString source,
                                        QString target, Clock &clock, CancellationToken token = {});

/// The diagnostic code of an error: the reason's code, the error's own code, else its error
/// domain, ":" and its code.
QString errorCode(std::exception_ptr error);
/// The on-device failure's code and message ("apple_translation_failed" for other errors).
TranslationReason localFailure(std::exception_ptr error);

} // namespace TranslationRouting

} // namespace vesko
