#include "conversationmodels.h"

#include <recognition/localrecognitionservice.h>

namespace vesko {

QCoro::Task<> LocalConversationRecognition::begin(QString id, CancellationToken token)
{
    QPointer<LocalRecognitionService> service = m_service;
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
    QList<ConversationWord> words;
    words.reserve(qsizetype(timed.size()));
    for (const GigaAMTimedWord &word : timed)
        words.append(ConversationWord{word.text, word.start, word.end});
    co_return words;
}

void LocalConversationRecognition::end(const QString &id)
{
    if (m_service)
        m_service->endConversationSession(id);
}

std::shared_ptr<ConversationProcessingServices>
ConversationProcessingServices::standard(std::shared_ptr<ConversationRecognition> recognition, Clock *clock)
{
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
    if (!m_began) {
        co_await m_services->recognition->begin(m_id, token);
        m_began = true;
    }
    token.throwIfCancelled();
}

QCoro::Task<> ConversationModels::beginRetryingWhileBusy(CancellationToken token)
{
    for (int attempt = 1;; ++attempt) {
        bool busy = false;
        try {
            co_await begin(token);
            co_return;
        } catch (const LocalRecognitionError &error) {
            if (error.code() != LocalRecognitionError::Code::busy || attempt == busyAttempts)
                throw;
            busy = true;
        }
        if (busy)
            co_await sleepOrThrow(m_services->clockOrSystem(), seconds(busyPause), token);
    }
}

QCoro::Task<> ConversationModels::end()
{
    if (m_services->recognition)
        m_services->recognition->end(m_id);
    m_began = false;
    co_return;
}

} // namespace vesko
