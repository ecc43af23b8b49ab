/*
 * Reads and writes the model-preparation record field by field; decode() and encode() name the
 * same keys, so a key changed in one must change in the other, and finishedAt alone goes through
 * the optional calls.
 */
#include "flowrecords.h"

#include "recordcoding.h"

namespace vesko {

using coding::ObjectReader;
using coding::ObjectWriter;

LocalModelPreparation LocalModelPreparation::decode(const ObjectReader &in)
{
    LocalModelPreparation p;
    p.engine = in.required<QString>("engine");
    p.modelID = in.required<QString>("modelID");
    p.startedAt = in.required<QDateTime>("startedAt");
    p.state = in.required<State>("state");
    p.finishedAt = in.optional<QDateTime>("finishedAt");
    p.resumeCount = in.required<qint64>("resumeCount");
    return p;
}

void LocalModelPreparation::encode(ObjectWriter &out) const
{
    out.put("engine", engine);
    out.put("modelID", modelID);
    out.put("startedAt", startedAt);
    out.put("state", state);
    out.putOptional("finishedAt", finishedAt);
    out.put("resumeCount", resumeCount);
}

} // namespace vesko
