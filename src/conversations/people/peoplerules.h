#pragma once
// @brief The rules behind the people and voice screens, kept apart from the views: which turn
// stands for a voice, what the namer offers, how a person's figures and a voice's share read.
//
// Three screens pick a voice's sample turn by three different rules, on purpose: the namer,
// the recognised-voice row and the preview play the longest solo turn that has words; the
// who-spoke card quotes the solo turn with the most words (a wordless one allowed); the
// attach sheet plays the longest solo turn of all. Ties always keep the earlier turn.
//
//   auto sample = longestWordedSoloTurn(record, 1);
//   voiceSummary(record, 1);                  // "Говорит 3 мин · например «…»"
//   suggestedPeople(record, 1, lookalike, callPeople, directory.people);
//
// All of it is pure and never fails; quotes are cut at character (grapheme) boundaries.

#include <conversations/records/conversationrecord.h>
#include <conversations/views/workspacehelpers.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesko {

// --- sample turns ---------------------------------------------------------------------------

/// The turns spoken by `speaker` alone (its list is exactly [speaker]), in turn order.
QList<ConversationTurn> soloTurns(const ConversationRecord &record, int speaker);
/// The solo turns with at least one word, in turn order.
QList<ConversationTurn> wordedSoloTurns(const ConversationRecord &record, int speaker);
/// The namer's, recognised row's and preview's sample: the longest worded solo turn.
std::optional<ConversationTurn> longestWordedSoloTurn(const ConversationRecord &record, int speaker);
/// The who-spoke card's sample: the solo turn with the most words, zero allowed.
std::optional<ConversationTurn> mostWordedSoloTurn(const ConversationRecord &record, int speaker);
/// The attach sheet's sample: the longest solo turn, words or not.
std::optional<ConversationTurn> longestSoloTurn(const ConversationRecord &record, int speaker);

/// The first `count` characters of `text`, never splitting a character.
QString quotePrefix(const QString &text, int count);

// --- the namer ------------------------------------------------------------------------------

/// "Говорит " + the length of the worded solo turns, then " · например «" + 60 characters of
/// the first of them with 3 words or more (else the first) + "»".
QString voiceSummary(const ConversationRecord &record, int speaker);

/// At most 6 people: the look-alike first, then those the call window names, then the
/// directory, leaving out people linked to the record's other speakers and repeats.
QList<ConversationPerson> suggestedPeople(const ConversationRecord &record, int speaker,
                                          const std::optional<ConversationPerson> &lookalike,
                                          const QList<ConversationPerson> &callPeople,
                                          const QList<ConversationPerson> &directory);

/// At most 3 call-window titles that name no person of the directory (letter case ignored) and
/// are not the user's own tile ("Ты", "Вы", "You", in brackets or not).
QStringList callWindowNames(const ConversationRecord &record, const QList<ConversationPerson> &directory);

/// The confirm button's name: "я" for the user, else the first word of the name (or "").
QString confirmShortName(const ConversationPerson &person);

/// The avatar letters of an answer row: "Я" stays "Я", any other name its initials.
QString answerInitials(const QString &name);

// --- colours --------------------------------------------------------------------------------

// Speaker colours are palette indices from the workspace's helpers (stableNameHash,
// speakerColorIndex); the views draw them in the UI kit's conversation palette.
/// The palette index of a person's avatar, the same in every conversation.
int personColorIndex(const QString &personID);

// --- the share segment ----------------------------------------------------------------------

/// The speaker's 1-based place in `speakerOrder`, or the number + 1 when it is not there.
int speakerNumber(const ConversationRecord &record, int speaker);
/// "Говорящий 2 · 40% разговора · кто это?" (the last part for an unnamed speaker only).
QString shareSegmentHelp(const ConversationRecord &record, int speaker, int percent);
/// "Говорящий 2, без имени, 40 процентов разговора".
QString shareSegmentAccessibleName(const ConversationRecord &record, int speaker, int percent);

// --- the person page and the unnamed voices -----------------------------------------------

/// "Это ты · имя из профиля", "Из контактов" or "Подписан в разговорах": no voice printer runs
/// here, so nothing promises that a voice is recognised next time.
QString personIdentityLine(const ConversationPerson &person);
/// "3 разговора".
QString personCountText(int conversations);
/// "1 ч 6 мин записей".
QString personLengthText(double seconds);
/// The unnamed voice's detail: "Похоже на Вера · Созвон", else "Созвон · 3 реплики".
QString unnamedVoiceDetail(const ConversationRecord &record, int speaker, const std::optional<ConversationPerson> &lookalike);
/// The overview, else the first point of the first section that has one; none without summary.
std::optional<QString> summaryPreview(const ConversationRecord &record);

inline constexpr int personCardLimit = 20;
inline constexpr int personQuoteLimit = 5;
inline constexpr int unnamedVoiceLimit = 40;
inline constexpr int suggestedPeopleLimit = 6;
inline constexpr int callWindowNameLimit = 3;

// --- the speaker count --------------------------------------------------------------------

inline constexpr int speakerCountMinimum = 1;
inline constexpr int speakerCountMaximum = 8;
/// The hint when set, else the heard voices; below 2 gives 1; no upper clamp.
int initialSpeakerCount(const ConversationRecord &record);
/// "Vesko услышал 3 голоса." or "Vesko не различил голосов.", then the re-split sentence.
QString speakerCountExplanation(const ConversationRecord &record);
/// "участник", "участника" or "участников": the form alone, the number is in the stepper.
QString participantNoun(int count);

// --- the who-spoke card -----------------------------------------------------------------

/// "Vesko услышал 3 голоса. Подпиши их." (no voice printer here learns them for the next time)
QString whoSpokeIntro(const ConversationRecord &record);

} // namespace vesko
