#pragma once
// @brief The speech models one processing run holds: the recognition session and the speakers.
//
// A run opens the recognition service's conversation session for its record (the session is
// the record's id) on first need and keeps it until end(), which the pipeline calls after every
// run, whatever its outcome. The diarizer (and the voice printer over the same encoder) loads
// from the speaker pack's folder on first need; without a pack, or with one that does not load
// (logged once per run), speakers are told apart by the words and the tracks, without prints.
//
//   ConversationModels models(id, services);
//   co_await models.beginRetryingWhileBusy(token);
//   ...
//   co_await models.end();

#include <conversations/records/conversationaudio.h>
#include <conversations/records/conversationrecord.h>

#include "localspeakers.h"

#include <recognition/localrecognitionservice.h>

#include <support/async.h>
#include <support/cancellation.h>
#include <support/clockfwd.h>
#include <support/serialexecutor.h>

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
    /// The words of each piece, in their order, as transcribe() gives them; the session may
    /// recognise several at once. Here: one after another.
    virtual QCoro::Task<QList<QList<ConversationWord>>> transcribeEach(QList<ConversationAudio::Samples> pieces, QString id,
                                                                       CancellationToken token);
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
    QCoro::Task<QList<QList<ConversationWord>>> transcribeEach(QList<ConversationAudio::Samples> pieces, QString id,
                                                               CancellationToken token) override;
    void end(const QString &id) override;

private:
    QPointer<LocalRecognitionService> m_service;
};

/// What processing runs with; shared by every run.
struct ConversationProcessingServices {
    std::shared_ptr<ConversationRecognition> recognition;
    Clock *clock = nullptr; ///< absent: the system clock
    /// Blocking work (files, resampling, assembly, echo removal) runs here.
    std::shared_ptr<SerialExecutor> worker;
    /// The folder of the installed speaker pack; absent, or none returned: no speakers.
    std::function<std::optional<QString>()> speakerPack;
    /// Speech probabilities of a track for the diarizer; absent: the speech detector's.
    std::function<std::vector<float>(const ConversationAudio::Samples &)> speech;

    std::vector<float> speechOf(const ConversationAudio::Samples &samples) const
    {
        return speech ? speech(samples) : speechActivity(samples);
    }

    Clock &clockOrSystem() const { return clock ? *clock : systemClock(); }
    /// The application's, over its recognition.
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
    /// Opens the session on the first call; later calls find it open.
    QCoro::Task<> begin(CancellationToken token);
    /// The same, five attempts 2 s apart while the recognition service is busy.
    QCoro::Task<> beginRetryingWhileBusy(CancellationToken token);
    /// Closes the session of this run only, and lets the speaker models go.
    QCoro::Task<> end();
    /// The diarizer of the speaker pack, loaded on the worker on the first call; none without a
    /// pack or when it does not load.
    QCoro::Task<std::shared_ptr<const LocalSpeakerDiarizer>> diarizer();

    static constexpr int busyAttempts = 5;
    static constexpr double busyPause = 2;

private:
    QString m_id;
    std::shared_ptr<ConversationProcessingServices> m_services;
    bool m_began = false;
    bool m_speakersTried = false;
    std::shared_ptr<const LocalSpeakerDiarizer> m_diarizer;
};

} // namespace vesko
