/*
 * Drives the settings block that shows, expires and deletes stored conversation audio. The service
 * supplies the inventory through load(), and the texts and enabled states are computed from that
 * copy and the service's flags. A user action either opens a question, by setting m_pending with
 * m_clearing telling which one, or goes straight to confirm(), which starts commit() and, on
 * success, another load(). The work runs in detached coroutines that may outlive the object, so
 * they hold QPointers and check them after waiting. State changes are followed by a call to the
 * announcer so that the view hears of them.
 */
#include "conversationaudiostorage.h"

#include <dictation/pipeline/recordingstore.h>
#include <support/async.h>

#include <QVariantMap>

namespace vesko {

namespace {

const QString kLoadFailed = QStringLiteral("Не удалось проверить сохранённое аудио. Повтори попытку позже.");
const QString kCommitFailed =
    QStringLiteral("Не удалось удалить всё аудио. Запись, обработка или экспорт могут ещё использовать файлы. Попробуй позже.");


} // namespace

ConversationAudioStorage::ConversationAudioStorage(ConversationAudioService *conversations, std::function<QDateTime()> now,
                                                   QObject *parent)
    : QObject(parent)
    , m_conversations(conversations)
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
    // Several properties are computed from the service's state, so its change must be announced as
    // a change here too.
    if (conversations)
        connect(conversations, &ConversationAudioService::changed, this, [this] { m_announcer.announce(); });
    m_announcer.settle();
}

ConversationAudioStorage::~ConversationAudioStorage()
{
    if (m_refresh)
        m_refresh->cancel();
}

// Keep the cases in step with retentionPeriods(): a period added there without a text here would
// show an empty title in the picker.
QString ConversationAudioStorage::dayText(int days)
{
    switch (days) {
    case 1:
        return QStringLiteral("1 день");
    case 3:
        return QStringLiteral("3 дня");
    case 7:
        return QStringLiteral("7 дней");
    case 14:
        return QStringLiteral("14 дней");
    case 30:
        return QStringLiteral("30 дней");
    default:
        return {};
    }
}

void ConversationAudioStorage::setRetentionDays(int days)
{
    // The same period is skipped only once a refresh has been started. On a new model
    // setRetentionDays(7) still runs, although 7 is the initial value; a second call with 7 does
    // nothing.
    if (days == m_retentionDays && m_refresh)
        return;
    m_retentionDays = days;
    m_announcer.announce();
    refresh();
}

QVariantList ConversationAudioStorage::retentionOptions()
{
    QVariantList options;
    for (int days : retentionPeriods())
        options.append(QVariantMap{{QStringLiteral("value"), days}, {QStringLiteral("title"), dayText(days)}});
    return options;
}

QString ConversationAudioStorage::retentionTitle() const
{
    const QString text = dayText(m_retentionDays);
    return text.isEmpty() ? QStringLiteral("Не выбрано") : text;
}

bool ConversationAudioStorage::conversationsFollow() const { return m_conversations && m_conversations->isAudioRetentionEnabled(); }

QString ConversationAudioStorage::followDetail() const
{
    if (conversationsFollow())
        return QStringLiteral("Аудио разговоров удаляется через ") + dayText(m_retentionDays) + QStringLiteral(" после записи.");
    return QStringLiteral("Сейчас аудио разговоров хранится, пока не удалишь его сам.");
}

// Without a service this is false, and deleteEnabled() builds on it, so both controls are off
// together while a commit runs or audio is in use.
bool ConversationAudioStorage::followEnabled() const
{
    return !m_busy && m_conversations && !m_conversations->ownsAudio() && !m_conversations->isPreparingAssets();
}

QString ConversationAudioStorage::summary() const
{
    if (m_inventory.items.isEmpty())
        return QStringLiteral("Нет записей");
    return QStringLiteral("Записей: ") + QString::number(m_inventory.items.size()) + QStringLiteral(" · ")
        + RecordingStore::formattedByteCount(m_inventory.totalBytes());
}

bool ConversationAudioStorage::deleteEnabled() const { return followEnabled() && !m_inventory.items.isEmpty(); }

QString ConversationAudioStorage::sheetTitle() const
{
    return m_clearing ? QStringLiteral("Удалить аудио разговоров?") : QStringLiteral("Включить удаление аудио?");
}

QString ConversationAudioStorage::sheetActionTitle() const
{
    return m_clearing ? QStringLiteral("Удалить аудио") : QStringLiteral("Включить");
}

// Counts in the inventory last loaded, without asking the service again.
int ConversationAudioStorage::expiredCount(int days) const { return int(m_inventory.expiredItems(days, m_now()).size()); }

QString ConversationAudioStorage::confirmationMessage(int days) const
{
    // The number comes from the ids captured when the question was opened, so it matches what
    // confirm() will delete even if the inventory reloads meanwhile.
    if (m_clearing) {
        return QStringLiteral("Аудио записей: ") + QString::number(m_capturedIDs.size())
            + QStringLiteral(". Диалоги, итоги и отметки сохранятся. Звук останется только в ранее сохранённых тобой файлах.");
    }
    return QStringLiteral("Срок: ") + dayText(days) + QStringLiteral(". Разговоров, у которых он уже истёк: ")
        + QString::number(expiredCount(days))
        + QStringLiteral(" — их аудио удалится сейчас, остальное будет удаляться по этому сроку. Диалоги и итоги сохранятся. "
                         "Если звук нужен, сначала скачай архив в разделе экспорта.");
}

