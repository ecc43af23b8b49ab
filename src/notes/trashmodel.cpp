/*
 * Presents the trash as list rows, counts, a confirmation question and short-lived notices,
 * keeping no copy of the trash beyond the rows and the ids being confirmed. The transcript manager
 * and the optional conversations object own the items; their change signals lead to refresh(),
 * which rebuilds the rows of the chosen kind and emits changed() so that the counts and labels are
 * read again. Deleting takes two steps: an ask method records what is meant, then confirm() takes
 * that record, checks it against the current trash and starts the work. Slow work runs in
 * coroutines that may outlast the model, so they reach it through a QPointer and report through
 * show().
 */
#include "trashmodel.h"

#include <controls/screenreadernotice.h>

#include <support/clock.h>
#include <support/typedsettings.h>

#include <shared/formatting.h>

#include "async.h"
#include "cancellation.h"

#include <QPointer>
#include <QSet>

namespace vesko::notes {

namespace {
// Both the storage key of the chosen kind and the filter on the settings' change signal, so
// reading, writing and watching must share it.
const QString kKindKey = QStringLiteral("VeskoMac.trashKind");
// archivedRecords() returns a reference, so the case without a conversations object needs an empty
// list that outlives the call.
const QList<ConversationRecord> kNoRecords;
constexpr Duration kNoticeTime = std::chrono::seconds(2);
constexpr Duration kFailedNoticeTime = std::chrono::seconds(3);
} // namespace

// These names are what QML delegates bind to; renaming one here breaks the delegate that uses it
// without a compile error.
QHash<int, QByteArray> TrashRowsModel::roleNames() const
{
    return {{itemIDRole, "itemID"},   {symbolRole, "symbol"},       {titleRole, "title"},   {linesRole, "lines"},
            {metaRole, "meta"},       {timeLeftRole, "timeLeft"},   {warningRole, "warning"}, {daysRole, "days"},
            {hourglassRole, "hourglass"}, {fractionRole, "fraction"}};
}

// The index must lie within the rows, because operator[] does not check it.
QVariant TrashRowsModel::rowData(int index, int role) const
{
    const Row &row = m_rows[std::size_t(index)];
    switch (role) {
    case itemIDRole:
        return row.id;
    case symbolRole:
        return row.symbol;
    case titleRole:
        return row.title.isEmpty() ? QStringLiteral("Без текста") : row.title;
    case linesRole:
        return row.lines;
    case metaRole:
        return row.meta;
    case timeLeftRole:
        return row.timeLeft;
    case warningRole:
        return row.ring.warning;
    case daysRole:
        return row.ring.days;
    case hourglassRole:
        return row.ring.hourglass;
    case fractionRole:
        return row.ring.fraction;
    default:
        return {};
    }
}

// Starts work whose result nobody here waits for. The caller gets no handle back, so the work has
// to catch its own errors if the user is to hear of them, and must not rely on this model still
// existing after a co_await.
template<typename F>
void TrashModel::spawn(F work)
{
    spawnTask(m_detached, std::move(work));
}

// The manager and the clock are dereferenced at once and must not be null. Conversations, sounds
// and settings may be null, and each use of them checks for that. The signals are connected before
// the first refresh(), which fills the rows so that the model is usable as soon as it is built.
TrashModel::TrashModel(TrashOptions options, QObject *parent)
    : QObject(parent)
    , m_manager(*options.manager)
    , m_conversations(options.conversations)
    , m_sounds(options.sounds)
    , m_clock(*options.clock)
    , m_defaults(options.defaults)
    , m_zone(options.zone)
    , m_rows(this)
{
    connect(&m_manager, &TranscriptManager::archivedTranscriptsChanged, this, &TrashModel::refresh);
    if (m_conversations)
        connect(m_conversations, &ConversationTrash::archivedRecordsChanged, this, &TrashModel::refresh);
    if (m_defaults)
        connect(m_defaults, &TypedSettings::changed, this, [this](const QString &key) {
            // Other settings share this signal; only the trash kind affects the rows.
            if (key == kKindKey)
                refresh();
        });
    refresh();
}

TrashModel::~TrashModel()
{
    // The pending callback writes to members of this object, so it must not run once they are
    // gone.
    m_clock.cancel(m_noticeTimer);
}

const QList<ConversationRecord> &TrashModel::archivedRecords() const
{
    return m_conversations ? m_conversations->archivedRecords() : kNoRecords;
}

// Counts both kinds whatever kind is chosen: 3 notes and 2 conversations give 5 even while only
// notes are listed.
int TrashModel::total() const
{
    return int(m_manager.archivedTranscripts().size()) + int(archivedRecords().size());
}

// Depends on the time as well as on the lists, and is worked out at each read. Bindings read it
// again only after changed(), so a count on screen can lag behind the clock until the next
// refresh().
int TrashModel::soonCount() const
{
    return trashSoonCount(m_manager.archivedTranscripts(), archivedRecords(), m_clock.wallNow());
}

// Anything stored other than the conversations kind, such as an unknown text, reads as notes, so
// callers can treat the result as one of exactly two values.
QString TrashModel::kind() const
{
    const QString stored = m_defaults ? m_defaults->stringValue(kKindKey, notesKind) : m_kindFallback;
    return stored == conversationsKind ? conversationsKind : notesKind;
}

// Without settings the choice lives in m_kindFallback and is lost with the model. The fallback has
// no change signal of its own, so the explicit refresh() is what brings the rows and labels in
// line with the new kind.
void TrashModel::setKind(const QString &kind)
{
    if (m_defaults)
        m_defaults->setValue(kKindKey, kind);
    else
        m_kindFallback = kind;
    refresh();
}

QString TrashModel::notesLabel() const
{
    return trashKindLabel(notesKind, qint64(m_manager.archivedTranscripts().size()));
}

QString TrashModel::conversationsLabel() const
{
    return trashKindLabel(conversationsKind, archivedRecords().size());
}

QString TrashModel::kindEmptyTitle() const
{
    return kind() == notesKind ? QStringLiteral("Удалённых заметок нет") : QStringLiteral("Удалённых разговоров нет");
}

// Says that the other kind is present, which holds only when the chosen kind is empty and total()
// is not zero.
QString TrashModel::kindEmptyDetail() const
{
    return kind() == notesKind ? QStringLiteral("В корзине сейчас только разговоры.")
                               : QStringLiteral("В корзине сейчас только заметки.");
}

QString TrashModel::kindEmptyAction() const
{
    return kind() == notesKind ? QStringLiteral("Показать разговоры") : QStringLiteral("Показать заметки");
}

void TrashModel::refresh()
{
    // One reading of the clock serves the whole pass, so a row's deadline, countdown text and ring
    // agree with each other and with the other rows.
    const QDateTime now = m_clock.wallNow();
    std::vector<TrashRowsModel::Row> rows;
    // The two branches fill the same Row fields in the same order. The number after the title is
    // its line limit: two for a note's preview, one for a conversation's title.
    if (kind() == notesKind) {
        for (const auto &note : m_manager.archivedTranscripts()) {
            const QDateTime deadline = trashDeadline(note, now);
            rows.push_back({note.id, QStringLiteral("doc.text"), notePreviewText(note), 2, trashNoteMeta(note, now, m_zone),
                            trashCountdownText(deadline, now), trashCountdown(deadline, now)});
        }
    } else {
        for (const auto &record : archivedRecords()) {
            const QDateTime deadline = trashDeadline(record, now);
            rows.push_back({record.id, QStringLiteral("bubble.left.and.bubble.right"), record.title, 1,
                            trashConversationMeta(record, now, m_zone), trashCountdownText(deadline, now),
                            trashCountdown(deadline, now)});
        }
    }
    // The rows are replaced before changed() goes out, so a listener that reads them in response
    // sees the new list.
    m_rows.setRows(std::move(rows));
    Q_EMIT changed();
}

// Looks in the manager's current list at each call. The deletion code relies on this to notice
// items that left the trash while a question was open or a coroutine was suspended.
bool TrashModel::noteInTrash(const QString &id) const
{
    const auto &notes = m_manager.archivedTranscripts();
    return std::any_of(notes.begin(), notes.end(), [&](const SharedTranscriptSnapshot &n) { return n.id == id; });
}

bool TrashModel::conversationInTrash(const QString &id) const
{
    const auto &records = archivedRecords();
    return std::any_of(records.begin(), records.end(), [&](const ConversationRecord &r) { return r.id == id; });
}

// Shows one notice at a time; a new one replaces the old and starts its own full time. With a
// success at 0 s and a failure at 1 s, the first timer is cancelled and the failure stays until 4
// s.
void TrashModel::show(const QString &message, bool failed)
{
    m_notice = Notice{QUuid::createUuid(), message, failed};
    m_clock.cancel(m_noticeTimer);
    // The id ties the callback to this very notice, so a late timer cannot clear a newer one, even
    // if both carry the same text.
    const QUuid id = m_notice->id;
    m_noticeTimer = m_clock.schedule(failed ? kFailedNoticeTime : kNoticeTime, this, [this, id] {
        m_noticeTimer = 0;
        if (m_notice && m_notice->id == id) {
            m_notice.reset();
            Q_EMIT noticeChanged();
        }
    });
    Q_EMIT noticeChanged();
    // Shown away from the focus: a screen reader hears it.
    controls::ScreenReaderNotice::say(message);
}

QString TrashModel::noticeSymbol() const
{
    if (!m_notice)
        return {};
    return m_notice->failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("arrow.uturn.backward.circle.fill");
}

// Conversations are restored synchronously and notes in a coroutine. An id that is not among the
// trashed conversations is passed to the manager as a note.
void TrashModel::restore(const QString &id)
{
    if (m_sounds)
        m_sounds->play(controls::InterfaceSound::restore, soundVolume);
    if (conversationInTrash(id)) {
        // No null check is needed: conversationInTrash() can be true only when a conversations
        // object supplied the records.
        m_conversations->restoreRecord(id);
        // Only what really left the trash is announced.
        if (!conversationInTrash(id))
            show(QStringLiteral("Разговор восстановлен"), false);
        return;
    }
    QPointer<TrashModel> weak(this);
    TranscriptManager *manager = &m_manager;
    spawn([weak, manager, id]() -> QCoro::Task<> {
        // Three outcomes: false for restored, true for failed, and unset for cancelled, which
        // shows no notice.
        std::optional<bool> failed;
        try {
            co_await manager->restoreTranscript(id);
            failed = false;
        } catch (const CancelledError &) {
        } catch (...) {
            failed = true;
        }
        // The model may have been destroyed during the co_await, so it is checked before its first
        // use. The manager is held as a plain pointer and has to outlive the task.
        if (!weak || !failed)
            co_return;
        weak->show(*failed ? QStringLiteral("Не удалось восстановить заметку") : QStringLiteral("Заметка восстановлена"), *failed);
    });
}

// The kind is found from the id, notes first. An id in neither list leaves the confirmation state
// as it was and emits nothing.
void TrashModel::askToDelete(const QString &id)
{
    if (noteInTrash(id))
        m_confirmation = QStringLiteral("note");
    else if (conversationInTrash(id))
        m_confirmation = QStringLiteral("conversation");
    else
        return;
    m_confirmingID = id;
    Q_EMIT confirmationChanged();
}

void TrashModel::askToEmpty()
{
    // An empty trash opens no question.
    if (total() < 1)
        return;
    m_confirmation = QStringLiteral("empty");
    // Kept as a number so that the title goes on matching the ids gathered below. If 5 items are
    // counted and a sixth is trashed while the question is open, the title still speaks of 5 and
    // the sixth is not deleted.
    m_confirmingTotal = total();
    // Cancelling leaves these lists filled, so they are emptied first; otherwise ids from an
    // earlier question would join the new ones.
    m_emptyNotes.clear();
    m_emptyConversations.clear();
    for (const auto &note : m_manager.archivedTranscripts())
        m_emptyNotes << note.id;
    for (const auto &record : archivedRecords())
        m_emptyConversations << record.id;
    Q_EMIT confirmationChanged();
}

QString TrashModel::confirmationTitle() const
{
    if (m_confirmation == QLatin1String("note"))
        return QStringLiteral("Удалить заметку навсегда?");
    if (m_confirmation == QLatin1String("conversation"))
        return QStringLiteral("Удалить разговор навсегда?");
    if (m_confirmation == QLatin1String("empty"))
        return emptyTrashTitle(m_confirmingTotal);
    return {};
}

QString TrashModel::confirmationMessage() const
{
    if (m_confirmation == QLatin1String("note"))
        return QStringLiteral("Её уже нельзя будет восстановить.");
    if (m_confirmation == QLatin1String("conversation"))
        return QStringLiteral("Он удалится на всех твоих устройствах вместе с записью.");
    if (m_confirmation == QLatin1String("empty"))
        return QStringLiteral("Заметки и разговоры удалятся на всех твоих устройствах вместе с записью.");
    return {};
}

// Emits only when a question was open, so closing it twice is harmless.
void TrashModel::cancelConfirmation()
{
    if (m_confirmation.isEmpty())
        return;
    m_confirmation.clear();
    m_confirmingID.clear();
    Q_EMIT confirmationChanged();
}

// Carries out the open question. The state is copied and cleared before anything else, so
// listeners to the signal see the question closed, and a second confirm() finds an empty kind and
// matches no branch below.
void TrashModel::confirm()
{
    const QString what = m_confirmation;
    const QString id = m_confirmingID;
    const QStringList notes = m_emptyNotes;
    const QStringList conversations = m_emptyConversations;
    m_confirmation.clear();
    m_confirmingID.clear();
    m_emptyNotes.clear();
    m_emptyConversations.clear();
    Q_EMIT confirmationChanged();

    QPointer<TrashModel> weak(this);
    TranscriptManager *manager = &m_manager;
    QPointer<ConversationTrash> records(m_conversations);
    // Captures the bare this, which is fine only because it is called directly in this method and
    // never inside a coroutine.
    auto tear = [this] {
        if (m_sounds)
            m_sounds->play(controls::InterfaceSound::tear, soundVolume);
    };
    if (what == QLatin1String("note")) {
        // Restored elsewhere while the question was open: nothing to erase.
        if (!noteInTrash(id))
            return;
        tear();
        spawn([weak, manager, id]() -> QCoro::Task<> {
            bool failed = false;
            try {
                co_await manager->deleteTranscript(id);
            } catch (const CancelledError &) {
            } catch (...) {
                failed = true;
            }
            if (weak && failed)
                weak->show(QStringLiteral("Не удалось удалить заметку"), true);
        });
    } else if (what == QLatin1String("conversation")) {
        if (!conversationInTrash(id))
            return;
        tear();
        spawn([records, id]() -> QCoro::Task<> {
            if (records)
                co_await records->deleteForever(id);
        });
    } else if (what == QLatin1String("empty")) {
        tear();
        spawn([weak, manager, records, notes, conversations]() -> QCoro::Task<> {
            // Conversations go before notes. The loop runs over copied ids and not over the live
            // list, which can change at each co_await; for the same reason the pointers and the
            // presence of the item are checked again on every pass.
            for (const QString &record : conversations) {
                if (!weak || !records || !weak->conversationInTrash(record))
                    continue;
                co_await records->deleteForever(record);
            }
            bool failed = false;
            // The try encloses the whole loop, so an exception ends it. With notes A, B and C and
            // a failure at B, A is gone, B and C stay, and one notice is shown. A cancellation
            // also ends the loop, but without a notice.
            try {
                for (const QString &note : notes) {
                    if (!weak || !weak->noteInTrash(note))
                        continue;
                    co_await manager->deleteTranscript(note);
                }
            } catch (const CancelledError &) {
            } catch (...) {
                failed = true;
            }
            if (weak && failed)
                weak->show(QStringLiteral("Не удалось очистить корзину"), true);
        });
    }
}

TrashCountModel::TrashCountModel(TranscriptManager &manager, ConversationTrash *conversations, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_conversations(conversations)
{
    // Signals are forwarded directly: nothing is cached, and text() counts again at each read.
    connect(&m_manager, &TranscriptManager::archivedTranscriptsChanged, this, &TrashCountModel::changed);
    if (m_conversations)
        connect(m_conversations, &ConversationTrash::archivedRecordsChanged, this, &TrashCountModel::changed);
}

QString TrashCountModel::text() const
{
    const qint64 count = qint64(m_manager.archivedTranscripts().size()) + (m_conversations ? m_conversations->archivedRecords().size() : 0);
    // Zero gives an empty string and not "0", so the view can hide the counter by testing for
    // empty text.
    return count >= 1 ? QString::number(count) : QString();
}

} // namespace vesko::notes

#include "moc_trashmodel.cpp"
