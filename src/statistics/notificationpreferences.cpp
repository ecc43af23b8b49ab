// The editor keeps one account and service at a time: a load or save started for another is
// dropped, and edits made while a load runs win over what it brings.
#include "notificationpreferences.h"

#include <service/veskoapiclient.h>
#include <service/veskoapierror.h>

#include <QPointer>

namespace vesko::statistics {

namespace {

// The keys save() accepts as edits. Any other key adds nothing to m_dirtyKeys, though edits still
// pending are sent all the same.
const QStringList kEditableKeys = {QStringLiteral("daily_summary_enabled"), QStringLiteral("daily_summary_hour"),
                                   QStringLiteral("push_enabled"), QStringLiteral("summary_language")};
const QString kLoadFirst = QStringLiteral("Сначала загрузи настройки уведомлений.");
const QString kLoadFailed = QStringLiteral("Не удалось загрузить настройки уведомлений. Повтори попытку.");
const QString kSaveFailed = QStringLiteral("Не удалось подтвердить сохранение настроек. Повтори сохранение.");

NotificationPreferences defaultPreferences()
{
    NotificationPreferences p;
    p.dailySummaryEnabled = true;
    p.dailySummaryHour = 22;
    p.pushEnabled = true;
    p.summaryLanguage = QStringLiteral("ru");
    return p;
}

// The parameters are taken by value because the coroutine may outlast its caller's frame.
// `service` is a bare pointer, so its object has to outlive the request.
QCoro::Task<NotificationPreferences> sendNotificationPreferences(NotificationPreferencesService *service, QString baseURL,
                                                                 QString token, NotificationPreferences snapshot,
                                                                 std::set<QString> dirty)
{
    Json body = snapshot.changes(dirty);
    const std::optional<NotificationPreferences> saved =
        co_await service->updateNotificationPreferences(baseURL, token, std::move(body));
    // A reply without preferences confirms nothing, so it is raised as an error.
    if (!saved)
        throw vesko::VeskoAPIError::invalidResponse();
    co_return *saved;
}

// The time zone stays the one this computer sends.
void copyPreferenceValues(NotificationPreferences &target, const NotificationPreferences &source)
{
    target.dailySummaryEnabled = source.dailySummaryEnabled;
    target.dailySummaryHour = source.dailySummaryHour;
    target.pushEnabled = source.pushEnabled;
    target.summaryLanguage = source.summaryLanguage;
}

} // namespace

NotificationPreferencesEditor::NotificationPreferencesEditor(NotificationPreferencesService *service, CurrentAccount account,
                                                             QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_account(std::move(account))
    , m_values(defaultPreferences())
{
}

// Changes the value here only; the key counts as edited once save() is called with it. The other
// setters work the same way.
void NotificationPreferencesEditor::setDailySummaryEnabled(bool value)
{
    m_values.dailySummaryEnabled = value;
    Q_EMIT changed();
}

void NotificationPreferencesEditor::setDailySummaryHour(int value)
{
    m_values.dailySummaryHour = value;
    Q_EMIT changed();
}

void NotificationPreferencesEditor::setPushEnabled(bool value)
{
    m_values.pushEnabled = value;
    Q_EMIT changed();
}

void NotificationPreferencesEditor::setSummaryLanguage(const QString &value)
{
    m_values.summaryLanguage = value;
    Q_EMIT changed();
}

std::optional<QString> NotificationPreferencesEditor::context() const
{
    const auto account = m_account ? m_account() : std::nullopt;
    if (!account || account->token.isEmpty() || account->baseURL.isEmpty())
        return std::nullopt;
    // The token is left out, so a renewed one keeps the loaded values and pending edits, while
    // another user or service address discards them.
    return account->userID + QLatin1Char('|') + account->baseURL;
}

std::optional<QString> NotificationPreferencesEditor::ensureContext()
{
    const auto current = context();
    if (current != m_context) {
        // reset() also clears m_context, so the new context has to be stored after it.
        reset();
        m_context = current;
    }
    return current;
}

void NotificationPreferencesEditor::reset()
{
    m_context.reset();
    m_saveQueue.cancel();
    m_dirtyKeys.clear();
    // With both revisions moved on, a load still waiting fails its comparison and cannot overwrite
    // the defaults set below.
    ++m_editRevision;
    ++m_loadRevision;
    m_isSaving = false;
    m_isLoading = false;
    m_isLoaded = false;
    m_saveError.reset();
    m_loadError.reset();
    m_values = defaultPreferences();
    Q_EMIT changed();
}

QCoro::Task<> NotificationPreferencesEditor::load()
{
    const auto bound = ensureContext();
    if (!bound)
        co_return;
    // A reload would write over unconfirmed edits. Before the first load a save error does not
    // block it, since save() sets one then and loading is the way out.
    if (m_isSaving || (m_isLoaded && m_saveError))
        co_return;
    const Account account = *m_account();
    // With loads 4 and 5 running, the reply to 4 finds m_loadRevision at 5 and touches neither the
    // values nor m_isLoading, which now belongs to load 5.
    const qint64 loadRevision = ++m_loadRevision;
    const qint64 editRevision = m_editRevision;
    m_isLoading = true;
    m_loadError.reset();
    Q_EMIT changed();

    QPointer<NotificationPreferencesEditor> weak(this);
    std::optional<NotificationPreferences> received;
    bool failed = false;
    try {
        received = co_await m_service->fetchNotificationPreferences(account.baseURL, account.token);
    } catch (...) {
        failed = true;
    }
    // The editor may be gone after the wait, so no member is read before this check.
    if (!weak)
        co_return;
    const bool sameContext = context() == bound;
    if (sameContext && m_loadRevision == loadRevision && m_editRevision == editRevision) {
        if (failed) {
            m_loadError = kLoadFailed;
        } else {
            if (received)
                copyPreferenceValues(m_values, *received);
            // An empty reply also counts as loaded and leaves the values as they were.
            m_isLoaded = true;
            if (m_dirtyKeys.empty())
                m_saveError.reset();
        }
    }
    // The edit revision is not compared here: a save during the load discards the received values,
    // but the loading has still ended.
    if (sameContext && m_loadRevision == loadRevision)
        m_isLoading = false;
    Q_EMIT changed();
}

void NotificationPreferencesEditor::save(const QString &key)
{
    const auto bound = ensureContext();
    if (!bound || !m_isLoaded) {
        m_saveError = kLoadFirst;
        Q_EMIT changed();
        return;
    }
    const Account account = *m_account();
    if (kEditableKeys.contains(key))
        m_dirtyKeys.insert(key);
    if (m_dirtyKeys.empty())
        return;
    // Makes a load still running drop its values, which are older than this edit.
    ++m_editRevision;
    m_isSaving = true;
    m_saveError.reset();
    Q_EMIT changed();

    NotificationPreferences snapshot = m_values;
    snapshot.timezone = vesko::VeskoAPIClient::currentTimeZoneId();
    // The set holds every unconfirmed key: if "push_enabled" is still being saved when
    // "summary_language" follows, the second request carries both.
    const std::set<QString> dirty = m_dirtyKeys;
    QPointer<NotificationPreferencesEditor> weak(this);
    const QString context = *bound;
    NotificationPreferencesService *service = m_service;
    // The queue gets a check that account and context are still those of this save, the request
    // itself, and the handler of its outcome. They hold copies, so later edits do not alter this
    // request.
    m_saveQueue.enqueue(
        [weak, context] { return weak && weak->context() == context && weak->m_context == context; },
        [service, account, snapshot, dirty] {
            return sendNotificationPreferences(service, account.baseURL, account.token, snapshot, dirty);
        },
        [weak](const LatestSettingsSaveQueue<NotificationPreferences>::Outcome &outcome) {
            if (weak)
                weak->finishSave(outcome);
        });
}

void NotificationPreferencesEditor::finishSave(const LatestSettingsSaveQueue<NotificationPreferences>::Outcome &outcome)
{
    m_isSaving = false;
    // After a failure the dirty keys stay, so the next save sends them again. Clearing them on
    // success relies on the queue reporting only the newest save.
    if (outcome.error || !outcome.value) {
        m_saveError = kSaveFailed;
    } else {
        m_dirtyKeys.clear();
        copyPreferenceValues(m_values, *outcome.value);
    }
    Q_EMIT changed();
}

} // namespace vesko::statistics

#include "moc_notificationpreferences.cpp"
