// The notification preferences of the signed-in account: loaded for one account and service,
// every edit saved with the time zone, overlapping edits merged into the newest save.
#include "macappmodel.h"

#include <service/veskoapiclient.h>
#include <service/veskoapierror.h>

namespace vesko::app {

namespace {

// Only these keys can be marked as edited; setNotificationPreference() does not add any other.
const QStringList kEditableKeys = {QStringLiteral("daily_summary_enabled"), QStringLiteral("daily_summary_hour"),
                                   QStringLiteral("push_enabled"), QStringLiteral("summary_language")};
const QString kLoadFirst = QStringLiteral("Сначала загрузи настройки уведомлений.");
const QString kLoadFailed = QStringLiteral("Не удалось загрузить настройки уведомлений. Повтори попытку.");
const QString kSaveFailed = QStringLiteral("Не удалось подтвердить сохранение настроек. Повтори сохранение.");

NotificationPreferences resetValues()
{
    NotificationPreferences p;
    p.dailySummaryEnabled = true;
    p.dailySummaryHour = 22;
    p.pushEnabled = true;
    p.summaryLanguage = QStringLiteral("ru");
    return p;
}

// Parameters are taken by value because the coroutine outlives the call that starts it; its frame
// keeps its own copies. The api pointer is not owned and must stay valid until the reply.
QCoro::Task<NotificationPreferences> sendNotificationPreferences(AppServiceClient *api, QString baseURL, QString token,
                                                                 NotificationPreferences snapshot, std::set<QString> dirty)
{
    Json body = snapshot.changes(dirty);
    const std::optional<NotificationPreferences> saved = co_await api->updateNotificationPreferences(baseURL, token, std::move(body));
    // A reply without preferences does not confirm the save, so it is turned into an error.
    if (!saved)
        throw vesko::VeskoAPIError::invalidResponse();
    co_return *saved;
}

// Copies the four editable values and leaves the target's time zone alone.
void copyValues(NotificationPreferences &target, const NotificationPreferences &source)
{
    target.dailySummaryEnabled = source.dailySummaryEnabled;
    target.dailySummaryHour = source.dailySummaryHour;
    target.pushEnabled = source.pushEnabled;
    target.summaryLanguage = source.summaryLanguage;
}

} // namespace

// Like the other three setters, this changes only the value in memory; setNotificationPreference()
// with the matching key is what queues a save.
void MacAppModel::setNotifPrefDailySummaryEnabled(bool value)
{
    m_notif.dailySummaryEnabled = value;
    Q_EMIT notificationPreferencesChanged();
}

void MacAppModel::setNotifPrefDailySummaryHour(int value)
{
    m_notif.dailySummaryHour = value;
    Q_EMIT notificationPreferencesChanged();
}

void MacAppModel::setNotifPrefPushEnabled(bool value)
{
    m_notif.pushEnabled = value;
    Q_EMIT notificationPreferencesChanged();
}

void MacAppModel::setNotifPrefSummaryLanguage(const QString &value)
{
    m_notif.summaryLanguage = value;
    Q_EMIT notificationPreferencesChanged();
}

std::optional<QString> MacAppModel::notificationContext() const
{
    const auto user = m_services.auth->currentUser();
    const auto token = m_services.auth->memoryToken();
    const QString base = apiBaseURL();
    if (!user || !token || token->isEmpty() || base.isEmpty())
        return std::nullopt;
    // The token is required but is not part of the result, so a renewed token keeps the context,
    // while another user or base address changes it.
    return user->id + QLatin1Char('|') + base;
}

std::optional<QString> MacAppModel::ensureNotificationContext()
{
    const auto context = notificationContext();
    if (context != m_notificationContext) {
        // The reset comes first because it also clears the stored context.
        resetNotificationPreferences();
        m_notificationContext = context;
    }
    return context;
}

void MacAppModel::resetNotificationPreferences()
{
    m_notificationContext.reset();
    m_notificationSaveQueue.cancel();
    m_notificationDirtyKeys.clear();
    // Raising both revisions makes a load still in flight fail its checks, so its reply cannot
    // fill the new account's values.
    ++m_notificationEditRevision;
    ++m_notificationLoadRevision;
    m_isSavingNotifPrefs = false;
    m_isLoadingNotifPrefs = false;
    m_notifPrefsLoaded = false;
    m_notifPrefsSaveError.reset();
    m_notifPrefsLoadError.reset();
    m_notif = resetValues();
    Q_EMIT notificationPreferencesChanged();
}

QCoro::Task<> MacAppModel::loadNotificationPreferences()
{
    const auto context = ensureNotificationContext();
    const auto token = m_services.auth->memoryToken();
    if (!context || !token || token->isEmpty())
        co_return;
    // A reload now would overwrite edits that are being saved or whose save failed. The "load
    // first" error does not block it, since nothing is loaded then.
    if (m_isSavingNotifPrefs || (m_notifPrefsLoaded && m_notifPrefsSaveError))
        co_return;
    const QString base = apiBaseURL();
    const QString bearer = *token;
    // Both revisions are remembered before suspending. A newer load or a newly queued edit raises
    // one of them, and this reply is then ignored.
    const qint64 loadRevision = ++m_notificationLoadRevision;
    const qint64 editRevision = m_notificationEditRevision;
    m_isLoadingNotifPrefs = true;
    m_notifPrefsLoadError.reset();
    Q_EMIT notificationPreferencesChanged();

    QPointer<MacAppModel> weak(this);
    std::optional<NotificationPreferences> received;
    bool failed = false;
    try {
        received = co_await m_services.api->fetchNotificationPreferences(base, bearer);
    } catch (...) {
        failed = true;
    }
    // The model may be gone after the await, so no member is read before this check.
    if (!weak)
        co_return;
    const bool sameContext = notificationContext() == context;
    if (sameContext && m_notificationLoadRevision == loadRevision && m_notificationEditRevision == editRevision) {
        if (failed) {
            m_notifPrefsLoadError = kLoadFailed;
        } else {
            // A successful reply with no preferences still counts as loaded and keeps the current
            // values.
            if (received)
                copyValues(m_notif, *received);
            m_notifPrefsLoaded = true;
            // Clears a leftover "load first" message; with unsaved keys the error would still be
            // relevant.
            if (m_notificationDirtyKeys.empty())
                m_notifPrefsSaveError.reset();
        }
    }
    // The edit revision is left out here on purpose: an edit made meanwhile discards the values,
    // but this load has still ended. A newer load keeps the flag for itself.
    if (sameContext && m_notificationLoadRevision == loadRevision)
        m_isLoadingNotifPrefs = false;
    Q_EMIT notificationPreferencesChanged();
}

void MacAppModel::setNotificationPreference(const QString &key)
{
    const auto context = ensureNotificationContext();
    const auto token = m_services.auth->memoryToken();
    if (!context || !token || token->isEmpty() || !m_notifPrefsLoaded) {
        // Set after ensureNotificationContext(), whose reset would otherwise wipe the message.
        m_notifPrefsSaveError = kLoadFirst;
        Q_EMIT notificationPreferencesChanged();
        return;
    }
    const QString base = apiBaseURL();
    if (kEditableKeys.contains(key))
        m_notificationDirtyKeys.insert(key);
    // Keys left from a failed save stay in the set, so a call with an unknown key still resends
    // them, and does nothing when none are waiting.
    if (m_notificationDirtyKeys.empty())
        return;
    ++m_notificationEditRevision;
    m_isSavingNotifPrefs = true;
    m_notifPrefsSaveError.reset();
    Q_EMIT notificationPreferencesChanged();

    // The save works on copies, so later changes to the model do not alter a request already
    // queued. The dirty set is cumulative: editing the hour and then the language before a reply
    // sends both keys in the second save.
    NotificationPreferences snapshot = m_notif;
    snapshot.timezone = vesko::VeskoAPIClient::currentTimeZoneId();
    const std::set<QString> dirty = m_notificationDirtyKeys;
    QPointer<MacAppModel> weak(this);
    const QString bound = *context;
    AppServiceClient *api = m_services.api.get();
    const QString bearer = *token;
    // The first callback tells whether the save still belongs here: the model exists, and both the
    // freshly computed and the stored context match the one captured. The second starts the
    // request, the third delivers the outcome.
    m_notificationSaveQueue.enqueue(
        [weak, bound] { return weak && weak->notificationContext() == bound && weak->m_notificationContext == bound; },
        [api, base, bearer, snapshot, dirty] { return sendNotificationPreferences(api, base, bearer, snapshot, dirty); },
        [weak](const LatestSettingsSaveQueue<NotificationPreferences>::Outcome &outcome) {
            if (weak)
                weak->finishNotificationSave(outcome);
        });
}

void MacAppModel::finishNotificationSave(const LatestSettingsSaveQueue<NotificationPreferences>::Outcome &outcome)
{
    m_isSavingNotifPrefs = false;
    // On failure the dirty keys and the values on screen stay, so the next call can send them
    // again.
    if (outcome.error || !outcome.value) {
        m_notifPrefsSaveError = kSaveFailed;
    } else {
        // On success the server's values replace the local ones, including any it adjusted.
        m_notificationDirtyKeys.clear();
        copyValues(m_notif, *outcome.value);
    }
    Q_EMIT notificationPreferencesChanged();
}

} // namespace vesko::app
