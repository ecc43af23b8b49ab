// A finished conversation summary: the in-app notice with its 8 s timer, opening the
// conversation from it, and the system notification while the application is in the background.
#include "appmodel.h"

#include "clock.h"

#include "async.h"

#include <QPointer>

namespace vesko::app {

// The signed-in user and the conversation store must both belong to the summary's owner. Only the
// user's id is lowered, so `ownerID` has to arrive in lower case: user "AB12" matches owner
// "ab12".
bool AppModel::summaryOwnerMatches(const SummaryCompletion &completion) const
{
    const auto user = m_services.auth->currentUser();
    if (!user || user->id.toLower() != completion.ownerID)
        return false;
    const auto owner = m_services.conversations->ownerID();
    return owner && *owner == completion.ownerID;
}

void AppModel::setConversationSummaryNotice(std::optional<SummaryCompletion> notice)
{
    m_conversationSummaryNotice = std::move(notice);
    Q_EMIT conversationSummaryNoticeChanged();
    Q_EMIT changed();
}

void AppModel::handleConversationSummaryFinished(const SummaryCompletion &completion)
{
    if (!summaryOwnerMatches(completion))
        return;
    setConversationSummaryNotice(completion);
    {
        // The notice is set first, since the timer later compares against it. A QCoro task starts
        // at once and runs on after its Task object is destroyed, so dropping it here does not
        // stop the countdown.
        auto dismissal = dismissConversationSummaryNotice(completion);
        Q_UNUSED(dismissal);
    }
    // With no callback installed the application counts as inactive, and the notification is
    // attempted.
    const bool active = m_services.isApplicationActive && m_services.isApplicationActive();
    // The account's push preference is the phone's: a desktop notification follows the desktop's
    // own notification settings.
    if (active)
        return;
    auto posting = postConversationSummaryNotification(completion);
    Q_UNUSED(posting);
}

// Takes the completion by value, because the coroutine outlives the caller's reference.
QCoro::Task<> AppModel::dismissConversationSummaryNotice(SummaryCompletion completion)
{
    QPointer<AppModel> weak(this);
    Clock *clock = m_services.clock;
    const CancellationToken lifetime = m_lifetime.token();
    const bool elapsed = co_await sleepFor(*clock, 8s, lifetime);
    // The id check protects a newer notice: if A appears at 0 s and B at 5 s, A's timer fires at 8
    // s, finds B and leaves it until 13 s. The weak pointer comes first, as the model may be gone
    // after the wait.
    if (elapsed && weak && weak->m_conversationSummaryNotice && weak->m_conversationSummaryNotice->id == completion.id)
        weak->setConversationSummaryNotice(std::nullopt);
}

QCoro::Task<> AppModel::postConversationSummaryNotification(SummaryCompletion completion)
{
    QPointer<AppModel> weak(this);
    // A shared copy keeps the notification center alive across the waits, even if the model is
    // destroyed meanwhile.
    const std::shared_ptr<UserNotifications> center = m_services.userNotifications;
    if (!center)
        co_return;
    using Authorization = UserNotifications::Authorization;
    Authorization status = co_await center->authorizationStatus();
    if (status == Authorization::NotDetermined) {
        try {
            co_await center->requestAuthorization();
        } catch (...) {
            // The answer and its errors do not matter: the status is read again.
        }
        status = co_await center->authorizationStatus();
    }
    // The permission prompt can stay open for long, so the model, the account and the conversation
    // are all checked again before anything is posted.
    if (!weak || !weak->summaryOwnerMatches(completion))
        co_return;
    if (!weak->m_services.conversations->hasRecord(completion.conversationID))
        co_return;
    if (status != Authorization::Authorized && status != Authorization::Provisional)
        co_return;
    UserNotifications::Request request;
    request.identifier = QStringLiteral("conversation-summary-") + completion.id.toString(QUuid::WithoutBraces).toUpper();
    request.title = completion.updated ? QStringLiteral("Итоги разговора обновлены") : QStringLiteral("Итоги разговора готовы");
    // In private mode the conversation's title stays out of the notification; the setting is read
    // at posting time, not when the summary finished.
    request.body = weak->m_services.conversations->isPrivateMode() ? QStringLiteral("Открой Vesko, чтобы прочитать итоги.")
                                                                  : completion.title;
    request.defaultSound = true;
    request.userInfo = {{QStringLiteral("type"), QStringLiteral("conversation_summary")},
                        {QStringLiteral("owner"), completion.ownerID},
                        {QStringLiteral("conversation"), completion.conversationID}};
    try {
        co_await center->add(request);
    } catch (...) {
        // A refused request is dropped; nothing retries it.
    }
}

// Both checks come before any change, so a summary of another account or a removed conversation
// leaves the notice and the tab as they were. Past them, whichever notice is showing is cleared,
// without comparing ids.
void AppModel::openConversationSummary(const SummaryCompletion &completion)
{
    if (!summaryOwnerMatches(completion))
        return;
    if (!m_services.conversations->hasRecord(completion.conversationID))
        return;
    setConversationSummaryNotice(std::nullopt);
    setSelectedTab(SidebarTab::Conversations);
    m_services.conversations->openConversation(completion.conversationID);
    setTrayAction(TrayAction::OpenMain);
}

} // namespace vesko::app
