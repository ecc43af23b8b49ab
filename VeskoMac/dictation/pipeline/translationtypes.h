#pragma once
// @brief The translation records the pipeline exchanges with text processing: how a
// translation was produced (stored in drafts), one attempt of the translation diagnostics,
// and a routed translation with its evidence.
//
// These are the narrow forms this folder needs until the text-processing area provides its
// own; JSON keys are the field names, absent optionals are left out.
#include "recognitionroute.h"
#include "recordcoding.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>
#include <vector>

namespace vesko::pipeline {

struct TranslationEvidence {
    QString provider;
    std::optional<QString> source;
    QString target;
    std::optional<QString> strategy;
    std::optional<RecognitionRouteReason> fallbackReason;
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
};

struct TranslationAttempt {
    QString stage;
    QString provider;
    QString status;
    std::optional<QString> errorCode;
    qint64 latencyMs = 0;
    QDateTime recordedAt;
    std::optional<QString> source;
    std::optional<QString> target;
    std::optional<qint64> readinessRetries;
    std::optional<std::vector<QString>> readinessErrors;
    bool operator==(const TranslationAttempt &) const = default;
};

/// Both the device and the cloud failed: the cloud's error and the cloud attempt's evidence.
class TranslationRoutingFailure : public std::exception {
public:
    TranslationRoutingFailure(std::exception_ptr underlying, TranslationEvidence evidence)
        : m_underlying(std::move(underlying))
        , m_evidence(std::move(evidence))
    {
    }
    std::exception_ptr underlying() const { return m_underlying; }
    const TranslationEvidence &evidence() const { return m_evidence; }
    const char *what() const noexcept override { return "TranslationRouting.Failure"; }

private:
    std::exception_ptr m_underlying;
    TranslationEvidence m_evidence;
};

} // namespace vesko::pipeline
