/*
 * Maps translation evidence to and from its keyed record. The key strings in decode and encode
 * must stay the same, and a field added to one needs the other, or it is lost when a stored draft
 * is read back.
 */
#include "translationtypes.h"

namespace vesko::pipeline {

// Only the provider and the target are read as required; every other field may be absent and then
// stays empty.
TranslationEvidence TranslationEvidence::decode(const coding::ObjectReader &in)
{
    TranslationEvidence e;
    e.provider = in.required<QString>("provider");
    e.source = in.optional<QString>("source");
    e.target = in.required<QString>("target");
    e.strategy = in.optional<QString>("strategy");
    e.fallbackReason = in.optional<RecognitionRouteReason>("fallbackReason");
    e.localLatencyMs = in.optional<qint64>("localLatencyMs");
    e.appStateBefore = in.optional<QString>("appStateBefore");
    e.appStateAfter = in.optional<QString>("appStateAfter");
    e.readinessRetries = in.optional<qint64>("readinessRetries");
    e.readinessErrors = in.optional<std::vector<QString>>("readinessErrors");
    return e;
}

// Mirrors decode: the two required fields are written unconditionally, the rest through
// putOptional.
void TranslationEvidence::encode(coding::ObjectWriter &out) const
{
    out.put("provider", provider);
    out.putOptional("source", source);
    out.put("target", target);
    out.putOptional("strategy", strategy);
    out.putOptional("fallbackReason", fallbackReason);
    out.putOptional("localLatencyMs", localLatencyMs);
    out.putOptional("appStateBefore", appStateBefore);
    out.putOptional("appStateAfter", appStateAfter);
    out.putOptional("readinessRetries", readinessRetries);
    out.putOptional("readinessErrors", readinessErrors);
}

} // namespace vesko::pipeline
