/*
 * Names the versions of a transcript for display and fixes the stored form of the transcript
 * records. Each record has one field list pairing a JSON key with a member, and the coding in both
 * directions rests on that list.
 */
#include "transcriptsnapshot.h"

#include "recordcoding.h"
#include "textstyle.h"

namespace vesko {

QString SharedTranscriptStylization::displayTitle(QStringView style)
{
    if (style == u"recognition:previous")
        return QStringLiteral("Предыдущее распознавание");
    if (style == u"mac-writing")
        return QStringLiteral("Оформление и шаблоны");
    // The prefix is 12 characters long, so mid(12) leaves the code: "translation:en" becomes
    // "Перевод · EN".
    if (style.startsWith(u"translation:"))
        return QStringLiteral("Перевод · ") + style.mid(12).toString().toUpper();
    if (const auto textStyle = coding::enumFromRaw<SharedTextStyle>(style))
        return sharedTextStyleTitle(*textStyle);
    return QStringLiteral("Стиль");
}

namespace {

// The record is taken as auto &, which binds to a const record as well as to one being filled.
constexpr auto stylizationFields = [](auto &s, auto &&field) {
    field("id", s.id);
    field("style", s.style);
    field("text", s.text);
    field("createdAt", s.createdAt);
};

// The stored order of the members.
constexpr auto snapshotFields = [](auto &s, auto &&field) {
    // Inherited and own members are listed side by side, so they form one flat object.
    field("id", s.id);
    field("createdAt", s.createdAt);
    field("updatedAt", s.updatedAt);
    field("language", s.language);
    field("mode", s.mode);
    field("provider", s.provider);
    field("model", s.model);
    field("postprocessModel", s.postprocessModel);
    field("latencyMs", s.latencyMs);
    field("rawText", s.rawText);
    field("cleanText", s.cleanText);
    field("status", s.status);
    field("wordCount", s.wordCount);
    field("audioDurationMs", s.audioDurationMs);
    field("savedTimeSeconds", s.savedTimeSeconds);
    field("source", s.source);
    field("recordingTimezone", s.recordingTimezone);
    field("deviceOnly", s.deviceOnly);
    field("stylizations", s.stylizations);
    field("archivedAt", s.archivedAt);
};

} // namespace

// A member added to a struct but not to its list would count in equality yet not be stored.
VESKO_CODED_BY_FIELDS(SharedTranscriptStylization, stylizationFields)
VESKO_CODED_BY_FIELDS(SharedTranscriptSnapshot, snapshotFields)

} // namespace vesko
