#pragma once
// @brief Voice prints: suggesting known people for the voices of a recording.
//
// A print is a list of floats of unit length (the voice printer of the other platform scales
// it; this one makes none and only reads the prints stored with records), so the plain dot
// product is the cosine; prints are compared only when their lengths are equal.
//
// ConversationVoiceIndex sums the prints of every speaker linked to a person, per person and
// per record, so that matchPerson() can take a record's own share out and compare once per
// person. Its caller keeps the last index with a signature of the record list.
//
//   auto index = ConversationVoiceIndex::build(records, signature);
//   auto person = index.matchPerson(print, record.id, linkedPeople);

#include "conversationrecord.h"

#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace vesko {

using VoicePrint = QList<float>;

struct ConversationVoiceIndex {
    qint64 signature = 0;
    /// Per person, the element-wise sum of every linked speaker's print.
    std::map<QString, VoicePrint> totals;
    /// Per record and person, the sum of that record's linked prints.
    std::map<QString, std::map<QString, VoicePrint>> shares;

    static ConversationVoiceIndex build(const QList<ConversationRecord> &records, qint64 signature);
    /// The person whose voice is clearly most like `print` (score ≥ 0.6, ahead of the next by
    /// ≥ 0.1), without `recordID`'s own share and never one of `excludedPeople`.
    std::optional<QString> matchPerson(const VoicePrint &print, const QString &recordID,
                                       const QSet<QString> &excludedPeople) const;
};

} // namespace vesko
