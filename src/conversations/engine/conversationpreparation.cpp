// Preparation: whether the recognition engine is in place, and its download with its
// progress and failures. (The speaker models of the other platform's diarizer and voice
// printer cannot run here, so no speaker pack is downloaded.)
#include "conversationsmodel.h"
#include "conversationsmodelruns.h"
#include "enginefailures.h"
#include "enginetasks.h"

#include <recognition/downloaderrors.h>

#include <support/diagnosticlogger.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace vesko {

namespace {

bool isWiFiRequired(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const WiFiRequired &) {
        return true;
    } catch (...) {
        return false;
    }
}

/// The domain and code a failure is logged under; the conversation error has its own.
ErrorIdentity failureIdentity(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ConversationError &) {
        return {ConversationError::domain(), ConversationError::code()};
    } catch (...) {
        return errorIdentity(error);
    }
}

} // namespace

void ConversationsModel::setAssets(ConversationAssets assets)
{
    m_options.assets = std::move(assets);
    refreshAssetsReady();
}

const ConversationAssets &ConversationsModel::assets() const { return m_options.assets; }

void ConversationsModel::refreshAssetsReady()
{
    const ConversationAssets &assets = m_options.assets;
    const bool ready = assets.engineInstalled && assets.engineInstalled();
    // Views refresh on every page visit; only a real change is announced.
    if (ready == m_assetsReady)
        return;
    m_assetsReady = ready;
    publish();
}

void ConversationsModel::prepareAssets()
{
    if (m_ownsAudio || m_isPreparingAssets || !m_ownerID)
        return;
    m_isPreparingAssets = true;
    m_assetProgress.reset();
    m_assetFailure.reset();
    m_status = preparingAssetsStatus();
    publish();
    // A previous handle is replaced, not cancelled: it has ended or belongs to another account.
    CancellationSource transfer;
    m_transfer = transfer;
    Runs::runPreparation(QPointer<ConversationsModel>(this), m_generation, transfer.token());
}

void ConversationsModel::Runs::reportAssetProgress(QPointer<ConversationsModel> model, QUuid startGeneration,
                                             std::optional<double> fraction, QString text)
{
    // Reports come from any thread; they are applied on the model's, and only while the
    // preparation they belong to still runs.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [model, startGeneration, fraction, text] {
        if (!model || !model->isCurrent(startGeneration) || !model->m_isPreparingAssets)
            return;
        model->m_assetProgress = fraction;
        model->m_status = text;
        model->publish();
    }, Qt::QueuedConnection);
}

QCoro::Task<> ConversationsModel::Runs::runPreparation(QPointer<ConversationsModel> model, QUuid startGeneration, CancellationToken token)
{
    if (!model)
        co_return;
    const ConversationAssets assets = model->m_options.assets;
    const ModelProgress progress = [model, startGeneration](std::optional<double> fraction, const QString &text) {
        Runs::reportAssetProgress(model, startGeneration, fraction, text);
    };

    std::exception_ptr failure;
    try {
        if (token.isCancelled())
            throw CancelledError();
        // An installed engine is not downloaded again.
        const bool installed = assets.engineInstalled && assets.engineInstalled();
        if (!installed) {
            if (!assets.installEngine)
                throw conversationError(QStringLiteral("Распознавание разговоров на этом компьютере недоступно"));
            co_await assets.installEngine(progress, token);
        }
        if (token.isCancelled())
            throw CancelledError();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model || !model->isCurrent(startGeneration))
        co_return;

    if (!failure) {
        model->refreshAssetsReady();
        model->m_status = assetsPreparedStatus();
    } else if (!isCancellation(failure)) {
        const QString message = isWiFiRequired(failure) ? wiFiNeededMessage() : enginetasks::errorDescription(failure);
        model->m_assetFailure = message;
        model->m_assetFailureFinal = isFinalDownloadRefusal(failure);
        model->m_errorTitle = assetsFailedTitle();
        model->m_error = message;
        const ErrorIdentity identity = failureIdentity(failure);
        DiagnosticLogger::shared().warn(enginetasks::category(),
                                        QStringLiteral("assets_failed domain=%1 code=%2").arg(identity.domain).arg(identity.code));
    }
    model->m_isPreparingAssets = false;
    model->m_transfer.reset();
    model->publish();
}

} // namespace vesko
