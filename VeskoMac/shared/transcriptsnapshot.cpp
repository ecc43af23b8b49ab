/*
 * Turns transcript records into keyed objects and back, and gives each stored version of a
 * transcript its Russian list title. A snapshot carries its stylizations as a nested optional
 * list, so coding a snapshot relies on the stylization coder as well. Each decode and encode pair
 * must use the same keys and agree on which members are optional.
 */
#include "transcriptsnapshot.h"

#include "textstyle.h"

namespace vesko {

QString SharedTranscriptStylization::displayTitle(QStringView style)
{
    // Fixed names and the prefix are tested first, and what remains is looked up as a text style.
    if (style == u"recognition:previous")
        return QStringLiteral("Предыдущее распознавание");
    if (style == u"mac-writing")
        return QStringLiteral("Оформление и шаблоны");
    // The prefix "translation:" is 12 units long, so "translation:en" becomes "Перевод · EN".
    if (style.startsWith(u"translation:"))
        return QStringLiteral("Перевод · ") + style.mid(12).toString().toUpper();
    if (const auto textStyle = coding::enumFromRaw<SharedTextStyle>(style))
        return sharedTextStyleTitle(*textStyle);
    // A style that matches nothing above still gets a general title, so the list has no blank
    // entry.
    return QStringLiteral("Стиль");
}

SharedTranscriptStylization SharedTranscriptStylization::decode(const coding::ObjectReader &in)
{
    // The values fill the struct by position. All four members are strings, so reordering them in
    // the struct would still compile but mix up the fields.
    return {in.required<QString>("id"), in.required<QString>("style"), in.required<QString>("text"),
            in.required<QString>("createdAt")};
}

void SharedTranscriptStylization::encode(coding::ObjectWriter &out) const
{
    out.put("id", id);
    out.put("style", style);
    out.put("text", text);
    out.put("createdAt", createdAt);
}

SharedTranscriptSnapshot SharedTranscriptSnapshot::decode(const coding::ObjectReader &in)
{
    // Optional members keep absence apart from a real zero, false or empty string, which matters
    // for latencyMs or deviceOnly.
    SharedTranscriptSnapshot s;
    s.id = in.required<QString>("id");
    s.createdAt = in.required<QString>("createdAt");
    s.updatedAt = in.optional<QString>("updatedAt");
    s.language = in.required<QString>("language");
    s.mode = in.required<QString>("mode");
    s.provider = in.optional<QString>("provider");
    s.model = in.optional<QString>("model");
    s.postprocessModel = in.optional<QString>("postprocessModel");
    s.latencyMs = in.optional<qint64>("latencyMs");
    s.rawText = in.required<QString>("rawText");
    s.cleanText = in.required<QString>("cleanText");
    s.status = in.required<QString>("status");
    s.wordCount = in.optional<qint64>("wordCount");
    s.audioDurationMs = in.optional<qint64>("audioDurationMs");
    s.savedTimeSeconds = in.optional<qint64>("savedTimeSeconds");
    s.source = in.optional<QString>("source");
    s.recordingTimezone = in.optional<QString>("recordingTimezone");
    s.deviceOnly = in.optional<bool>("deviceOnly");
    s.stylizations = in.optional<std::vector<SharedTranscriptStylization>>("stylizations");
    s.archivedAt = in.optional<QString>("archivedAt");
    return s;
}

// A member added to the struct needs a line here and in decode, otherwise it is lost on a round
// trip and the defaulted equality reports a difference.
void SharedTranscriptSnapshot::encode(coding::ObjectWriter &out) const
{
    out.put("id", id);
    out.put("createdAt", createdAt);
    out.putOptional("updatedAt", updatedAt);
    out.put("language", language);
    out.put("mode", mode);
    out.putOptional("provider", provider);
    out.putOptional("model", model);
    out.putOptional("postprocessModel", postprocessModel);
    out.putOptional("latencyMs", latencyMs);
    out.put("rawText", rawText);
    out.put("cleanText", cleanText);
    out.put("status", status);
    out.putOptional("wordCount", wordCount);
    out.putOptional("audioDurationMs", audioDurationMs);
    out.putOptional("savedTimeSeconds", savedTimeSeconds);
    out.putOptional("source", source);
    out.putOptional("recordingTimezone", recordingTimezone);
    out.putOptional("deviceOnly", deviceOnly);
    out.putOptional("stylizations", stylizations);
    out.putOptional("archivedAt", archivedAt);
}

} // namespace vesko
