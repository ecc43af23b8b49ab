#pragma once
// @brief The records of every translation: why the on-device translation gave no text, one
// stage of the routing, how a returned text was made, and a stage's result.
//
// JSON keys are the field names; absent optionals are left out and may be missing on reading.
// Dates are seconds since 2001-01-01T00:00:00Z. The evidence is stored with dictations
// (cloud-retry drafts), so its JSON form is a stored format.

#include "routereason.h"

#include <shared/recordcodingfwd.h>

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vesko {

/// A machine-readable code with its Russian message, the type the pipeline's routes use too.
using TranslationReason = RecognitionRouteReason;

/// An error that names its own diagnostic code (the stylization client's errors).
class TranslationDiagnosticError {
public:
    virtual ~TranslationDiagnosticError() = default;
    virtual QString diagnosticCode() const = 0;
};

/// Why the on-device translation gives no text.
class LocalTranslationUnavailable : public std::exception {
public:
    LocalTranslationUnavailable(TranslationReason reason, std::optional<QString> source = std::nullopt,
                                std::optional<QString> target = std::nullopt);

    const TranslationReason &reason() const { return m_reason; }
    const std::optional<QString> &source() const { return m_source; }
    const std::optional<QString> &target() const { return m_target; }
    const char *what() const noexcept override { return m_what.c_str(); }
    bool operator==(const LocalTranslationUnavailable &o) const
    {
        return m_reason == o.m_reason && m_source == o.m_source && m_target == o.m_target;
    }

private:
    TranslationReason m_reason;
    std::optional<QString> m_source;
    std::optional<QString> m_target;
    std::string m_what;
};

/// One stage of a routing.
struct TranslationAttempt {
    QString stage;    ///< "local_initial", "local_retry", "local_recovery", "cloud_fallback"
    QString provider; ///< "apple_translation", "identity", "cloud"
    QString status;   ///< "completed", "failed"
    std::optional<QString> errorCode;
    qint64 latencyMs = 0;
    QDateTime recordedAt;
    std::optional<QString> source;
    std::optional<QString> target;
    std::optional<qint64> readinessRetries;
    std::optional<std::vector<QString>> readinessErrors;
    VESKO_CODED_RECORD(TranslationAttempt)
};

/// How a returned text was made. Only `provider` and `target` are required on reading.
struct TranslationEvidence {
    QString provider; ///< "apple_translation", "identity", "cloud"
    std::optional<QString> source;
    QString target;
    std::optional<QString> strategy;
    std::optional<TranslationReason> fallbackReason;
    std::optional<qint64> localLatencyMs;
    std::optional<QString> appStateBefore;
    std::optional<QString> appStateAfter;
    std::optional<qint64> readinessRetries;
    std::optional<std::vector<QString>> readinessErrors;
    VESKO_CODED_RECORD(TranslationEvidence)
};

struct RoutedTranslation {
    QString text;
    TranslationEvidence evidence;
    bool operator==(const RoutedTranslation &) const = default;
};

} // namespace vesko
