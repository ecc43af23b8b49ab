#include "conversationmodels.h"

#include <conversations/records/conversationmodelpack.h>
#include <recognition/localrecognitionservice.h>

#include <localvoiceprinter.h>

#include <support/diagnosticlogger.h>

namespace vesko {

using localrecognition::LocalSpeakerDiarizer;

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
    services->packFolder = [] {
        ConversationModelPack::verifyInstalled();
        return ConversationModelPack::packFolder();
    };
    services->loadPrinter = [](const QString &folder) -> ConversationVoicePrinter {
        std::shared_ptr<localrecognition::LocalVoicePrinter> printer =
            localrecognition::LocalVoicePrinter::createIfAvailable(folder.toStdString());
        if (!printer)
            return {};
        return [printer](const ConversationAudio::Samples &samples) -> std::optional<QList<float>> {
            const auto print = printer->voicePrint(samples);
            if (!print)
                return std::nullopt;
            return QList<float>(print->begin(), print->end());
        };
    };
    services->worker = std::make_shared<SerialExecutor>(QStringLiteral("vesko.conversation.processing"));
    return services;
}

ConversationModels::ConversationModels(QString id, std::shared_ptr<ConversationProcessingServices> services)
    : m_id(std::move(id))
    , m_services(std::move(services))
{
}

ConversationModels::~ConversationModels() = default;

QCoro::Task<LocalSpeakerDiarizer *> ConversationModels::diarizer(CancellationToken token)
{
    if (m_diarizer || m_unavailable)
        co_return m_diarizer.get();
    if (!m_began) {
        m_packFolder = m_services->packFolder ? m_services->packFolder() : QString();
        co_await m_services->recognition->begin(m_id, token);
        m_began = true;
    }
    token.throwIfCancelled();
    const std::string folder = m_packFolder.toStdString();
    const localrecognition::SpeakerDiarizationPackageFactory factory = m_services->diarization;
    std::function<std::shared_ptr<LocalSpeakerDiarizer>()> load = [folder, factory]() -> std::shared_ptr<LocalSpeakerDiarizer> {
        try {
            return std::make_shared<LocalSpeakerDiarizer>(folder, factory);
        } catch (const localrecognition::SpeakerDiarizationUnavailable &) {
            return nullptr;
        }
    };
    std::shared_ptr<LocalSpeakerDiarizer> loaded = co_await m_services->worker->run(std::move(load));
    token.throwIfCancelled();
    if (!loaded) {
        // Not a failure: speakers come from the words and the tracks instead.
        m_unavailable = true;
        DiagnosticLogger::shared().info(QStringLiteral("Conversations"), QStringLiteral("no speaker diarizer on this platform"));
        co_return nullptr;
    }
    m_diarizer = std::move(loaded);
    co_return m_diarizer.get();
}

QCoro::Task<LocalSpeakerDiarizer *> ConversationModels::diarizerRetryingWhileBusy(CancellationToken token)
{
    for (int attempt = 1;; ++attempt) {
        bool busy = false;
        try {
            LocalSpeakerDiarizer *loaded = co_await diarizer(token);
            co_return loaded;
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
    if (std::shared_ptr<LocalSpeakerDiarizer> diarizer = std::exchange(m_diarizer, nullptr)) {
        std::function<void()> unload = [diarizer] { diarizer->unload(); };
        try {
            co_await m_services->worker->run(std::move(unload));
        } catch (...) {
        }
    }
    if (m_services->recognition)
        m_services->recognition->end(m_id);
    m_began = false;
}

} // namespace vesko
