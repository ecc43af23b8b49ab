/*
 * Decides what a finished summary shows to the user. A completion enters through finished(),
 * passes the owner check, becomes the notice at once and starts two detached coroutines: a timer
 * that closes it and, unless the application is active, a system notification. Both coroutines can
 * outlast this object, so after a wait they go through a QPointer and test the state again before
 * acting on it. open() repeats the owner check, because the account can change while a notice is
 * showing.
 */
#include "summarynotices.h"

#include "async.h"
#include "clock.h"

#include <shell/usernotifications.h>

#include <QPointer>

namespace vesko::conversations {

using namespace std::chrono_literals;

// signedInUser, ownerID and isApplicationActive may be left empty; hasRecord, isPrivateMode and
// open have to be set, as they are called directly.
SummaryNotices::SummaryNotices(Clock &clock, Sources sources, std::shared_ptr<shell::UserNotifications> center, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_sources(std::move(sources))
    , m_center(std::move(center))
{
}

SummaryNotices::~SummaryNotices() { m_lifetime.cancel(); }

bool SummaryNotices::ownerMatches(const SummaryCompletion &completion) const
{
    // An empty source counts as signed out. The user's id is lowered before comparing, so
    // completion.ownerID has to be in lower case: user "AB1" matches owner "ab1".
    const auto user = m_sources.signedInUser ? m_sources.signedInUser() : std::nullopt;
    if (!user || user->toLower() != completion.ownerID)
        return false;
    // The loaded conversations can still be another account's, so the signed-in user alone is not
    // enough.
    const auto owner = m_sources.ownerID ? m_sources.ownerID() : std::nullopt;
    return owner && *owner == completion.ownerID;
}

void SummaryNotices::setNotice(std::optional<SummaryCompletion> notice)
{
    m_notice = std::move(notice);
    Q_EMIT noticeChanged();
}

void SummaryNotices::finished(const SummaryCompletion &completion)
{
    if (!ownerMatches(completion))
        return;
    setNotice(completion);
    {
        // A QCoro task starts at once and its coroutine runs on after the task object is dropped.
        // The coroutines take the completion by value because the caller's reference may end
        // first.
        auto dismissal = dismissLater(completion);
        Q_UNUSED(dismissal);
    }
    // The account's push preference is the phone's: a desktop notification follows the desktop's
    // own notification settings.
    if (m_sources.isApplicationActive && m_sources.isApplicationActive())
        return;
    auto posting = post(completion);
    Q_UNUSED(posting);
}

QCoro::Task<> SummaryNotices::dismissLater(SummaryCompletion completion)
{
    QPointer<SummaryNotices> weak(this);
    // A wait cancelled by the destructor must not touch the notice; the QPointer alone would not
    // tell, since it is cleared only later, in ~QObject.
    const bool elapsed = co_await sleepFor(m_clock, 8s, m_lifetime.token());
    // The id keeps an old timer from closing a newer notice: with A shown at 0 s and B at 5 s, A's
    // timer at 8 s leaves B, which closes at 13 s.
    if (elapsed && weak && weak->m_notice && weak->m_notice->id == completion.id)
        weak->setNotice(std::nullopt);
}

QCoro::Task<> SummaryNotices::post(SummaryCompletion completion)
{
    QPointer<SummaryNotices> weak(this);
    // The local copy keeps the center alive across the waits, even if this object goes.
    const std::shared_ptr<shell::UserNotifications> center = m_center;
    if (!center)
        co_return;
    using Authorization = shell::UserNotifications::Authorization;
    Authorization status = co_await center->authorizationStatus();
    if (status == Authorization::NotDetermined) {
        try {
            co_await center->requestAuthorization();
        } catch (...) {
            // The answer and its errors do not matter: the status is read again.
        }
        status = co_await center->authorizationStatus();
    }
    // The permission question can stay open for long; meanwhile the account may change or the
    // record may be deleted.
    if (!weak || !weak->ownerMatches(completion))
        co_return;
    if (!weak->m_sources.hasRecord(completion.conversationID))
        co_return;
    if (status != Authorization::Authorized && status != Authorization::Provisional)
        co_return;
    shell::UserNotifications::Request request;
    // Only the UUID is put in upper case, not the prefix. The same completion gives the same
    // identifier.
    request.identifier = QStringLiteral("conversation-summary-") + completion.id.toString(QUuid::WithoutBraces).toUpper();
    request.title = completion.updated ? QStringLiteral("Итоги разговора обновлены") : QStringLiteral("Итоги разговора готовы");
    // In private mode the conversation's title stays out of the notification.
    request.body = weak->m_sources.isPrivateMode() ? QStringLiteral("Открой Vesko, чтобы прочитать итоги.") : completion.title;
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

void SummaryNotices::open(const SummaryCompletion &completion)
{
    if (!ownerMatches(completion) || !m_sources.hasRecord(completion.conversationID))
        return;
    setNotice(std::nullopt);
    m_sources.open(completion.conversationID);
}

} // namespace vesko::conversations

#include "moc_summarynotices.cpp"
