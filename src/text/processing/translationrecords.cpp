/*
 * Converts translation attempts and evidence to and from coded objects, and builds the value that
 * reports why local translation was unavailable. Each decode reads the keys its encode writes,
 * required with put and optional with putOptional, so a key or its kind has to change on both
 * sides. TranslationDiagnostics stores lists of TranslationAttempt, so its files depend on these
 * keys as well.
 */
#include "translationrecords.h"

#include <shared/recordcoding.h>

namespace vesko {


// The text is taken from m_reason because reason has already been moved from. Members initialise
// in declaration order, so m_reason must stay declared before m_what.
LocalTranslationUnavailable::LocalTranslationUnavailable(TranslationReason reason, std::optional<QString> source,
                                                         std::optional<QString> target)
    : m_reason(std::move(reason))
    , m_source(std::move(source))
    , m_target(std::move(target))
    , m_what(m_reason.code.toStdString())
{
}

TranslationAttempt TranslationAttempt::decode(const coding::ObjectReader &in)
{
    TranslationAttempt a;
    // Traces already on disk lack any key added later, so a new field should be read with
    // optional; a trace that fails to decode loses its earlier attempts.
    a.stage = in.required<QString>("stage");
    a.provider = in.required<QString>("provider");
    a.status = in.required<QString>("status");
    a.errorCode = in.optional<QString>("errorCode");
    a.latencyMs = in.required<qint64>("latencyMs");
    a.recordedAt = in.required<QDateTime>("recordedAt");
    a.source = in.optional<QString>("source");
    a.target = in.optional<QString>("target");
    // Kept as an optional instead of defaulting to 0, so that an absent count is not mistaken for
    // zero retries.
    a.readinessRetries = in.optional<qint64>("readinessRetries");
    a.readinessErrors = in.optional<std::vector<QString>>("readinessErrors");
    return a;
}

void TranslationAttempt::encode(coding::ObjectWriter &out) const
{
    out.put("stage", stage);
    out.put("provider", provider);
    out.put("status", status);
    out.putOptional("errorCode", errorCode);
    out.put("latencyMs", latencyMs);
    out.put("recordedAt", recordedAt);
    out.putOptional("source", source);
    out.putOptional("target", target);
    out.putOptional("readinessRetries", readinessRetries);
    out.putOptional("readinessErrors", readinessErrors);
}

TranslationEvidence TranslationEvidence::decode(const coding::ObjectReader &in)
{
    TranslationEvidence e;
    e.provider = in.required<QString>("provider");
    e.source = in.optional<QString>("source");
    // Evidence must name its target, while its source may be absent; in TranslationAttempt both
    // are optional.
    e.target = in.required<QString>("target");
    e.strategy = in.optional<QString>("strategy");
    e.fallbackReason = in.optional<TranslationReason>("fallbackReason");
    e.localLatencyMs = in.optional<qint64>("localLatencyMs");
    e.appStateBefore = in.optional<QString>("appStateBefore");
    e.appStateAfter = in.optional<QString>("appStateAfter");
    e.readinessRetries = in.optional<qint64>("readinessRetries");
    e.readinessErrors = in.optional<std::vector<QString>>("readinessErrors");
    return e;
}

void TranslationEvidence::encode(coding::ObjectWriter &out) const
{
    out.put("provider", provider);
    out.putOptional("source", source);
    out.put("target", target);
    out.putOptional("strategy", strategy);
    // The reason is a nested record, not a plain code string, so its own coding also shapes this
    // object.
    out.putOptional("fallbackReason", fallbackReason);
    out.putOptional("localLatencyMs", localLatencyMs);
    out.putOptional("appStateBefore", appStateBefore);
    out.putOptional("appStateAfter", appStateAfter);
    out.putOptional("readinessRetries", readinessRetries);
    out.putOptional("readinessErrors", readinessErrors);
}

} // namespace vesko
