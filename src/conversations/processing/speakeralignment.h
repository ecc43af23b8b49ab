#pragma once
// @brief Stable speaker numbers across the diarizations of one conversation.
//
// Every diarization numbers its speakers from scratch. alignSpeakers() maps the speakers of a
// new diarization onto the numbers already in use by the largest overlap in time, one to one
// (the Hungarian method), and gives speakers that match nobody the lowest free numbers. A tiny
// cost per target number makes equal overlaps prefer the lower number. Pure computations.
//
//   auto history = speakerHistory(record.voices);
//   auto stable = alignSpeakers(diarized, history);   // the history follows

#include <conversations/records/conversationrecord.h>

#include <QList>

#include <map>

namespace vesko {

/// The spans of each speaker number in use, and how many numbers are in use (0 … count − 1).
struct SpeakerHistory {
    std::map<int, QList<ConversationVoice>> spans;
    int count = 0;
};

/// Each speaker's spans, in input order.
std::map<int, QList<ConversationVoice>> groupVoicesBySpeaker(const QList<ConversationVoice> &voices);
/// The history of a record's spans: only spans with a speaker ≥ 0 and start < end count.
SpeakerHistory speakerHistory(const QList<ConversationVoice> &voices);
/// `spans` renumbered onto the history's numbers (input order kept); the history takes the
/// renumbered spans of every number that occurs.
QList<ConversationVoice> alignSpeakers(const QList<ConversationVoice> &spans, SpeakerHistory &history);

/// The assignment of rows to distinct columns (rows ≤ columns) with the least total cost;
/// entry i is the column of row i. Ties go to the lowest column.
QList<int> minimalAssignment(const QList<QList<double>> &cost);

} // namespace vesko
