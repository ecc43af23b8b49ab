#pragma once
// @brief The processing of one conversation: the live text while it records, then the final pass.
//
// A run follows the chunk files that the recorder closes (the feed), keeps the mixed audio at
// 16 kHz and the per-track loudness at one value per 30 ms, and every 2.5 s of new audio makes
// a live pass: the stream transcription of the mixed audio, then speakers from the two tracks
// (microphone louder: the user, 0; else the call, 1) or, for a mix alone, one speaker per speech
// region. A failed live pass pauses the live text and is tried again after 10, 20, 40, 60,
// 60 … s; a chunk that cannot be read stops it for the rest of the capture. Once the feed is
// sealed the final pass assembles the tracks, recognises them and hands over the finished
// dialogue: with two tracks the user is the microphone (0) and the call side is diarized into
// its voices (1, 2 …); a mix alone is diarized whole; each speaker gets a voice print. Without
// the speaker pack the call side is speaker 1 and a mix one speaker per speech region, without
// prints. The run never writes the record: it reports through the run's callbacks.
//
// The blocking work (files, resampling, assembly, echo removal) runs on the services' worker;
// recognition on the recognition service. Everything else runs on the thread that awaits the
// run (the main thread).
//
//   ConversationsModelOptions options;
//   options.pipeline = conversationPipeline(ConversationProcessingServices::standard(recognition));

#include "conversationmodels.h"

#include <conversations/engine/conversationcapture.h>
#include <conversations/records/conversationaudio.h>

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace vesko {

/// Live text states: running, paused after a failure (tried again), stopped for the capture.
enum class ConversationLiveState { running = 0, paused = 1, stopped = 2 };

struct ConversationProcessingTexts {
    static QString collecting() { return QStringLiteral("Собираем запись"); }
    static QString refiningLive() { return QStringLiteral("Текст и говорящие уточняются"); }
    static QString livePaused() { return QStringLiteral("Запись идёт, живой текст на паузе"); }
    static QString recognising() { return QStringLiteral("Уточняем текст"); }
    static QString findingSpeakers() { return QStringLiteral("Определяем говорящих"); }
    static QString rememberingVoices() { return QStringLiteral("Запоминаем голоса"); }
    static QString formatChanged() { return QStringLiteral("Изменился формат аудиозаписи"); }
    static QString overLimit() { return ConversationAudio::overLimitText(); }
    static QString tooShort() { return QStringLiteral("Запись слишком короткая, чтобы её обработать"); }
};

/// The longest audio processed, in seconds (the model stops a capture at 7,200 s).
inline constexpr double conversationProcessingLimit = ConversationAudio::longestAudioSeconds;

/// The pipeline of the conversations model over these services: each run holds its own
/// ConversationModels and ends them on every way out.
ConversationPipeline conversationPipeline(std::shared_ptr<ConversationProcessingServices> services);

/// One run (the pipeline's body, open for tests that drive the models themselves).
QCoro::Task<> runConversationProcessing(ConversationPipelineRun run, std::shared_ptr<ConversationModels> models,
                                        std::shared_ptr<ConversationProcessingServices> services);

} // namespace vesko
