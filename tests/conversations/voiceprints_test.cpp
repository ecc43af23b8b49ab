// Folding minor speakers by their voice prints, and suggesting known people.
#include "voiceprints.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko;

namespace {

/// A unit print at `score` against {1, 0}.
VoicePrint alike(float score) { return {score, std::sqrt(1 - score * score)}; }

QList<ConversationVoice> spans(std::initializer_list<std::pair<int, double>> seconds)
{
    QList<ConversationVoice> result;
    double at = 0;
    for (const auto &[speaker, length] : seconds) {
        result.append({at, at + length, speaker});
        at += length;
    }
    return result;
}

QList<int> speakersOf(const QList<ConversationVoice> &voices)
{
    QList<int> result;
    for (const auto &v : voices)
        result.append(v.speaker);
    return result;
}

} // namespace

TEST(VoicePrints, MinorSpeakersByTimeAndWords)
{
    struct Case {
        const char *what;
        QList<ConversationVoice> voices;
        std::map<int, int> words;
        QList<int> speakers;
    };
    // Without prints, a minor speaker under 4 s joins the one who spoke most.
    const Case cases[] = {
        {"3.9 s joins", spans({{1, 100}, {2, 3.9}}), {}, {1, 1}},
        {"4 s stays", spans({{1, 100}, {2, 4}}), {}, {1, 2}},
        {"exactly the limit is not minor", spans({{1, 270}, {2, 30}}), {}, {1, 2}},
        {"a missing word count judges by time", spans({{1, 100}, {2, 3}}), {{1, 50}}, {1, 1}},
    };
    for (const Case &c : cases) {
        std::map<int, VoicePrint> prints;
        EXPECT_EQ(speakersOf(absorbMinorSpeakers(c.voices, prints, {}, c.words)), c.speakers) << c.what;
    }
    // 40 s but only 5 words is minor; with a print it needs a good score.
    std::map<int, VoicePrint> prints{{1, {1, 0}}, {2, alike(0.5f)}};
    EXPECT_EQ(speakersOf(absorbMinorSpeakers(spans({{1, 300}, {2, 40}}), prints, {}, {{2, 5}})), (QList<int>{1, 1}));
    EXPECT_EQ(prints.count(2), 0u) << "the merged speaker's print leaves the map";
    std::map<int, VoicePrint> six{{1, {1, 0}}, {2, alike(0.5f)}};
    EXPECT_EQ(speakersOf(absorbMinorSpeakers(spans({{1, 300}, {2, 40}}), six, {}, {{2, 6}})), (QList<int>{1, 2}));
}

TEST(VoicePrints, ScoresDecideAndProtectedSpeakersStay)
{
    std::map<int, VoicePrint> below{{1, {1, 0}}, {2, alike(0.449f)}};
    EXPECT_EQ(speakersOf(absorbMinorSpeakers(spans({{1, 100}, {2, 2}}), below, {}, {})), (QList<int>{1, 2}))
        << "a speaker with a print never falls back to the longest speaker";
    std::map<int, VoicePrint> at{{1, {1, 0}}, {2, alike(0.45f)}};
    EXPECT_EQ(speakersOf(absorbMinorSpeakers(spans({{1, 100}, {2, 2}}), at, {}, {})), (QList<int>{1, 1}));
    std::map<int, VoicePrint> otherLength{{1, {1, 0, 0}}, {2, alike(0.9f)}};
    EXPECT_EQ(speakersOf(absorbMinorSpeakers(spans({{1, 100}, {2, 2}}), otherLength, {}, {})), (QList<int>{1, 2}));
    std::map<int, VoicePrint> none;
    EXPECT_EQ(speakersOf(absorbMinorSpeakers(spans({{0, 100}, {2, 2}}), none, {0}, {})), (QList<int>{0, 2}))
        << "a protected speaker receives nobody";
    EXPECT_EQ(speakersOf(absorbMinorSpeakers(spans({{0, 1}, {2, 100}}), none, {0}, {})), (QList<int>{0, 2}))
        << "and is never merged away";
    EXPECT_TRUE(absorbMinorSpeakers({}, none, {}, {}).isEmpty());
}

TEST(VoicePrints, MergesChangeWhoIsMinorNext)
{
    // 3 and 4 are minor: 3, the shorter, joins the longest speaker; the next pass folds 4 the same way.
    std::map<int, VoicePrint> prints;
    const auto result = absorbMinorSpeakers(spans({{1, 60}, {2, 50}, {3, 1}, {4, 2}}), prints, {}, {});
    EXPECT_EQ(speakersOf(result), (QList<int>{1, 2, 1, 1}));
}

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
