/*
 * Presents one conversations engine to the application as a conversations service, a trash and an
 * audio service. The engine has one changed signal for everything: the conversations and the audio
 * pass it on as it is, while the trash compares the archived records first and stays quiet when
 * they are the same. LiveConversations owns the engine, and the other two work on it by reference.
 */
#include "liveconversations.h"

namespace vesko::app::live {

namespace {

QList<std::pair<QString, QDateTime>> trashedKeys(const QList<ConversationRecord> &records)
{
    QList<std::pair<QString, QDateTime>> keys;
    keys.reserve(records.size());
    // A record without an archive time gets an invalid QDateTime, and two of those compare equal,
    // so it does not look changed on each pass. Changes to a record's other fields do not show in
    // the keys.
    for (const ConversationRecord &record : records)
        keys.append({record.id, record.archivedAt.value_or(QDateTime())});
    return keys;
}

} // namespace

// The list is filled at construction, so records already in the trash are not announced as a
// change by the first signal.
LiveConversationTrash::LiveConversationTrash(::vesko::ConversationsModel &engine, QObject *parent)
    : notes::ConversationTrash(parent)
    , m_engine(engine)
    , m_seen(trashedKeys(engine.archivedRecords()))
{
    connect(&m_engine, &::vesko::ConversationsModel::changed, this, &LiveConversationTrash::engineChanged);
}

void LiveConversationTrash::engineChanged()
{
    auto keys = trashedKeys(m_engine.archivedRecords());
    // The lists are compared in order, so the same records in another order count as a change too.
    if (keys == m_seen)
        return;
    // Stored before the signal, so if a slot makes the engine change again, the nested call
    // compares with the new list and not the old one.
    m_seen = std::move(keys);
    Q_EMIT archivedRecordsChanged();
}

void LiveConversationTrash::restoreRecord(const QString &id)
{
    m_engine.setArchived(id);
}

QCoro::Task<> LiveConversationTrash::deleteForever(QString id)
{
    // Not a coroutine itself: it moves the ID into the engine's call and returns that task.
    return m_engine.purge(std::move(id));
}

LiveConversationAudio::LiveConversationAudio(::vesko::ConversationsModel &engine, QObject *parent)
    : ConversationAudioService(parent)
    , m_engine(engine)
{
    connect(&engine, &::vesko::ConversationsModel::changed, this, &ConversationAudioService::changed);
}

// The trash and the audio are built from m_engine, as the parameter is empty after the move.
// Members are built in the order of their declaration, so the engine has to be declared ahead of
// both.
LiveConversations::LiveConversations(std::unique_ptr<::vesko::ConversationsModel> engine, QObject *parent)
    : ConversationsService(parent)
    , m_engine(std::move(engine))
    , m_trash(*m_engine)
    , m_audio(*m_engine)
{
    // The engine gets the address of this object's hooks and not a copy, so hooks filled in later
    // are seen through the same pointer.
    m_engine->shareHooks(&hooks);
    connect(m_engine.get(), &::vesko::ConversationsModel::changed, this, &ConversationsService::changed);
}

} // namespace vesko::app::live

#include "moc_liveconversations.cpp"
