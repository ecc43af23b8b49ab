#pragma once
// The recognizer behind a local engine, as the recognition service uses it.
//
// A recognizer is created from its installed model folder by a factory and used by one
// caller at a time on the service's inference thread; it may block. Engines that cannot run
// on this platform are refused by the factory with LocalRecognitionError::unsupportedDevice.

#include "cancellation.h"
#include "gigaamtimedword.h"
#include "localrecognitionengine.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vesko {

class LocalRecognizer {
public:
    virtual ~LocalRecognizer() = default;
    /// Whether dictations are cut where speech pauses (the speech-activity detector is there);
    /// without, they are cut into fixed windows.
    virtual bool usesSpeechCuts() const { return false; }
    /// Recognises a canonical 16 kHz mono WAV file. Throws the engine's errors, its deadline
    /// error when `maximumSeconds` passes, or CancelledError.
    virtual QString transcribeFile(const QString &wavPath, std::optional<double> maximumSeconds,
                                   const CancellationToken &token) = 0;
    /// The same for speech in `language` ("auto": not known); an engine that takes no language
    /// hint recognises it as transcribeFile does.
    virtual QString transcribeSpeech(const QString &wavPath, const QString &language, std::optional<double> maximumSeconds,
                                     const CancellationToken &token)
    {
        Q_UNUSED(language);
        return transcribeFile(wavPath, maximumSeconds, token);
    }
    /// Recognises 16 kHz mono samples into timed words.
    virtual std::vector<GigaAMTimedWord> transcribeSamples(const std::vector<float> &samples,
                                                           std::optional<double> maximumSeconds,
                                                           const CancellationToken &token) = 0;
    /// Several clips in one call, each as transcribeSamples gives it (with a budget of its own
    /// from its start), in their order; an engine that can runs some of them side by side.
    virtual std::vector<std::vector<GigaAMTimedWord>> transcribeEachSamples(const std::vector<std::vector<float>> &clips,
                                                                            std::optional<double> maximumSecondsEach,
                                                                            const CancellationToken &token)
    {
        std::vector<std::vector<GigaAMTimedWord>> words;
        words.reserve(clips.size());
        for (const std::vector<float> &clip : clips)
            words.push_back(transcribeSamples(clip, maximumSecondsEach, token));
        return words;
    }
};

class LocalRecognizerFactory {
public:
    virtual ~LocalRecognizerFactory() = default;
    /// Loads the recognizer of `engine` from `folder`; throws when it cannot.
    virtual std::unique_ptr<LocalRecognizer> create(LocalRecognitionEngine engine, const QString &folder) = 0;
};

} // namespace vesko
