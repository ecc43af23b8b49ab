/*
 * Turns the dictation flow's notices into overlay notifications and chooses, from the overlay's
 * present mode, where a late processing message goes. Both notice paths end in postNotification().
 * The adapter keeps nothing but a reference to the manager and reads its state anew on each call,
 * so the manager must outlive it.
 */
#include "flowoverlayadapter.h"

namespace vesko::overlay {

FlowOverlayAdapter::FlowOverlayAdapter(OverlayManager &manager)
    : m_manager(manager)
{
}

void FlowOverlayAdapter::setControls(std::function<void()> onCancel, std::function<void()> onFinish)
{
    // Both callbacks live in the manager's state, not here, and each call replaces the pair;
    // whatever they capture must stay valid while that state can call them.
    m_manager.state().onCancelRecording = std::move(onCancel);
    m_manager.state().onFinishRecording = std::move(onFinish);
}

OverlayState::NotificationPayload FlowOverlayAdapter::payloadFor(const flow::OverlayNotice &notice)
{
    using Kind = OverlayState::NotificationKind;
    OverlayState::NotificationPayload payload;
    // A notice without an id gets a fresh UUID, so two such notices don't share the null one.
    payload.id = notice.id.isNull() ? QUuid::createUuid() : notice.id;
    payload.text = notice.text;
    // The match is exact and case-sensitive; any other string becomes plain Information.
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
    // Empty strings are skipped so that they don't overwrite the payload's own defaults.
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

void FlowOverlayAdapter::showStillProcessing(const QString &text)
{
    // The processing capsule carries it as its hint; a capsule gone already gets a short notice,
    // and a notice on screen stays, it speaks of that dictation.
    const auto &state = m_manager.state();
    if (state.mode() == OverlayState::Mode::Processing && m_manager.hasPanel()) {
        m_manager.setProcessingHint(text);
        return;
    }
    if (state.mode() == OverlayState::Mode::Notification && m_manager.hasPanel() && state.notification())
        return;
    OverlayState::NotificationPayload payload;
    payload.id = QUuid::createUuid();
    payload.kind = OverlayState::NotificationKind::Information;
    payload.text = text;
    payload.duration = 3;
    m_manager.postNotification(payload);
}

bool FlowOverlayAdapter::showsDictionarySuggestion() const
{
    const auto &state = m_manager.state();
    // The notification is tested before it is dereferenced, as the mode alone doesn't prove there
    // is one.
    return state.mode() == OverlayState::Mode::Notification && state.notification()
        && state.notification()->kind == OverlayState::NotificationKind::DictionarySuggestion;
}

} // namespace vesko::overlay
