#include "flowoverlayadapter.h"

namespace vesko::overlay {

FlowOverlayAdapter::FlowOverlayAdapter(OverlayManager &manager)
    : m_manager(manager)
{
}

void FlowOverlayAdapter::setControls(std::function<void()> onCancel, std::function<void()> onFinish)
{
    m_manager.state().onCancelRecording = std::move(onCancel);
    m_manager.state().onFinishRecording = std::move(onFinish);
}

OverlayState::NotificationPayload FlowOverlayAdapter::payloadFor(const flow::OverlayNotice &notice)
{
    using Kind = OverlayState::NotificationKind;
    OverlayState::NotificationPayload payload;
    payload.id = notice.id.isNull() ? QUuid::createUuid() : notice.id;
    payload.text = notice.text;
    if (notice.kind == QLatin1String("microphoneIssue"))
        payload.kind = Kind::MicrophoneIssue;
    else if (notice.kind == QLatin1String("dictionaryCorrection"))
        payload.kind = Kind::DictionaryCorrection;
    else if (notice.kind == QLatin1String("dictionarySuggestion"))
        payload.kind = Kind::DictionarySuggestion;
    else
        payload.kind = Kind::Information;
    payload.duration = notice.duration;
    payload.createdAt = notice.createdAt;
    payload.onUndo = notice.onAction;
    if (!notice.title.isEmpty())
        payload.titleOverride = notice.title;
    if (!notice.actionTitle.isEmpty())
        payload.actionTitle = notice.actionTitle;
    payload.onDismiss = notice.onDismiss;
    return payload;
}

void FlowOverlayAdapter::showNotice(const flow::OverlayNotice &notice)
{
    m_manager.postNotification(payloadFor(notice));
}

bool FlowOverlayAdapter::showsDictionarySuggestion() const
{
    const auto &state = m_manager.state();
    return state.mode() == OverlayState::Mode::Notification && state.notification()
        && state.notification()->kind == OverlayState::NotificationKind::DictionarySuggestion;
}

} // namespace vesko::overlay