void ConversationAudioStorage::refresh()
{
    // The earlier run keeps its own token, so it sees the cancellation even after emplace()
    // replaces the source.
    if (m_refresh)
        m_refresh->cancel();
    m_refresh.emplace();
    const CancellationToken token = m_refresh->token();
    QPointer<ConversationAudioStorage> self(this);
    spawnDetached([self, token]() -> QCoro::Task<> {
        if (self)
            co_await self->refreshRun(token);
    });
}

QCoro::Task<> ConversationAudioStorage::refreshRun(CancellationToken token)
{
    QPointer<ConversationAudioStorage> self(this);
    QPointer<ConversationAudioService> conversations = m_conversations;
    // Retention runs before the load so that the inventory shows what is left after the sweep. The
    // token is not handed to the service: cancelling skips the load but does not interrupt a
    // sweep.
    if (conversations) {
        auto retention = conversations->applyAudioRetention();
        co_await std::move(retention);
    }
    if (!self || token.isCancelled())
        co_return;
    co_await load();
}

void ConversationAudioStorage::setRetentionEnabled(bool on)
{
    // Turning retention off deletes nothing, so it needs no question.
    if (!on) {
        if (m_conversations)
            m_conversations->disableAudioRetention();
        return;
    }
    // An earlier clear-all question may have left this true, and confirm() reads it to choose
    // between deleting everything and enabling retention.
    m_clearing = false;
    if (expiredCount(m_retentionDays) > 0) {
        m_pending = true;
        m_announcer.announce();
        return;
    }
    m_capturedIDs.clear();
    confirm();
}

void ConversationAudioStorage::prepareClearAll()
{
    // Deletion is limited to the ids listed now; a conversation that appears while the question is
    // open is not included.
    m_capturedIDs.clear();
    for (const auto &item : std::as_const(m_inventory.items))
        m_capturedIDs.insert(item.id);
    m_clearing = true;
    m_pending = true;
    m_announcer.announce();
}

void ConversationAudioStorage::dismiss()
{
    if (!m_pending)
        return;
    // m_clearing keeps its value, so the sheet's title and button text do not switch as it closes.
    m_pending = false;
    m_announcer.announce();
}

void ConversationAudioStorage::confirm()
{
    // Owner, action and ids are copied at the moment of confirmation, so a later question cannot
    // alter what this commit does, and commit() can notice that the account has changed.
    const std::optional<QString> owner = m_conversations ? m_conversations->ownerID() : std::nullopt;
    const bool clearing = m_clearing;
    const QSet<QString> captured = m_capturedIDs;
    QPointer<ConversationAudioStorage> self(this);
    spawnDetached([self, owner, clearing, captured]() -> QCoro::Task<> {
        if (self)
            co_await self->commit(owner, clearing, captured);
    });
}

QCoro::Task<> ConversationAudioStorage::load()
{
    // `this` may be destroyed during the wait. The result goes into locals, and members are
    // touched only after `self` has been checked.
    QPointer<ConversationAudioStorage> self(this);
    QPointer<ConversationAudioService> conversations = m_conversations;
    bool failed = false;
    ConversationAudioInventory inventory;
    if (!conversations) {
        failed = true;
    } else {
        try {
            auto request = conversations->audioInventory();
            inventory = co_await std::move(request);
        } catch (...) {
            // A cancellation too: the inventory on screen stays, with the message.
            failed = true;
        }
    }
    if (!self)
        co_return;
    // A folder that could not be read leaves its audio out: the count would look whole.
    if (failed || !inventory.skipped.isEmpty())
        m_error = kLoadFailed;
    else
        m_inventory = std::move(inventory);
    m_announcer.announce();
}

QCoro::Task<> ConversationAudioStorage::commit(std::optional<QString> owner, bool clearing, QSet<QString> captured)
{
    QPointer<ConversationAudioStorage> self(this);
    QPointer<ConversationAudioService> conversations = m_conversations;
    // Set before the first wait, so the controls are already disabled while the service works.
    m_busy = true;
    m_error.reset();
    m_announcer.announce();

    bool cancelled = false;
    bool failed = false;
    const std::optional<QString> current = conversations ? conversations->ownerID() : std::nullopt;
    // No owner and an empty one both count as signed out. Owner "a" against none, or "a" against
    // "b", is a change; none against an empty string is not. A vanished service is treated as a
    // change as well.
    const bool ownerChanged = owner.value_or(QString()).isEmpty() != current.value_or(QString()).isEmpty()
        || (owner && current && *owner != *current) || !conversations;
    if (ownerChanged) {
        cancelled = true;
    } else {
        try {
            if (clearing) {
                auto removal = conversations->deleteAllAudio(captured);
                co_await std::move(removal);
            } else {
                auto enabling = conversations->enableAudioRetention();
                co_await std::move(enabling);
            }
        } catch (const CancelledError &) {
            // A cancellation ends quietly, with no message and no reload.
            cancelled = true;
        } catch (...) {
            failed = true;
        }
    }
    if (!self)
        co_return;
    if (!cancelled && !failed)
        co_await load();
    // load() waits too and returns normally when the object has gone, so the check is repeated
    // before members are used.
    if (!self)
        co_return;
    // Only a failed action sets this text; after a successful one, a message left by load() stays.
    if (failed)
        m_error = kCommitFailed;
    // Cleared only after the reload, so the controls come back together with the new summary.
    m_busy = false;
    m_announcer.announce();
}

} // namespace vesko

#include "moc_conversationaudiostorage.cpp"

#include "moc_conversationaudioservice.cpp"
