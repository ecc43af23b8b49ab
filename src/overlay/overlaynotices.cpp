/*
 * Turns learning notices into notification payloads and passes them to the overlay manager, which
 * shows, times and hides them. The calls do nothing when no manager is set.
 */
#include "overlaynotices.h"

namespace vesko::overlay {

using Payload = overlay::OverlayState::NotificationPayload;
using Kind = overlay::OverlayState::NotificationKind;

Payload OverlayNotices::payload(const overlay::LearningNotice &notice)
{
    Payload p;
    // The manager matches its hide timer to the notification by this id.
    p.id = notice.id;
    p.text = notice.text;
    switch (notice.kind) {
    case overlay::LearningNoticeKind::Suggestion:
        p.kind = Kind::DictionarySuggestion;
        break;
    case overlay::LearningNoticeKind::Applied:
        p.kind = Kind::DictionaryCorrection;
        break;
    case overlay::LearningNoticeKind::NotSaved:
    case overlay::LearningNoticeKind::NotPrepared:
    case overlay::LearningNoticeKind::Information:
        p.kind = Kind::Information;
        break;
    }
    p.duration = notice.duration;
    p.createdAt = notice.createdAt;
    // A set action also makes the capsule accept pointer input, since updatePointerFollow tests
    // onUndo.
    p.onUndo = notice.onAction;
    // An empty title becomes "no override" rather than an override with empty text.
    p.titleOverride = notice.title.isEmpty() ? std::nullopt : std::optional<QString>(notice.title);
    p.actionTitle = notice.actionTitle;
    p.onDismiss = notice.onDismiss;
    // Having these details is what lets the notification expand to the dictionary height and stay
    // while open; otherwise the notice's changes are not passed on.
    if (notice.carriesDictionaryDetails()) {
        overlay::OverlayState::DictionaryDetails details;
        for (const overlay::LearningChange &change : notice.changes)
            details.changes.append({change.wrong, change.previous, change.correct});
        details.onOpen = notice.onOpen;
        details.onEnableAutomatic = notice.onEnableAutomatic;
        p.dictionary = std::move(details);
    }
    return p;
}

void OverlayNotices::show(const overlay::LearningNotice &notice)
{
    if (m_manager)
        m_manager->postNotification(payload(notice));
}

void OverlayNotices::hide()
{
    if (m_manager)
        m_manager->hide();
}

void OverlayNotices::setPositionBottom()
{
    if (m_manager)
        m_manager->setPosition(overlay::OverlayPosition::Bottom);
}

bool OverlayNotices::showsDictionaryNotice() const
{
    if (!m_manager)
        return false;
    const auto &state = m_manager->state();
    // The panel check matters because the state still holds the notification while a hidden
    // capsule fades out.
    return m_manager->hasPanel() && state.mode() == overlay::OverlayState::Mode::Notification && state.notification()
        && state.notification()->dictionary;
}

} // namespace vesko::overlay
