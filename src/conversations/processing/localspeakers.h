#pragma once
// @brief Who spoke when in a conversation, on the device: the diarizer and the voice printer
// over the speaker pack's folder (the speaker engine's converted encoder).
//
// Speech activity comes from the speech-activity model inside the program, one probability per
// 4,096 samples; should it be refused, from the track's loudness (the share of its 30 ms frames
// above the track's level threshold).
//
// Loading refuses a missing, damaged or truncated encoder file with the engine's typed error
// (speech::EngineError); the pipeline then goes on without speakers.
//
//   LocalSpeakerDiarizer diarizer(folder);
//   const QList<LocalSpeakerSpan> spans = diarizer.diarize(callSamples, 2);
//   const auto prints = conversationVoicePrints(printer, callSamples, voices);

#include <conversations/records/conversationaudio.h>
#include <conversations/records/conversationrecord.h>

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace speaker {
class SpeakerEncoder;
class VoicePrinter;
} // namespace speaker

namespace vesko {

struct LocalSpeakerSpan {
    double start = 0;
    double end = 0;
    int speaker = 0; ///< numbered by first appearance; stable within one result
    bool operator==(const LocalSpeakerSpan &) const = default;
};

class LocalSpeakerDiarizer {
public:
    /// Loads the encoder of `modelFolder`; speech::EngineError when it cannot.
    explicit LocalSpeakerDiarizer(const QString &modelFolder);
    ~LocalSpeakerDiarizer();
    /// The spans of 16 kHz mono samples; with a count, at most that many speakers. `speech`: one
    /// probability per 4,096 samples (speechActivity()).
    QList<LocalSpeakerSpan> diarize(const ConversationAudio::Samples &samples, std::optional<int> speakerCount,
                                    const std::vector<float> &speech) const;
    const speaker::SpeakerEncoder &encoder() const { return *m_encoder; }

private:
    std::unique_ptr<speaker::SpeakerEncoder> m_encoder;
};

/// Speech probabilities of a track, one per 4,096 samples: the detector's.
std::vector<float> speechActivity(const ConversationAudio::Samples &samples);
/// The same from the track's loudness alone.
std::vector<float> loudnessSpeechActivity(const ConversationAudio::Samples &samples);

class LocalVoicePrinter {
public:
    /// Loads the encoder of `modelFolder`; speech::EngineError when it cannot.
    explicit LocalVoicePrinter(const QString &modelFolder);
    /// Over a diarizer's encoder, loaded once.
    explicit LocalVoicePrinter(const LocalSpeakerDiarizer &diarizer);
    ~LocalVoicePrinter();

    struct Embeddings {
        QList<float> embedding; ///< 256 values, unit length
        QList<float> print;     ///< 128 values, unit length
    };
    /// None for fewer than 3 s; at most the first 30 s are used.
    std::optional<Embeddings> embeddings(const ConversationAudio::Samples &samples) const;
    std::optional<QList<float>> voicePrint(const ConversationAudio::Samples &samples) const;

private:
    std::shared_ptr<const speaker::SpeakerEncoder> m_owned;
    std::unique_ptr<speaker::VoicePrinter> m_printer;
};

/// A print per speaker of `voices`: each speaker's spans longest first, without the parts
/// other speakers overlap, up to 30 s of samples. A speaker without a print is left out.
std::map<int, QList<float>> conversationVoicePrints(const LocalVoicePrinter &printer, const ConversationAudio::Samples &samples,
                                                    const QList<ConversationVoice> &voices);

/// The voice prints of a saved record from the audio in its folder and its turns of one speaker
/// with words: with both tracks (the call audible) the others' from the call track and `me`'s
/// from the microphone, else everyone's from the mix. None when the pack's encoder does not
/// load; empty when nothing can be taken. Blocking: run it off the main thread.
std::optional<std::map<int, QList<float>>> recordVoicePrints(const QString &packFolder, const QString &folder,
                                                             const ConversationRecord &record, std::optional<int> me);

} // namespace vesko
