#pragma once
// @brief The live transcript of a recording in progress, window by window.
//
// The window keeps the committed words and the sample position up to which they reach. Each
// advance() recognises only the audio after that position, in windows of at most `window`
// seconds, commits the words before a pause that lies at least `margin` seconds before the
// window's end, moves the position to that pause, and returns the words after it as the
// provisional tail. A remainder shorter than `tail` seconds that fits one window is recognised
// whole and nothing is committed. Committed audio is never recognised again.
//
//   ConversationLiveWindow live;            // words empty, offset 0, 30 / 3 / 20 s
//   auto tail = co_await live.advance(samplesSoFar, recognize);
//   auto shown = live.words + tail;

#include "conversationaudio.h"
#include "conversationrecord.h"

#include <QCoroTask>
#include <QList>

namespace vesko {

struct ConversationLiveWindow {
    /// Committed words, in seconds from the start of the track.
    QList<ConversationWord> words;
    /// Leading samples (16,000 a second) that the committed words cover.
    qint64 offset = 0;
    double window = 30;
    double margin = 3;
    double tail = 20;

    /// Words of 16 kHz samples, timed from the first given sample; may fail.
    using Recognizer = ConversationAudio::PieceRecognizer;

    /// The provisional tail; a failure of `recognize` passes on, keeping what earlier windows
    /// of the same call committed. `samples` (the whole track so far) must stay alive until
    /// the call ends.
    QCoro::Task<QList<ConversationWord>> advance(const ConversationAudio::Samples &samples, Recognizer recognize);
};

} // namespace vesko
