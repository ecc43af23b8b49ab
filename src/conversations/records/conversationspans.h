#pragma once
// @brief Word and voice spans prepared for the turn builder.
//
// Pure functions over value lists. Words are padded to a plausible length (0.07 s a letter or
// digit, between 0.12 and 0.9 s), never past the midpoint to a neighbour; the microphone's
// words of a call lose the echoes of the call audio; the microphone's words give speech
// windows; and voice spans of one speaker separated by short pauses are joined. Sorting by
// start is stable throughout.
//
//   auto mic = paddedWords(micWords);
//   if (output != ConversationAudio::Output::headphones)
//       mic = removingEchoWords(mic, paddedWords(callWords), micTrack, callTrack);

#include "conversationaudio.h"
#include "conversationrecord.h"

#include <QList>

#include <utility>

namespace vesko {

/// A speech window: start and end in seconds.
using ConversationSpeechWindow = std::pair<double, double>;

QList<ConversationWord> paddedWords(QList<ConversationWord> words);
/// Windows around the words, widened by `margin`, joined across gaps up to `gap`.
QList<ConversationSpeechWindow> speechWindows(QList<ConversationWord> words, double gap, double margin);
/// Spans of one speaker joined when the next starts within `gap` of the last one's end.
QList<ConversationVoice> mergedVoiceSpans(QList<ConversationVoice> voices, double gap);
/// `words` without those that echo `otherWords`: the same word within 1.2 s, or a loud other
/// track under which the own track stays below a fifth of its level.
QList<ConversationWord> removingEchoWords(const QList<ConversationWord> &words, const QList<ConversationWord> &otherWords,
                                          const ConversationAudio::Samples &ownTrack,
                                          const ConversationAudio::Samples &otherTrack);

} // namespace vesko
