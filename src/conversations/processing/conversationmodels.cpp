/*
 * Connects a processing run to the recognition service and loads the speaker models on demand.
 * LocalConversationRecognition forwards session calls to a service it does not own and converts
 * the timed words; ConversationModels keeps one run's session and diarizer, and remembers what was
 * already tried. A run calls begin() or beginRetryingWhileBusy() before transcribing and end()
 * afterwards, which resets that memory. Blocking loads go to the shared worker.
 */
#include "conversationmodels.h"

#include "clock.h"

#include <recognition/localrecognitionservice.h>
#include <support/diagnosticlogger.h>
#include <support/serialexecutor.h>

#include <speech/errors.h>

namespace vesko {

namespace {

QList<ConversationWord> conversationWords(const std::vector<GigaAMTimedWord> &timed)
{
    QList<ConversationWord> words;
    words.reserve(qsizetype(timed.size()));
    for (const GigaAMTimedWord &word : timed)
        words.append(ConversationWord{word.text, word.start, word.end});
    return words;
}

} // namespace

// Each piece is moved out of the list, so its samples need not be held until the last one is done.
// When a piece throws, the words of the earlier pieces are lost with the call: the caller gets the
// full list or an error.
QCoro::Task<QList<QList<ConversationWord>>> ConversationRecognition::transcribeEach(QList<ConversationAudio::Samples> pieces,
                                                                                   QString id, CancellationToken token)
{
    QList<QList<ConversationWord>> words;
    for (ConversationAudio::Samples &piece : pieces) {
        auto recognition = transcribe(std::move(piece), id, token);
        words.append(co_await std::move(recognition));
    }
    co_return words;
}

QCoro::Task<> LocalConversationRecognition::begin(QString id, CancellationToken token)
{
    QPointer<LocalRecognitionService> service = m_service;
    // The pointer is null before attach() and again after the service is destroyed. Both give
    // notReady instead of a crash.
    if (!service)
        throw LocalRecognitionError(LocalRecognitionError::Code::notReady);
    co_await service->beginConversationSession(id, token);
}

QCoro::Task<QList<ConversationWord>> LocalConversationRecognition::transcribe(ConversationAudio::Samples samples, QString id,
                                                                              CancellationToken token)
{
    QPointer<LocalRecognitionService> service = m_service;
    if (!service)
        throw LocalRecognitionError(LocalRecognitionError::Code::notReady);
    const std::vector<GigaAMTimedWord> timed = co_await service->transcribeConversationClip(std::move(samples), id, token);
    co_return conversationWords(timed);
}

QCoro::Task<QList<QList<ConversationWord>>> LocalConversationRecognition::transcribeEach(QList<ConversationAudio::Samples> pieces,
                                                                                        QString id, CancellationToken token)
{
    QPointer<LocalRecognitionService> service = m_service;
    if (!service)
        throw LocalRecognitionError(LocalRecognitionError::Code::notReady);
    // The clips go to the service in one call, unlike the base version, which awaits them in turn.
    // Moving hands over the sample buffers without copying audio.
    std::vector<std::vector<float>> clips;
    clips.reserve(std::size_t(pieces.size()));
    for (ConversationAudio::Samples &piece : pieces)
        clips.push_back(std::move(piece));
    const std::vector<std::vector<GigaAMTimedWord>> timed = co_await service->transcribeConversationClips(std::move(clips), id, token);
    QList<QList<ConversationWord>> words;
    for (const std::vector<GigaAMTimedWord> &clip : timed)
        words.append(conversationWords(clip));
    co_return words;
}

void LocalConversationRecognition::end(const QString &id)
{
    // Without a service there is no session left to close, so this returns quietly where the other
    // calls throw; clean-up after a failed run can call it regardless.
    if (m_service)
        m_service->endConversationSession(id);
}

std::shared_ptr<ConversationProcessingServices>
ConversationProcessingServices::standard(std::shared_ptr<ConversationRecognition> recognition, Clock *clock)
{
    // speakerPack and speech stay unset here. Until the caller sets speakerPack,
    // ConversationModels::diarizer() gives none; without speech, speechOf() falls back to the
    // speech detector.
    auto services = std::make_shared<ConversationProcessingServices>();
    services->recognition = std::move(recognition);
    services->clock = clock;
    services->worker = std::make_shared<SerialExecutor>(QStringLiteral("vesko.conversation.processing"));
    return services;
}

ConversationModels::ConversationModels(QString id, std::shared_ptr<ConversationProcessingServices> services)
    : m_id(std::move(id))
    , m_services(std::move(services))
{
}

ConversationModels::~ConversationModels() = default;

QCoro::Task<> ConversationModels::begin(CancellationToken token)
{
    // The flag is set after the await succeeded, so a begin that threw can be tried again. The
    // token is checked even when the session was already open, so a cancelled run stops here on
    // later calls too.
    if (!m_began) {
        co_await m_services->recognition->begin(m_id, token);
        m_began = true;
    }
    token.throwIfCancelled();
}

QCoro::Task<> ConversationModels::beginRetryingWhileBusy(CancellationToken token)
{
    // Five attempts have four pauses between them, about 8 s of waiting before busy is passed on.
    // Any other error leaves at once.
    for (int attempt = 1;; ++attempt) {
        bool busy = false;
        try {
            co_await begin(token);
            co_return;
        } catch (const LocalRecognitionError &error) {
            if (error.code() != LocalRecognitionError::Code::busy || attempt == busyAttempts)
                throw;
            // C++ does not allow co_await inside a catch handler, so the handler notes the reason
            // and the pause follows outside.
            busy = true;
        }
        if (busy)
            co_await sleepOrThrow(m_services->clockOrSystem(), seconds(busyPause), token);
    }
}

QCoro::Task<> ConversationModels::end()
{
    // Called even when begin() never succeeded; the recognition closes a session that is this id
    // and ignores others.
    if (m_services->recognition)
        m_services->recognition->end(m_id);
    m_began = false;
    // Drops this object's share; work still holding the shared pointer keeps the diarizer alive
    // until it finishes.
    m_diarizer.reset();
    m_speakersTried = false;
    co_return;
}

QCoro::Task<std::shared_ptr<const LocalSpeakerDiarizer>> ConversationModels::diarizer()
{
    // The answer of the first try is kept, including an empty one, so a pack that does not load is
    // neither read nor logged again before end().
    if (m_speakersTried)
        co_return m_diarizer;
    m_speakersTried = true;
    // A missing callback and a callback that returns no folder mean the same: no pack, which is
    // not worth a warning.
    const std::optional<QString> folder = m_services->speakerPack ? m_services->speakerPack() : std::nullopt;
    if (!folder)
        co_return std::shared_ptr<const LocalSpeakerDiarizer>();
    // Failures come back as text beside a null pointer instead of being thrown across the worker,
    // because a broken pack must not fail the run. The engine error is caught first for the sake
    // of its own description.
    auto load = [folder = *folder]() -> std::pair<std::shared_ptr<const LocalSpeakerDiarizer>, QString> {
        try {
            return {std::make_shared<const LocalSpeakerDiarizer>(folder), QString()};
        } catch (const speech::EngineError &error) {
            return {nullptr, QString::fromStdString(error.description())};
        } catch (const std::exception &error) {
            return {nullptr, QString::fromUtf8(error.what())};
        }
    };
    auto [loaded, failure] = co_await m_services->worker->run(std::move(load));
    if (!loaded)
        DiagnosticLogger::shared().warn(QStringLiteral("conversation"),
                                           QStringLiteral("speakers: the speaker pack does not load, speakers from the tracks: ") + failure);
    m_diarizer = std::move(loaded);
    co_return m_diarizer;
}

} // namespace vesko
