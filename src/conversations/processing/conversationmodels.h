#pragma once
// @brief The speech models one processing run holds: the recognition session and the diarizer.
//
// A run opens the recognition service's conversation session for its record (the session is
// the record's id), loads the speaker diarizer from the speaker-model pack on first need and
// keeps both until end(), which the pipeline calls after every run, whatever its outcome.
//
// This platform has no speaker-diarization package: creating the diarizer fails with
// SpeakerDiarizationUnavailable, which is remembered as "no diarizer" and is no failure of the
// run (the pipeline then labels speakers from the words and the tracks). The voice printer
// does not load either; a loader that gives nothing leaves every print out.
//
//   ConversationModels models(id, services);
//   auto *diarizer = co_await models.diarizerRetryingWhileBusy(token);   // may be null
//   ...
//   co_await models.end();

#include <conversations/records/conversationaudio.h>
#include <conversations/records/conversationrecord.h>

#include <localspeakerdiarizer.h>
#include <recognition/localrecognitionservice.h>

#include <support/async.h>
#include <support/cancellation.h>
#include <support/clock.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

/// The conversation session of the recognition service.
class ConversationRecognition {
public:
    virtual ~ConversationRecognition() = default;
    /// Opens the session `id`; LocalRecognitionError busy while another session or a model
    /// preparation is open.
    virtual QCoro::Task<> begin(QString id, CancellationToken token) = 0;
    /// The words of at most 90 s of 16 kHz samples, timed from the first sample.
    virtual QCoro::Task<QList<ConversationWord>> transcribe(ConversationAudio::Samples samples, QString id,
                                                            CancellationToken token) = 0;
    /// Closes the session when it is `id` (and lets an unused engine unload); else nothing.
    virtual void end(const QString &id) = 0;
};

/// The session over the application's recognition service, attached once it exists.
class LocalConversationRecognition final : public ConversationRecognition {
public:
    void attach(LocalRecognitionService *service) { m_service = service; }
    QCoro::Task<> begin(QString id, CancellationToken token) override;
    QCoro::Task<QList<ConversationWord>> transcribe(ConversationAudio::Samples samples, QString id,
                                                    CancellationToken token) override;
    void end(const QString &id) override;

private:
    QPointer<LocalRecognitionService> m_service;
};

/// A loaded voice printer: the print of 16 kHz samples, none under 3 s (first 30 s used).
using ConversationVoicePrinter = std::function<std::optional<QList<float>>(const ConversationAudio::Samples &)>;

/// What processing runs with; shared by every run.
struct ConversationProcessingServices {
    std::shared_ptr<ConversationRecognition> recognition;
    Clock *clock = nullptr; ///< absent: the system clock
    /// The installed speaker-model pack's folder; throws when the pack is damaged.
    std::function<QString()> packFolder;
    /// The diarization package; absent: none on this platform.
    localrecognition::SpeakerDiarizationPackageFactory diarization;
    /// Loads the voice printer from the pack folder; an empty printer when it does not load.
    std::function<ConversationVoicePrinter(const QString &folder)> loadPrinter;
    /// Blocking work (files, resampling, diarization, prints) runs here.
    std::shared_ptr<SerialExecutor> worker;

    Clock &clockOrSystem() const { return clock ? *clock : Clock::system(); }
    /// The application's: the pack checked by the model pack, the platform's printer.
    static std::shared_ptr<ConversationProcessingServices> standard(std::shared_ptr<ConversationRecognition> recognition,
                                                                    Clock *clock = nullptr);
};

class ConversationModels {
public:
    ConversationModels(QString id, std::shared_ptr<ConversationProcessingServices> services);
    ConversationModels(const ConversationModels &) = delete;
    ConversationModels &operator=(const ConversationModels &) = delete;
    ~ConversationModels();

    const QString &id() const { return m_id; }
    bool began() const { return m_began; }
    /// The diarizer, loaded on first call after the session is open; null when this platform
    /// has none.
    QCoro::Task<localrecognition::LocalSpeakerDiarizer *> diarizer(CancellationToken token);
    /// The same, five attempts 2 s apart while the recognition service is busy.
    QCoro::Task<localrecognition::LocalSpeakerDiarizer *> diarizerRetryingWhileBusy(CancellationToken token);
    /// Unloads the diarizer and closes the session of this run only.
    QCoro::Task<> end();
    /// The pack folder the diarizer was made from (empty before).
    const QString &packFolder() const { return m_packFolder; }

    static constexpr int busyAttempts = 5;
    static constexpr double busyPause = 2;

private:
    QString m_id;
    std::shared_ptr<ConversationProcessingServices> m_services;
    bool m_began = false;
    bool m_unavailable = false;
    QString m_packFolder;
    std::shared_ptr<localrecognition::LocalSpeakerDiarizer> m_diarizer;
};

} // namespace vesko
