// Suggesting known people by the voice prints stored with records.
#include "voiceprints.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko;

namespace {

/// A unit print at `score` against {1, 0}.
VoicePrint alike(float score) { return {score, std::sqrt(1 - score * score)}; }

} // namespace

TEST(VoiceIndex, SuggestionsAreClearWinnersWithoutTheRecordsOwnShare)
{
    ConversationRecord a;
    a.id = QStringLiteral("A");
    a.speakerPeople = {{0, QStringLiteral("anna")}, {1, QStringLiteral("boris")}};
    a.voicePrints = {{0, {1, 0}}, {1, {0, 1}}};
    ConversationRecord b;
    b.id = QStringLiteral("B");
    b.speakerPeople = {{0, QStringLiteral("anna")}, {2, QStringLiteral("nobody")}};
    b.voicePrints = {{0, {1, 0}}};
    const auto index = ConversationVoiceIndex::build({a, b}, 42);
    EXPECT_EQ(index.signature, 42);
    EXPECT_EQ(index.totals.at(QStringLiteral("anna")), (VoicePrint{2, 0})) << "both records add to the person";
    EXPECT_EQ(index.totals.count(QStringLiteral("nobody")), 0u) << "a speaker without a print adds nothing";

    EXPECT_EQ(index.matchPerson({1, 0}, QStringLiteral("C"), {}), QStringLiteral("anna"));
    EXPECT_FALSE(index.matchPerson({1, 0}, QStringLiteral("C"), {QStringLiteral("anna")}));
    // Record A's own share leaves boris with nothing: his norm is 0 and he is skipped.
    EXPECT_EQ(index.matchPerson({0, 1}, QStringLiteral("A"), {}), std::nullopt);

    struct Case {
        float first;
        float second;
        bool found;
    };
    // Just inside and outside the bounds: at least 0.6, and ahead of the next by at least 0.1.
    const Case cases[] = {{0.6005f, -1, true}, {0.5995f, -1, false}, {0.8f, 0.75f, false},
                          {0.8f, 0.6995f, true}, {0.8f, 0.7005f, false}};
    for (const Case &c : cases) {
        ConversationVoiceIndex scored;
        scored.totals[QStringLiteral("p1")] = alike(c.first);
        if (c.second > -1)
            scored.totals[QStringLiteral("p2")] = alike(c.second);
        EXPECT_EQ(scored.matchPerson({1, 0}, QStringLiteral("X"), {}).has_value(), c.found) << c.first << " " << c.second;
    }
}
