// What the main window asks of the model: the saved dictations that wait for processing, the
// microphone picker, the notes search and the window's catch-up refresh.
#include "appmodel.h"

#include <dictation/flow/flowservices.h>

#include <QPointer>

namespace vesko::app {

std::vector<flow::RetryDraft> AppModel::pendingRetryDrafts(const QString &ownerID)
{
    return m_services.flow->pendingRetryDrafts(ownerID);
}

QCoro::Task<bool> AppModel::retryDraft(std::optional<QString> requestID, bool automatic)
{
    flow::RecordingFlow *flow = m_services.flow.get();
    co_return co_await flow->retryDraft(std::move(requestID), automatic);
}

QCoro::Task<> AppModel::deletePendingRecordings()
{
    flow::RecordingFlow *flow = m_services.flow.get();
    co_await flow->deletePendingRecordings();
}

QCoro::Task<> AppModel::retryPendingRecordings()
{
    flow::RecordingFlow *flow = m_services.flow.get();
    co_await flow->retryPendingRecordings();
}

void AppModel::setSearchQuery(const QString &query)
{
    if (m_searchQuery == query)
        return;
    m_searchQuery = query;
    Q_EMIT searchQueryChanged();
}

void AppModel::setMicrophonePickerPresented(bool presented)
{
    if (m_isMicrophonePickerPresented == presented)
        return;
    m_isMicrophonePickerPresented = presented;
    Q_EMIT microphonePickerPresentedChanged();
}

void AppModel::showMicrophonePicker()
{
    if (isRecording() || isTranscribing())
        return;
    if (m_services.notices)
        m_services.notices->hide();
    setMicrophonePickerPresented(true);
    setTrayAction(TrayAction::OpenMain);
}

QCoro::Task<> AppModel::refreshOnMainWindow()
{
    // The same catch-up as an activation: at most one full sync a minute while online.
    co_await m_historyRefresh->refreshOnActivation();
}

} // namespace vesko::app
